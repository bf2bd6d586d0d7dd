// tests/plot/deep_plot_test.cpp: the deep plot through both drivers: the
// same picture from either, byte for byte (border fill, lowered-limit replot,
// smoothing with its supersamples), each computed cell the picture iterated
// directly in MPFR gives, and a stop while the reference orbit is computed.
#include <gtest/gtest.h>

#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/deep.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "tests/support/plot_support.h"
#include "tests/support/support.h"
#include "util/util.h"

// Deep views with structure at a low limit (as the kernel's own tests find
// them): a period-35 minibrot off centre near the Misiurewicz point c = i, so
// that pixels near it pass close to 0 where the reference does not; the Julia
// set of c = i beside its repelling point -i; and beside i far below the
// doubles' range.
static const ExactView DEEP_VIEWS[] = {
    {"mandelbrot 1.6e-21", false, "7.74358367117112147270106173477450132644749864e-11",
     "1.00000000003474815050202959744849678285257562", "1.6e-21", "0", "0", 3000},
    {"julia 1e-20", true, "2.1e-21", "-1", "1e-20", "0", "1", 3000},
    {"mandelbrot 1e-320", false, "1.3e-321", "1", "1e-320", "0", "0", 3000},
};

static void use_exact_view(const ExactView& v, int w, int h) {
    reset_all();
    headless_start(w, h, 4);
    plot_alloc(w, h);
    view_params.formula = v.julia ? julia : mandelbrot;
    view_params.maxit = v.maxit;
    ASSERT_TRUE(location_set(v.centre_x, v.centre_y, v.width, v.seed_x, v.seed_y));
    ASSERT_TRUE(location_deep());
}

TEST(DeepPlot, BothDriversGiveTheSamePictureAndReplot) {
    for (const ExactView& v : DEEP_VIEWS) {
        SCOPED_TRACE(v.name);
        Picture plain[2], fast[2];
        for (bool use_fast : {false, true}) {
            use_exact_view(v, 56, 40);
            plot_options.workers = 2;
            auto plot = use_fast ? plot_picture_fast : plot_picture_plain;
            plot_state = PLOT_FULL;
            plot();
            (use_fast ? fast : plain)[0] = take_picture();
            view_params.maxit = v.maxit / 4;
            plot_state = PLOT_LOWERED_LIMIT;
            plot();
            (use_fast ? fast : plain)[1] = take_picture();
        }
        expect_same(plain[0], fast[0]);
        expect_same(plain[1], fast[1]);
    }
}

// A program whose first plot is deep (the render tool's, given a deep view)
// takes the widest kernels, as one that starts with the double plot does.
TEST(DeepPlot, AFirstPlotThatIsDeepTakesTheWidestKernels) {
    use_exact_view(DEEP_VIEWS[0], 56, 40);
    plot_kernels = PlotKernels{};   // as a fresh process has them
    plot_points_choose();
    EXPECT_TRUE(plot_points.deep);
    EXPECT_EQ(plot_points.kernel, deep_kernel_pick(KERNELS_BEST));
}

// Every cell the fill computed (the rest it never reached, as in the double
// plot) against the same pixel iterated in MPFR.
TEST(DeepPlot, ComputedCellsAreThePicturesOfDirectIteration) {
    for (const ExactView& v : DEEP_VIEWS) {
        SCOPED_TRACE(v.name);
        const int w = 40, h = 30;
        use_exact_view(v, w, h);
        plot_picture();
        const std::vector<int> want = brute_force_picture(v, w, h);
        int computed = 0, close = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const int c = plot_grid.cells[x][y];
                if (c == CODE_UNVISITED) continue;
                computed++;
                close += colour_gap(c, want[size_t(y) * size_t(w) + size_t(x)]) <= 4;
            }
        EXPECT_GT(computed, w * h / 2);
        EXPECT_GE(close, computed * 99 / 100) << close << " of " << computed;
    }
}

// The reference orbit of c = i never escapes: at a limit so high it would take
// seconds. Q at the second frame stops it there; the screen is black and no
// cell was reached. So for the Julia set of i beside -i, whose two orbits
// (from -i and from 0) never escape either and are computed at once on the
// workers: they see the stop at their next look, while the main thread may
// show a frame or two more.
static int orbit_frames = 0;

// Text typed before a full plot is not a request to stop it, deep or not:
// the deep plot, which first computes its orbit, empties the text before
// that, as the fill does before it starts. (Left there, the text stopped the
// orbit at once, and every deep plot after, until a double plot emptied it.)
TEST(DeepPlot, TextTypedBeforeAFullPlotDoesNotStopIt) {
    // The reference, i itself, never escapes: its orbit takes milliseconds,
    // and looks at the input on its way.
    const ExactView v = {"mandelbrot 1e-300 at i", false, "0", "1", "1e-300", "0", "0", 20000};
    for (bool use_fast : {false, true}) {
        SCOPED_TRACE(use_fast ? "threaded driver" : "plain driver");
        auto plot = use_fast ? plot_picture_fast : plot_picture_plain;
        use_exact_view(v, 56, 40);
        plot_options.workers = 2;
        plot_state = PLOT_FULL;
        plot();
        const Picture clean = take_picture();
        use_exact_view(v, 56, 40);
        plot_options.workers = 2;
        plot_state = PLOT_FULL;
        headless_type("zz");
        frame_pump();   // as the view loop's frames take the text before the click
        ASSERT_STREQ(typed_text_peek(), "zz");
        plot();
        expect_same(take_picture(), clean);
        EXPECT_STREQ(typed_text_peek(), "");
    }
}

TEST(DeepPlot, QStopsTheReferenceOrbit) {
    const ExactView VIEWS[] = {
        {"mandelbrot 1e-300 at i", false, "0", "1", "1e-300", "0", "0", 2000000000},
        {"julia of i 1e-300 at -i", true, "0", "-1", "1e-300", "0", "1", 2000000000},
    };
    for (const ExactView& v : VIEWS) {
        SCOPED_TRACE(v.name);
        use_exact_view(v, 32, 24);
        plot_options.workers = 2;
        orbit_frames = 0;
        headless_set_frame_hook([] {
            if (++orbit_frames == 2) headless_key(VK_Q, true);
        });
        plot_picture();
        headless_set_frame_hook(nullptr);
        headless_key(VK_Q, false);
        if (v.julia) {
            EXPECT_GE(orbit_frames, 2);
        } else {
            EXPECT_EQ(orbit_frames, 2);
        }
        for (int y = 0; y < 24; y++)
            for (int x = 0; x < 32; x++) {
                ASSERT_EQ(plot_grid.cells[x][y], CODE_UNVISITED);
                ASSERT_EQ(saved_pixel(x, y), 0u);
            }
        EXPECT_EQ(plot_grid.queue_len, 0);
    }
}
