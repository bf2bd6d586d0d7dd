// plot/picture.cpp: plot_picture and the drivers it chooses between.
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"

// Each driver hands plot_run its own table of passes, and the plain one also serves where the fast
// one cannot.
const PlotPasses FAST_PASSES = {deep_prepare_workers, fast_border_fill, fast_row_scan, fast_smooth, fast_copy};

bool plot_fast_suits() { return plot_options.fast && fast_driver_handles(); }

void plot_picture_plain() {
    plot_points_choose();
    plot_run(PLAIN_PASSES);
}

// Does not look at plot_options.fast: called directly with the option off, it still runs the fast
// passes if fast_driver_handles() agrees.
void plot_picture_fast() {
    if (!fast_driver_handles()) {
        plot_picture_plain();
        return;
    }
    plot_points_choose();
    fast_start();
    plot_run(FAST_PASSES);
    fast_finish();
}

void plot_picture() {
    if (plot_fast_suits()) plot_picture_fast();
    else plot_picture_plain();
}
