// tests/plot/colour_test.cpp: the colourings: a finished picture coloured
// again is the picture a fresh plot under that colouring gives (double and
// deep, both drivers, supersampled edges and a lowered limit included), the
// spread reaches both ends of a palette on a deep view, and the flat-view
// test that the explorer's hint rests on.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "bench/views.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/plot.h"
#include "tests/support/plot_support.h"
#include "tests/support/support.h"
#include "util/util.h"

namespace {

// A view for these tests: a double one from the benchmark's, or a deep place.
struct ColourView {
    const char*      name;
    const PlotView*  plain = nullptr;
    const DeepPlace* deep = nullptr;
};

const PlotView& bench_view(const char* name) {
    for (const PlotView& v : BENCH_VIEWS)
        if (std::string(v.name) == name) return v;
    return BENCH_VIEWS[0];
}
const DeepPlace& deep_place(const char* name) {
    for (const DeepBenchView& v : DEEP_BENCH_VIEWS)
        if (std::string(v.name) == name) return v.place;
    return DEEP_BENCH_VIEWS[0].place;
}

void start(const ColourView& v, int w, int h) {
    reset_all();
    headless_start(w, h, 4);
    plot_alloc(w, h);
    plot_options.workers = 2;
    if (v.plain) {
        use_view(*v.plain);
        return;
    }
    const DeepPlace& d = *v.deep;
    view_params.formula = d.julia ? julia : mandelbrot;
    view_params.maxit = int(d.maxit);
    ASSERT_TRUE(location_set(d.centre_x, d.centre_y, d.width, d.seed_x, d.seed_y));
}

// The plot of v at w x h under the colouring c, and then (lowered > 0) at
// that lower limit.
void plot_view(const ColourView& v, int w, int h, bool fast, int lowered, const Colouring& c = {}) {
    start(v, w, h);
    colouring = c;
    auto plot = fast ? plot_picture_fast : plot_picture_plain;
    plot_state = PLOT_FULL;
    plot();
    if (lowered) {
        view_params.maxit = lowered;
        plot_state = PLOT_LOWERED_LIMIT;
        plot();
    }
}

// Colourings unlike each other and the specified map: log and linear scales,
// offsets, light and dark grounds, and the spread.
const Colouring COLOURINGS[] = {
    {1, SCALE_LOG, 1.5, 0.25, false},
    {5, SCALE_LINEAR, 40.0, -0.4, false},
    {3, SCALE_LOG, 1.0, 0.0, true},
};

}   // namespace

TEST(Colour, RecolouringAFinishedPictureGivesTheFreshPlotOfThatColouring) {
    const ColourView views[] = {
        {"boundary", &bench_view("boundary")},
        {"julia", &bench_view("julia")},
        {"1e-25 deep", nullptr, &deep_place("1e-25")},
    };
    for (const ColourView& v : views)
        for (bool fast : {false, true})
            for (int lowered : {0, 1}) {
                SCOPED_TRACE(testing::Message() << v.name << (fast ? " fast" : " plain") << " lowered " << lowered);
                if (lowered) lowered = (v.plain ? v.plain->maxit : int(v.deep->maxit)) / 4;
                plot_view(v, 48, 36, fast, lowered);
                const Picture classic = take_picture();
                if (!lowered) {
                    ASSERT_GT(plot_grid.n_samples, 0);   // the smoothing supersampled some edges
                }
                for (const Colouring& c : COLOURINGS) {
                    SCOPED_TRACE(palette_name(c.palette));
                    // A fresh plot under the colouring...
                    plot_view(v, 48, 36, fast, lowered, c);
                    const Picture fresh = take_picture();
                    EXPECT_EQ(fresh.calls, classic.calls);   // the plot's choices are the map's
                    EXPECT_EQ(fresh.cells, classic.cells);
                    // ... and the classic picture coloured again, and back.
                    plot_view(v, 48, 36, fast, lowered);
                    colouring = c;
                    plot_recolour();
                    expect_same(take_picture(), fresh);
                    colouring_reset();
                    plot_recolour();
                    expect_same(take_picture(), classic);
                }
            }
}

TEST(Colour, TheSpreadReachesThePalettesDarkestAndLightestTenthsOnADeepView) {
    const ColourView v = {"1e-100 deep", nullptr, &deep_place("1e-100 deep")};
    for (const char* palette : {"ember", "paper"}) {
        SCOPED_TRACE(palette);
        plot_view(v, 64, 48, true, 0, {palette_find(palette), SCALE_LOG, 1.0, 0.0, true});
        // The palette's colours by brightness, over one cycle.
        auto brightness = [](int c) { return 299 * ((c >> 16) & 255) + 587 * ((c >> 8) & 255) + 114 * (c & 255); };
        const Colouring fitted = colouring;
        std::vector<int> levels;
        for (int k = 0; k < 1000; k++) {
            colouring = {fitted.palette, SCALE_LINEAR, 1000.0, 0.0, false};
            levels.push_back(brightness(colour_of_count(float(k) + 0.5f)));
        }
        std::sort(levels.begin(), levels.end());
        const int darkest = levels[99], lightest = levels[900];
        int dark = 0, light = 0;
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) {
                if (plot_grid.cells[x][y] < 0) continue;
                const int b = brightness(int(saved_pixel(x, y)));
                dark += b <= darkest;
                light += b >= lightest;
            }
        EXPECT_GT(dark, 64 * 48 / 100);
        EXPECT_GT(light, 64 * 48 / 100);
    }
}

TEST(Colour, DeepViewsAreFlatUnderTheSpecifiedMapAndTheStartViewIsNot) {
    const struct {
        ColourView view;
        bool       flat;
    } cases[] = {
        {{"whole", &bench_view("whole")}, false},
        {{"boundary", &bench_view("boundary")}, false},
        {{"1e-25 deep", nullptr, &deep_place("1e-25")}, true},
        {{"1e-100 deep", nullptr, &deep_place("1e-100 deep")}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.view.name);
        plot_view(c.view, 64, 48, true, 0);
        EXPECT_EQ(colouring_flat(), c.flat);
    }
    // A picture with no escaped point is not flat: nothing to spread.
    const PlotView inside = {"inside", mandelbrot, -0.1, 0.0, 0.01, 1000, 0.0, 0.0};
    plot_view({"all inside", &inside}, 16, 12, true, 0);
    EXPECT_FALSE(colouring_flat());
    EXPECT_FALSE(colouring_fit());
}

TEST(Colour, PalettesByNameAndTheirText) {
    EXPECT_GE(palette_count(), 7);
    EXPECT_STREQ(palette_name(0), "classic");
    for (int p = 0; p < palette_count(); p++) EXPECT_EQ(palette_find(palette_name(p)), p);
    EXPECT_EQ(palette_find("Ember"), -1);
    EXPECT_EQ(palette_find(nullptr), -1);
    reset_all();
    char buf[120];
    EXPECT_EQ(colouring_text(buf, sizeof buf), 0);
    colouring = {palette_find("ocean"), SCALE_LINEAR, 40.0, -0.25, false};
    colouring_text(buf, sizeof buf);
    EXPECT_STREQ(buf, "--palette ocean --scale linear --density 40 --offset -0.25");
    colouring.spread = true;
    colouring_text(buf, sizeof buf);
    EXPECT_STREQ(buf, "--palette ocean --spread auto --offset -0.25");
    colouring.offset = 0.0;
    colouring_text(buf, sizeof buf);
    EXPECT_STREQ(buf, "--palette ocean --spread auto");
    // Codes are black in every colouring; the specified map's is smooth_colour.
    for (int p = 0; p < palette_count(); p++) {
        colouring.palette = p;
        EXPECT_EQ(colour_of_count(count_of_code(CODE_LIMIT)), 0);
    }
    colouring_reset();
    EXPECT_EQ(colour_of_count(314.637f), smooth_colour(314.637f));
}
