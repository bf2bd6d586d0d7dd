// tests/plot/golden_test.cpp: the plot's absolute output, pinned: colours of
// single points worked out from the formulas, and tiny pictures of four
// views by both drivers. Comparing one driver with another cannot see a
// change both share (the bailout, the smoothing's threshold, the colour map);
// these can.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bench/views.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/plot.h"
#include "tests/support/support.h"
#include "util/util.h"

struct Golden : ::testing::Test {
    void SetUp() override { reset_all(); }
};

// Escaped points along the real axis, where z stays real: z(n+1) = z(n)^2 + c
// from z(0) (the seed, or the point for Julia). With m = |z|^2 at the escape,
// nu = i - log2(log2(m)) + 4 as a float, p = 2 ln(nu + 1) - 4 as a float, the
// hue is (trunc(p) / 4) % 4, f = min(q, 4 - q) with q = fmod(p, 4), and
// lo = trunc(256 (f - 1)), hi = trunc(256 f), each within 0..255.
static const struct {
    const char* name;
    bool        is_julia;
    double      x, y;
    int         maxit;
    int         colour;
} HAND_WORKED[] = {
    // z0 = 1.0001, c = 0: z(n) = 1.0001^(2^n); i = 15, z = 26.4865, m = 701.536,
    // nu = 15.7590, p = 1.63787, hue 0, f = p: lo = 163, hi = 255: (lo, lo, hi).
    {"julia 1.0001", true, 1.0001, 0.0, 1000, 0xA3A3FF},
    // c = 0.27: i = 22, z = 22.3383, m = 498.998, nu = 22.8360, p = 2.34240,
    // hue 0, f = 4 - p = 1.65760: lo = 168, hi = 255.
    {"mandelbrot 0.27", false, 0.27, 0.0, 199, 0xA8A8FF},
    // c = 0.2501, just right of the cusp: i = 314, z = 35.3494, m = 1249.58,
    // nu = 314.637, p = 7.50919, hue 1, q = 3.50919, f = 0.490813: lo = 0,
    // hi = 125: (lo, 0.6 hi + 0.4 lo, lo) = (0, 75, 0).
    {"mandelbrot 0.2501", false, 0.2501, 0.0, 1000, 0x004B00},
    // c = 0.25001: i = 993, z = 18.3752, m = 337.648, nu = 993.930,
    // p = 9.80534, hue 2, q = f = 1.80534: lo = 206, hi = 255:
    // (hi, 0.2 hi + 0.8 lo, lo) = (255, 215, 206).
    {"mandelbrot 0.25001", false, 0.25001, 0.0, 1000, 0xFFD7CE},
    // c = 0.250001: i = 3142, z = 203.418, m = 41378.7, nu = 3142.06,
    // p = 12.1059, hue 3, q = f = 0.105905: lo = 0, hi = 27:
    // (0.7 hi + 0.3 lo, lo, 0.8 hi + 0.2 lo) = (18, 0, 21).
    {"mandelbrot 0.250001", false, 0.250001, 0.0, 100000, 0x120015},
};

TEST_F(Golden, PointsHaveTheColoursWorkedOutByHand) {
    for (const auto& c : HAND_WORKED) {
        SCOPED_TRACE(c.name);
        view_params.maxit = c.maxit;
        const FormulaFn f = c.is_julia ? julia : mandelbrot;
        EXPECT_EQ(f(c.x, c.y), c.colour);
        for (KernelWidth width : {KERNELS_SCALAR, KERNELS_AVX2, KERNELS_AVX512}) {
            if (!plot_kernels_select(width)) continue;
            int out = -9;
            plot_kernel_batch(c.is_julia ? plot_kernels.julia : plot_kernels.mandelbrot, &c.x, &c.y, 1, &out);
            EXPECT_EQ(out, c.colour) << plot_kernels.name;
        }
    }
}

// FNV-1a over the grid's cells (column by column, four bytes each, low byte
// first) and then the saved picture's rows (three bytes a pixel).
static uint64_t picture_hash() {
    uint64_t h = 14695981039346656037ull;
    auto add = [&](uint8_t b) { h = (h ^ b) * 1099511628211ull; };
    for (int i = 0; i < plot_grid.w * plot_grid.h; i++)
        for (int k = 0; k < 4; k++) add(uint8_t(uint32_t(plot_grid.cell_store[i]) >> (8 * k)));
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) {
            const uint32_t p = saved_pixel(x, y);
            for (int k = 0; k < 3; k++) add(uint8_t(p >> (8 * k)));
        }
    return h;
}

// The saved picture as hex rows, printed when a hash differs, to see where.
static std::string picture_rows() {
    std::string out;
    char buf[8];
    for (int y = 0; y < screen.screen_h; y++) {
        for (int x = 0; x < screen.screen_w; x++) {
            std::snprintf(buf, sizeof buf, "%06X ", saved_pixel(x, y));
            out += buf;
        }
        out += "\n";
    }
    return out;
}

// The four views of the benchmark at 32 x 24, and the boundary view again with
// its limit lowered from 1000 to 300 (a row scan on the full plot's grid). The
// hashes were taken from the plain driver when these tests were written; the
// pictures were looked at then (the set's outline, the spiral's arms, the
// Julia set's dust, and the lowered limit's darker rim). Each view's picture
// has some dozens of supersampled pixels, so the smoothing's rules show in
// the hash as much as the formulas and the colour map do.
static const struct {
    const char* view;
    int         lowered_maxit;   // 0: a full plot only
    uint64_t    calls;
    uint64_t    hash;
} GOLDEN[] = {
    {"whole",    0,   2352, 2577871618136418823ull},
    {"boundary", 0,   3824, 6770628449947289519ull},
    {"julia",    0,   3016, 8867761902453230418ull},
    {"inside",   0,   108,  13106476807482533477ull},   // the border alone
    {"boundary", 300, 3831, 15428928490502152787ull},
};

TEST_F(Golden, TinyPicturesOfFourViewsByBothDrivers) {
    for (const auto& g : GOLDEN)
        for (bool fast : {false, true}) {
            SCOPED_TRACE(testing::Message() << g.view << (g.lowered_maxit ? " lowered" : "") << (fast ? " fast" : " plain"));
            reset_all();
            headless_start(32, 24, 3);
            plot_alloc(32, 24);
            for (const PlotView& v : BENCH_VIEWS)
                if (std::string(v.name) == g.view) use_view(v);
            plot_options.workers = 2;
            auto plot = fast ? plot_picture_fast : plot_picture_plain;
            plot_state = PLOT_FULL;
            plot();
            if (g.lowered_maxit) {
                view_params.maxit = g.lowered_maxit;
                plot_state = PLOT_LOWERED_LIMIT;
                plot();
            }
            EXPECT_EQ(plot_formula_calls, g.calls);
            EXPECT_EQ(picture_hash(), g.hash) << picture_rows();
            if (std::getenv("GOLDEN_SHOW")) std::printf("%s\n", picture_rows().c_str());
        }
}

// Each palette on the boundary view at 32 x 24, with a density and an offset
// of its own (log and linear scales), and two with the spread. The hashes
// were taken when the palettes were made, after the pictures were looked at.
static const struct {
    const char* palette;
    Colouring   colouring;
    uint64_t    hash;
} PALETTE_GOLDEN[] = {
    {"ember",  {0, SCALE_LOG, 1.5, 0.25, false}, 13933667649181695891ull},
    {"ocean",  {0, SCALE_LOG, 0.75, -0.1, false}, 1817712789245355798ull},
    {"aurora", {0, SCALE_LINEAR, 60.0, 0.5, false}, 9848788088843775505ull},
    {"dusk",   {0, SCALE_LOG, 2.0, 0.0, false}, 255533890141732439ull},
    {"paper",  {0, SCALE_LINEAR, 25.0, 0.125, false}, 6491229937489663470ull},
    {"sky",    {0, SCALE_LOG, 1.0, 0.6, false}, 7984277312746036396ull},
    {"grey",   {0, SCALE_LOG, 0.5, 0.0, false}, 11563698694103481905ull},
    {"ember",  {0, SCALE_LOG, 1.0, 0.0, true}, 4203002858541703848ull},
    {"paper",  {0, SCALE_LOG, 1.0, 0.3, true}, 4089702154921425009ull},
};

TEST_F(Golden, TinyPicturesOfEveryPalette) {
    for (const auto& g : PALETTE_GOLDEN) {
        SCOPED_TRACE(testing::Message() << g.palette << (g.colouring.spread ? " spread" : ""));
        reset_all();
        headless_start(32, 24, 3);
        plot_alloc(32, 24);
        use_view(BENCH_VIEWS[1]);
        colouring = g.colouring;
        colouring.palette = palette_find(g.palette);
        ASSERT_GT(colouring.palette, 0);
        plot_options.workers = 2;
        plot_state = PLOT_FULL;
        plot_picture_fast();
        EXPECT_EQ(picture_hash(), g.hash) << picture_rows();
        if (std::getenv("GOLDEN_SHOW")) std::printf("%s %lluull\n", g.palette, (unsigned long long)picture_hash());
    }
}
