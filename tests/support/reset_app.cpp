// tests/support/reset_app.cpp: reset_all for programs that link every layer.
#include "app/app.h"
#include "image/png.h"
#include "plot/plot.h"
#include "display/display.h"
#include "menu/menu.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

// Releases the test screen before anything else, then resets the layers one by one, with raster
// attached again straight after its own reset, and reseeds the random generator last.
void reset_all() {
    release_test_screen();
    display_reset();
    raster_reset();
    raster_attach();
    menu_reset();
    font_reset();
    view_reset();
    view_loop_reset();
    help_reset();
    history_reset();
    screens_reset();
    plot_reset();
    png_writer_reset();
    rand_seed(1);
}
