// tests/raster/lines_test.cpp: clipped lines, the lightening line and the colour helpers.
#include <cmath>

#include "tests/raster/raster_fixture.h"

using Lines = RasterScreen<16, 12>;
INSTANTIATE_TEST_SUITE_P(Formats, Lines, ::testing::Values(3, 4), format_name);

using Points = std::vector<std::pair<int, int>>;

static Points row_of(int y, int x0, int x1) {
    Points p;
    for (int x = x0; x <= x1; x++) p.push_back({x, y});
    return p;
}

struct LineCase {
    const char* name;
    float x0, y0, x1, y1;
    Points lit;   // in row order, as lit_pixels() lists them
};

TEST_P(Lines, DrawLineClipsAndWalksTheMajorAxis) {
    const LineCase cases[] = {
        {"horizontal", 0, 5, 9, 5, row_of(5, 0, 9)},
        {"horizontal, drawn backwards", 9, 5, 0, 5, row_of(5, 0, 9)},
        {"shorter than the threshold", 3.2f, 4.7f, 3.3f, 4.8f, {{3, 4}}},
        {"diagonal clipped at the top left", -10, -10, 10, 10,
         {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {5, 5}, {6, 6}, {7, 7}, {8, 8}, {9, 9}, {10, 10}}},
        {"vertical, drawn upwards", 4, 6, 4, 1, {{4, 1}, {4, 2}, {4, 3}, {4, 4}, {4, 5}, {4, 6}}},
        {"steep", 1, 1, 3, 5, {{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}}},
        // Clipped at x = 15 to end at (15, 8.5); both ends are drawn.
        {"shallow, clipped at the right", 10, 6, 20, 11,
         {{10, 6}, {11, 6}, {12, 7}, {13, 7}, {14, 8}, {15, 8}}},
        // The shallow walk starts at floor(0.7) and so reaches column 4 <= 4.2.
        {"shallow from a fractional start", 0.7f, 2, 4.2f, 2, row_of(2, 0, 4)},
        {"clipped at the bottom", 2, 9, 2, 40, {{2, 9}, {2, 10}, {2, 11}}},
        {"wholly left", -5, 2, -1, 8, {}},
        {"wholly below", 2, 12, 8, 20, {}},
        {"wholly right", 16, 0, 30, 11, {}},
        {"wholly above", 0, -0.5f, 15, -3, {}},
        {"passing beyond a corner", -100, 50, 50, -100, {}},
    };
    for (const LineCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        draw_line(c.x0, c.y0, c.x1, c.y1, 0xC0FFEE);
        EXPECT_EQ(lit_pixels(), c.lit);
    }
    draw_line(0, 0, 0, 0, 0xC0FFEE);
    EXPECT_EQ(draw_pixel(0, 0), 0xC0FFEEu);   // the colour itself, not just any light
}

TEST_P(Lines, AbsurdEndPointsNeverWriteOutsideTheScreen) {
    clear_test_screen(0xAA);
    const float big = 1e30f, inf = INFINITY, nan = NAN;
    const float ends[][4] = {
        {nan, 0, 5, 5},     {0, 0, nan, nan},   {-big, big, big, -big}, {-inf, 3, inf, 3},
        {3, -inf, 3, inf},  {big, 5, -big, 6},  {-1e7f, 0.5f, 1e7f, 11.5f},
    };
    for (auto& e : ends) {
        draw_line(e[0], e[1], e[2], e[3], 0x010203);
        draw_lighten_line(e[0], e[1], e[2], e[3], 0x010203);   // not selected yet: nothing
        select_blend_ops();
        draw_lighten_line(e[0], e[1], e[2], e[3], 0x010203);
    }
    EXPECT_TRUE(spare_bytes_hold(0xAA));
}

TEST_P(Lines, LightenLineLightensAndStartsAtX0Itself) {
    select_blend_ops();
    // The painted line from x = 0.7 reaches column 4; the lightening one walks
    // x = 0.7 .. 3.7 and stops at column 3.
    draw_lighten_line(0.7f, 2, 4.2f, 2, 0x808080);
    EXPECT_EQ(lit_pixels(), row_of(2, 0, 3));
    EXPECT_EQ(draw_pixel(0, 2), 0x818181u);   // 255 - (255 * 127 >> 8)

    clear_test_screen();
    draw_lighten_line(1, 1, 3, 5, 0x808080);   // steep: same pixels as draw_line
    EXPECT_EQ(lit_pixels(), (Points{{1, 1}, {1, 2}, {2, 3}, {2, 4}, {3, 5}}));

    clear_test_screen();
    draw_lighten_line(-3, 4.5f, -2.95f, 4.55f, 0xFFFFFF);   // wholly left
    // Shorter than the threshold: one pixel at the start, once clipped to x = 15.
    draw_lighten_line(15.2f, 10.7f, 14.95f, 10.8f, 0x808080);
    EXPECT_EQ(lit_pixels(), (Points{{15, 10}}));
    draw_lighten_line(15.2f, 10.7f, 14.95f, 10.8f, 0x808080);  // lightening twice adds up
    EXPECT_GT(draw_pixel(15, 10), 0x818181u);
}

TEST(ColourHelpers, MulAndScreen) {
    struct Case { uint32_t a, b, mul, scr; };
    const Case cases[] = {
        {0xFFFFFF, 0xFFFFFF, 0xFEFEFE, 0xFFFFFF},
        {0x000000, 0x000000, 0x000000, 0x010101},
        {0x808080, 0xFF4020, 0x7F2010, 0xFFA191},
        {0x204060, 0x404040, 0x081018, 0x597189},
        {0x123456, 0x000000, 0x000000, 0x133557},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << std::hex << c.a << " " << c.b);
        EXPECT_EQ(colour_mul(c.a, c.b), c.mul);
        EXPECT_EQ(colour_mul(c.b, c.a), c.mul);
        EXPECT_EQ(colour_screen(c.a, c.b), c.scr);
    }
    // Screening with grey lightens every channel (node highlights rely on it).
    const uint32_t c = 0x3070B0, lit = colour_screen(c, 0x404040);
    for (int shift : {0, 8, 16}) EXPECT_GT((lit >> shift) & 0xFF, (c >> shift) & 0xFF);
}
