// tests/support/reset_menu.cpp: reset_all for programs that link up to the menus.
#include "display/display.h"
#include "menu/menu.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

void reset_all() {
    release_test_screen();
    display_reset();
    raster_reset();
    raster_attach();
    menu_reset();
    font_reset();
    rand_seed(1);
}
