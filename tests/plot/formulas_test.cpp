// tests/plot/formulas_test.cpp: pixel mapping, escape codes, the cycle test and the colour map.
#include <gtest/gtest.h>

#include <climits>
#include <cmath>

#include "plot/plot.h"
#include "display/display.h"
#include "tests/support/support.h"
#include "util/util.h"

struct Formulas : ::testing::Test {
    void SetUp() override {
        reset_all();
        screen.screen_w = 800;
        screen.screen_h = 600;
    }
};

TEST_F(Formulas, PixelToPlaneUsesWidthForBothAxes) {
    double x, y;
    pixel_to_plane(400, 300, &x, &y);
    EXPECT_EQ(x, 0.0);
    EXPECT_EQ(y, 0.0);
    pixel_to_plane(0, 0, &x, &y);
    EXPECT_EQ(x, -2.0);
    EXPECT_EQ(y, -1.5);   // 300 rows of 4/800
    screen.screen_w = 7;  // odd size: half-width 3 in integer division
    screen.screen_h = 5;
    view_params.centre_x = 1.0;
    pixel_to_plane(3, 2, &x, &y);
    EXPECT_EQ(x, 1.0);
    EXPECT_EQ(y, 0.0);
}

TEST_F(Formulas, CycleTestRunsFromLimit200) {
    view_params.maxit = 199;
    EXPECT_EQ(mandelbrot(0.0, 0.0), CODE_LIMIT);
    view_params.maxit = 200;
    EXPECT_EQ(mandelbrot(0.0, 0.0), CODE_CYCLE);
    view_params.maxit = 199;   // no -2 anywhere below 200, even on a long inside orbit
    for (double x = -1.9; x < 0.3; x += 0.1) EXPECT_NE(mandelbrot(x, 0.1), CODE_CYCLE) << x;
}

TEST_F(Formulas, LargestLimitNeitherOverflowsNorLoops) {
    view_params.maxit = INT_MAX;
    EXPECT_EQ(mandelbrot(0.0, 0.0), CODE_CYCLE);   // stops at maxit + 1, computed in 64 bits
    EXPECT_EQ(mandelbrot(-1.0, 0.0), CODE_CYCLE);  // period 2
    EXPECT_EQ(mandelbrot(2.0, 0.0), 0);
}

TEST_F(Formulas, EscapesAndJuliaStart) {
    EXPECT_EQ(mandelbrot(2.0, 0.0), 0);   // escapes at i = 3 with nu about 3.61: black
    view_params.formula = julia;
    for (double x : {-0.9, -0.3, 0.0, 0.5, 0.99}) {
        int r = julia(x, 0.0);
        EXPECT_TRUE(r == CODE_LIMIT || r == CODE_CYCLE) << x;
    }
    EXPECT_EQ(julia(16.0, 0.0), 0);       // |z0|^2 = 256: i = 0, colour 0
    EXPECT_EQ(julia(1e3, 1e3), 0);
}

TEST_F(Formulas, NonFiniteOrbitsGiveBlackNotUndefinedBehaviour) {
    view_params.width = 1e300;
    EXPECT_EQ(mandelbrot(1e300, 1e300), 0);
    EXPECT_EQ(mandelbrot(-1e300, 0), 0);
    EXPECT_EQ(smooth_colour(NAN), 0);
    EXPECT_EQ(smooth_colour(-INFINITY), 0);
}

struct ColourCase { float nu; int colour; };
static const ColourCase COLOUR_CASES[] = {
    {-1.0f, 0}, {0.0f, 0}, {6.0f, 0},
    {20.0f, 0xE9E9FF},     // hue 0
    {100.0f, 0x3AB03A},    // hue 1
    {1000.0f, 0xFFDAD1},   // hue 2
};

TEST_F(Formulas, SmoothColourKnownValues) {
    for (const ColourCase& c : COLOUR_CASES) EXPECT_EQ(smooth_colour(c.nu), c.colour) << c.nu;
}

// The colour map written out plainly, with the library remainder and a branch
// per hue: the production map must give the same colour for every input.
static int plain_smooth_colour(float nu) {
    if (!(nu >= 0)) return 0;
    float p = static_cast<float>(2.0 * std::log(nu + 1.0) - 4.0);
    int hue = (static_cast<int>(p) / 4) % 4;
    float q = static_cast<float>(std::fmod(p, 4.0));
    float f = static_cast<float>(dmin(q, 4.0 - q));
    double lo = static_cast<int>(dmin(dmax(256.0 * (f - 1.0), 0.0), 255.0));
    double hi = static_cast<int>(dmin(dmax(256.0 * f, 0.0), 255.0));
    switch (hue) {
    case 0: return int(lo) * 65536 + int(lo) * 256 + int(hi);
    case 1: return int(lo) * 65536 + int(0.6 * hi + 0.4 * lo) * 256 + int(lo);
    case 2: return int(hi) * 65536 + int(0.2 * hi + 0.8 * lo) * 256 + int(lo);
    case 3: return int(0.7 * hi + 0.3 * lo) * 65536 + int(lo) * 256 + int(0.8 * hi + 0.2 * lo);
    default: return 0;
    }
}

TEST_F(Formulas, SmoothColourMatchesThePlainFormOfTheMap) {
    // A fine sweep up to past the largest escape counts, and every float near
    // each half-integer p, where bands, hues and the clamps change.
    for (float nu = 0.0f; nu < 3e9f; nu = nu * 1.000004f + 1e-7f)
        ASSERT_EQ(smooth_colour(nu), plain_smooth_colour(nu)) << nu;
    for (double p = -4.0; p <= 40.0; p += 0.5) {
        float nu = static_cast<float>(std::exp((p + 4.0) / 2.0) - 1.0);
        for (int k = 0; k < 2000; k++) nu = std::nextafter(nu, 0.0f);
        for (int k = 0; k < 4000; k++, nu = std::nextafter(nu, 1e30f))
            ASSERT_EQ(smooth_colour(nu), plain_smooth_colour(nu)) << nu;
    }
}

TEST_F(Formulas, SmoothColourStaysInRangeAndBandsMeetInBlack) {
    for (float nu = 0; nu < 3e6f; nu = nu * 1.01f + 0.01f) {
        int c = smooth_colour(nu);
        ASSERT_GE(c, 0);
        ASSERT_LE(c, 0xFFFFFF);
    }
    // p = 4 at nu + 1 = e^4: both sides of the hue boundary are dark.
    double boundary = std::exp(4.0) - 1.0;
    for (double nu : {boundary - 0.01, boundary + 0.01}) {
        int c = smooth_colour(static_cast<float>(nu));
        EXPECT_LE((c >> 16) & 255, 4);
        EXPECT_LE((c >> 8) & 255, 4);
        EXPECT_LE(c & 255, 4);
    }
}
