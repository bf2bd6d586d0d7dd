// tests/plot/location_test.cpp: the view's exact location: the rule that picks
// the deep plot.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstring>
#include <string>

#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/plot.h"
#include "tests/support/support.h"

struct Location : ::testing::Test {
    void SetUp() override {
        reset_all();
        headless_start(800, 600, 3);
    }
};

// The double plot serves while a pixel spans at least 1024 units in the last
// place of the larger of the centre's coordinates and 1: just either side of
// 2^-42 * max(|x|, |y|, 1) per pixel.
TEST_F(Location, TheDeepPlotServesBelow1024UnitsInTheLastPlacePerPixel) {
    const struct { double x, y; } centres[] = {{0.0, 0.0}, {0.5, -0.25}, {-3.0, 1.0}, {0.1, 7.5}};
    for (const auto& c : centres) {
        const double bound = std::ldexp(std::fmax(std::fmax(std::fabs(c.x), std::fabs(c.y)), 1.0), -42) * 800;
        for (double factor : {1.01, 0.99}) {
            view_params.centre_x = c.x;
            view_params.centre_y = c.y;
            view_params.width = bound * factor;
            EXPECT_EQ(location_deep(), factor < 1.0) << c.x << "," << c.y;
        }
    }
}

