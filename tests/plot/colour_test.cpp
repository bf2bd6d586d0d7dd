// tests/plot/colour_test.cpp: the colourings: a finished picture coloured
// again is the picture a fresh plot under that colouring gives (double and
// deep, both drivers, supersampled edges and a lowered limit included, and
// in parts on several threads), a stopped plot's unreached pixels keep what
// they show, the vector runs of counts give colour_of_count's colours, the
// spread reaches both ends of a palette on a deep view, and the flat-view
// test that the explorer's hint rests on.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

#include "bench/views.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/colour_map.h"
#include "plot/plot.h"
#include "raster/raster.h"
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

// A picture large enough to be recoloured in parts (two and three bands of
// columns, against one), whose fit is gathered in parts too: each
// colouring, the spread included, gives the picture a fresh plot on one
// worker gives, coming from another colouring (so that nothing a
// recolouring keeps for the next one can stand in for its work); and the spread's fit
// gives the log scale the percentiles of the escaped counts, as sorting them
// gives them.
TEST(Colour, RecolouringInPartsGivesTheFreshPlotOfThatColouring) {
    const ColourView v = {"boundary", &bench_view("boundary")};
    for (size_t i = 0; i < std::size(COLOURINGS); i++) {
        const Colouring& c = COLOURINGS[i];
        SCOPED_TRACE(palette_name(c.palette));
        start(v, 480, 400);
        plot_options.workers = 1;
        colouring = c;
        plot_state = PLOT_FULL;
        plot_picture_fast();
        const Picture fresh = take_picture();
        ASSERT_GT(plot_grid.n_samples, 1000);
        for (int workers : {1, 2, 3}) {
            SCOPED_TRACE(testing::Message() << workers << " workers");
            plot_options.workers = 1;
            colouring = COLOURINGS[(i + 1) % std::size(COLOURINGS)];
            plot_recolour();
            plot_options.workers = workers;
            colouring = c;
            plot_recolour();
            expect_same(take_picture(), fresh);
        }
    }
    std::vector<float> escaped;
    for (int at = 0; at < 480 * 400; at++)
        if (plot_grid.cell_store[at] >= 0 && std::isfinite(plot_grid.counts[at])) escaped.push_back(plot_grid.counts[at]);
    auto percentile = [&](double share) {
        const size_t k = size_t(share * double(escaped.size() - 1));
        std::nth_element(escaped.begin(), escaped.begin() + ptrdiff_t(k), escaped.end());
        return log2_fast(std::fmax(double(escaped[k]), 0.0) + 1.0);
    };
    const double lo = percentile(0.01), hi = percentile(0.99);
    for (int workers : {1, 3}) {
        plot_options.workers = workers;
        colouring = {3, SCALE_LOG, 1.0, 0.0, true};
        ASSERT_TRUE(colouring_fit());
        colouring_unspread();
        EXPECT_EQ(colouring.density, hi - lo) << workers << " workers";
        EXPECT_EQ(colouring.offset, -lo / (hi - lo)) << workers << " workers";
    }
}

// A stopped plot leaves cells it never reached (unvisited or queued): there
// the screen keeps what it shows, supersampled or not; every other pixel
// takes the colouring. Bands of columns of a finished picture are marked
// unreached here, and the draw buffer there holds a pattern of its own.
TEST(Colour, RecolouringKeepsWhatTheScreenShowsWhereThePlotNeverReached) {
    const ColourView v = {"boundary", &bench_view("boundary")};
    const Colouring ember = COLOURINGS[0];
    for (int workers : {1, 3}) {
        SCOPED_TRACE(testing::Message() << workers << " workers");
        plot_view(v, 480, 400, true, 0, ember);
        std::vector<uint32_t> fresh(480 * 400);
        for (int x = 0; x < 480; x++)
            for (int y = 0; y < 400; y++) fresh[size_t(y * 480 + x)] = saved_pixel(x, y);
        plot_view(v, 480, 400, true, 0);
        plot_options.workers = workers;
        auto unreached = [](int x, int y) { return (x / 40) % 3 == 1 || (y > 150 && y < 170); };
        auto pattern = [](int x, int y) { return uint32_t(0x010203 * ((x * 7 + y * 13) % 40) + 0x102030); };
        int unreached_samples = 0;
        for (int k = 0; k < plot_grid.n_samples; k++) {
            const int at = plot_grid.samples[k];
            unreached_samples += unreached(at / 400, at % 400);
        }
        ASSERT_GT(unreached_samples, 10);
        for (int x = 0; x < 480; x++)
            for (int y = 0; y < 400; y++)
                if (unreached(x, y)) {
                    plot_grid.cells[x][y] = (x + y) % 2 ? CODE_UNVISITED : CODE_QUEUED;
                    pixel_ops.put_pixel(x, y, pattern(x, y));
                }
        colouring = ember;
        plot_recolour();
        int mismatches = 0;
        const Picture got = take_picture();
        for (int x = 0; x < 480; x++)
            for (int y = 0; y < 400; y++) {
                const uint32_t want = unreached(x, y) ? pattern(x, y) : fresh[size_t(y * 480 + x)];
                mismatches += saved_pixel(x, y) != want;
            }
        EXPECT_EQ(mismatches, 0);
        EXPECT_EQ(got.display, got.saved);
    }
}

// Counts that meet every branch of the maps: codes and plain NaNs, zeros of
// both signs, negatives, the tiniest and the largest floats, infinities, the
// start of the specified map's colours (BLACK_NU_BELOW, e^2 - 1) and its hue
// boundaries, and a sweep through every band up past the largest escape counts.
std::vector<float> edge_counts() {
    std::vector<float> counts = {count_of_code(CODE_LIMIT), count_of_code(CODE_CYCLE), count_of_code(CODE_UNVISITED),
                                 std::bit_cast<float>(0x7FC00000u), std::bit_cast<float>(0xFFC00000u),
                                 0.0f, -0.0f, -1.0f, -1e30f, -INFINITY, INFINITY, FLT_MIN, FLT_TRUE_MIN, FLT_MAX, 1e30f,
                                 6.37f, 6.38f, 6.3805f, 6.389056f, 6.3891f, 6.4f, 20.0f, 100.0f, 1000.0f, 314.637f,
                                 2147483647.0f};
    for (double p = -4.0; p <= 40.0; p += 0.5) {   // either side of each half-unit of p = 2 ln(nu + 1) - 4
        float nu = float(std::exp((p + 4.0) / 2.0) - 1.0);
        for (int k = 0; k < 3; k++) nu = std::nextafter(nu, 0.0f);
        for (int k = 0; k < 7; k++, nu = std::nextafter(nu, INFINITY)) counts.push_back(nu);
    }
    for (float nu = 0.0f; nu < 3e9f; nu = nu * 1.0007f + 1e-3f) counts.push_back(nu);
    counts.push_back(7.5f);   // an odd total: a few go one at a time after the vectors
    return counts;
}

// The runs of counts through vectors (colour_counts) against colour_of_count,
// one count at a time, for every palette and scale, offsets of both signs,
// and the spread fitted to a view and not yet fitted; at each kernel width.
TEST(Colour, RunsOfCountsGiveColourOfCountsColoursUnderEveryColouring) {
    reset_all();
    const std::vector<float> counts = edge_counts();
    const int n = int(counts.size());
    ASSERT_NE(n % 4, 0);
    auto check = [&](const char* what) {
        SCOPED_TRACE(what);
        std::vector<int> want(counts.size()), got(counts.size(), 0x12345678);
        for (int k = 0; k < n; k++) want[size_t(k)] = colour_of_count(counts[size_t(k)]);
        for (KernelWidth width : {KERNELS_SCALAR, KERNELS_AVX2, KERNELS_AVX512}) {
            if (!plot_kernels_select(width)) continue;
            colour_counts(counts.data(), got.data(), n);
            for (int k = 0; k < n; k++)
                ASSERT_EQ(got[size_t(k)], want[size_t(k)]) << plot_kernels.name << ": count " << counts[size_t(k)]
                                                           << " (" << std::bit_cast<uint32_t>(counts[size_t(k)]) << ")";
        }
        plot_kernels_select(KERNELS_BEST);
    };
    check("classic");
    for (int p = 1; p < palette_count(); p++)
        for (ColourScale scale : {SCALE_LOG, SCALE_LINEAR})
            for (double offset : {0.0, 0.37, -2.6}) {
                colouring = {p, scale, scale == SCALE_LOG ? 0.8 : 35.0, offset, false};
                check((std::string(palette_name(p)) + (scale == SCALE_LOG ? " log" : " linear")).c_str());
            }
    colouring = {3, SCALE_LOG, 1.0, 0.25, true};
    check("spread, not fitted");
    plot_view({"julia", &bench_view("julia")}, 64, 48, true, 0, {3, SCALE_LOG, 1.0, 0.25, true});
    check("spread, fitted");
    colouring.density = 1e300;
    colouring.spread = false;
    check("a density so large every place is near 0");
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
