// tests/support/reset_base.cpp: reset_all for programs that link util, raster and display.
#include "display/display.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "util/util.h"

void reset_all() {
    release_test_screen();
    display_reset();
    raster_reset();
    raster_attach();
    rand_seed(1);
}
