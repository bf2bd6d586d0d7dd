// tests/support/reset_plot.cpp: reset_all for programs that link the plot engine.
#include "display/display.h"
#include "plot/plot.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "util/util.h"

void reset_all() {
    release_test_screen();
    display_reset();
    raster_reset();
    raster_attach();
    view_reset();
    plot_reset();
    rand_seed(1);
}
