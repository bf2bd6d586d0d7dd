// tests/plot/deep_plot_test.cpp: the deep plot through both drivers: the
// same picture from either, byte for byte (border fill, lowered-limit replot,
// smoothing with its supersamples), each computed cell the picture iterated
// directly in MPFR gives, and a stop while the reference orbit is computed.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "tests/support/plot_support.h"
#include "tests/support/support.h"
#include "util/util.h"

// Deep views with structure at a low limit (as the kernel's own tests find
// them): a period-35 minibrot off centre near the Misiurewicz point c = i,
// whose nucleus the reference takes at the limit of 3,000 (the replot at a
// quarter of it, where the search no longer fits in its share, goes back to
// the centre, and pixels near the minibrot pass close to 0 where the
// reference does not); the Julia set of c = i beside its repelling point -i;
// and beside i far below the doubles' range.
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
            const bool at_nucleus = &v == &DEEP_VIEWS[0];
            EXPECT_EQ(deep_view.view_orbit.period, at_nucleus ? 35 : 0);
            view_params.maxit = v.maxit / 4;
            plot_state = PLOT_LOWERED_LIMIT;
            plot();
            (use_fast ? fast : plain)[1] = take_picture();
            EXPECT_EQ(deep_view.view_orbit.period, 0);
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

// Views centred where an orbit sits on a repelling fixed point or 2-cycle,
// or lands on one, for constants typed as short decimals (as a user types
// them, and as the renderer takes them): few short decimals are exact in
// binary, and an orbit on a repelling cycle leaves it as soon as its start
// or its constant is off, so each needs every bit the view's orbit computes
// with. Julia sets: the fixed point beta = (1 + sqrt(1 - 4c)) / 2, its
// preimage -beta, and a point of the 2-cycle (-1 + sqrt(-3 - 4c)) / 2, to 130
// digits (by mpmath). Mandelbrot views from a seed s: at c = s - s^2 the seed
// is fixed, at c = -s - s^2 it lands on the fixed point -s, and at
// c = -s^2 - s - 1 it lies on a 2-cycle; all exact decimals. Every one of
// these is repelling. (Read to 80 bits, the constant -0.8 turned the first
// view into one flat colour at 1e-30.)
struct RepellingView {
    const char* name;
    bool        julia;
    const char *centre_x, *centre_y, *seed_x, *seed_y;
};
static const RepellingView REPELLING[] = {
    {"julia -0.8+0.156i at -beta", true,
     "-1.5275031186435346107897464024449153375667459478117081603398751970032030110974513871892240841872097036285",
     "0.07591217835228786707181419482634804636642219484797802253973259344918689150307895990731838855362083579152", "-0.8",
     "0.156"},
    {"julia -0.8+0.156i at beta", true,
     "1.5275031186435346107897464024449153375667459478117081603398751970032030110974513871892240841872097036285",
     "-0.07591217835228786707181419482634804636642219484797802253973259344918689150307895990731838855362083579152",
     "-0.8", "0.156"},
    {"julia -0.123+0.745i at -beta", true,
     "-1.2765819494559259200108923723127381391741040544095296183861895449184838612367201565202255343747097443692",
     "0.47966605489732779331307972371688527795893199189179028432323895606652008615464352471467647710923130382387",
     "-0.123", "0.745"},
    {"julia -0.123+0.745i on its 2-cycle", true,
     "-0.083627572969542418318562421016027034241960012698685605740382980897603749424119019754154891805299925956858",
     "-0.89463176670138073261725346751005501159831197256656161575102981971214407085450451928634043203885228766020",
     "-0.123", "0.745"},
    {"julia 0.285+0.01i at beta", true,
     "0.52646270438185212538998680112144585398380876582356902670952617697989976319079950495014504988288336421443",
     "-0.18894516327019671999948733466740353381550831199097455933618186675985147324760724494505737688055900660720",
     "0.285", "0.01"},
    {"julia -0.4+0.6i on its 2-cycle", true,
     "-0.084896278339683983132981318306962417478575171823353149399828778786265989984706292248297636135261797047474",
     "-0.72271093788335949932530886202532556447890420291648841655165226328917089479480128846462254936868130516298",
     "-0.4", "0.6"},
    {"mandelbrot from 0.7+0.2i, which is fixed", false, "0.25", "-0.08", "0.7", "0.2"},
    {"mandelbrot from 0.7+0.2i, landing on -0.7-0.2i", false, "-1.15", "-0.48", "0.7", "0.2"},
    {"mandelbrot from 0.7+0.2i, on a 2-cycle", false, "-2.15", "-0.48", "0.7", "0.2"},
    {"mandelbrot from -0.3+0.6i, which is fixed", false, "-0.03", "0.96", "-0.3", "0.6"},
    {"mandelbrot from -0.3+0.6i, landing on 0.3-0.6i", false, "0.57", "-0.24", "-0.3", "0.6"},
    {"mandelbrot from -0.3+0.6i, on a 2-cycle", false, "-0.43", "-0.24", "-0.3", "0.6"},
};

TEST(DeepPlot, ViewsOnRepellingCyclesMatchDirectIteration) {
    for (const RepellingView& r : REPELLING)
        for (const char* width : {"1e-30", "1e-100"}) {
            const ExactView v = {r.name, r.julia, r.centre_x, r.centre_y, width, r.seed_x, r.seed_y, 5000};
            SCOPED_TRACE(std::string(r.name) + " " + width);
            const int w = 32, h = 24;
            use_exact_view(v, w, h);
            plot_options.workers = 2;
            plot_picture();
            const std::vector<int> want = brute_force_picture(v, w, h);
            std::vector<int> seen;
            int computed = 0, close = 0;
            for (int y = 0; y < h; y++)
                for (int x = 0; x < w; x++) {
                    const int c = plot_grid.cells[x][y], d = want[size_t(y) * size_t(w) + size_t(x)];
                    if (std::find(seen.begin(), seen.end(), d) == seen.end()) seen.push_back(d);
                    if (c == CODE_UNVISITED) continue;
                    computed++;
                    close += colour_gap(c, d) <= 4;
                }
            // A pixel within a ten-billionth of a pixel from the set, or the
            // centre itself exactly on it, changes with the last bits of any
            // iteration: a few differ from direct iteration at any precision.
            EXPECT_GE(seen.size(), 8u);   // the set's edge, not a flat field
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
