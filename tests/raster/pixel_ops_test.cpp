// tests/raster/pixel_ops_test.cpp: the pixel tables in both formats: single pixels,
// rectangles, icons, and the bytes no operation may touch.
#include <climits>

#include "tests/raster/raster_fixture.h"

using PixelOpsTest = RasterScreen<10, 8>;
// Each TEST_P below runs twice, with 3 and 4 bytes per pixel. GetParam() hands the value to the
// fixture's SetUp, which leaves pixel_ops ready for that format; the plain TESTs further down set
// up their own screen.
INSTANTIATE_TEST_SUITE_P(Formats, PixelOpsTest, ::testing::Values(3, 4), format_name);

TEST_P(PixelOpsTest, PutAndGetRoundTripAndIgnoreHighBits) {
    pixel_ops.put_pixel(0, 0, 0x123456);
    pixel_ops.put_pixel(9, 7, 0xFF00FF);
    pixel_ops.put_pixel(4, 3, 0xAB010203);   // bits above red are not stored
    EXPECT_EQ(draw_pixel(0, 0), 0x123456u);
    EXPECT_EQ(pixel_ops.get_pixel(0, 0), 0x123456u);
    EXPECT_EQ(pixel_ops.get_pixel(9, 7), 0xFF00FFu);
    EXPECT_EQ(pixel_ops.get_pixel(4, 3), 0x010203u);
    // The right neighbour of (0, 0) has to stay black, which a write wider than one pixel would
    // break.
    EXPECT_EQ(pixel_ops.get_pixel(1, 0), 0u);
}

TEST_P(PixelOpsTest, PointsOffScreenAreIgnored) {
    clear_test_screen(0xAA);
    // One step past each edge, then the int extremes, where computing a byte offset before the
    // range check could overflow.
    const int points[][2] = {{-1, 5}, {SW, 5}, {5, -1}, {5, SH}, {INT_MIN, 0}, {0, INT_MAX}};
    for (auto& p : points) {
        SCOPED_TRACE(::testing::Message() << "(" << p[0] << ", " << p[1] << ")");
        // Zeros are written over 0xAA, so a stray write shows in the loops below or, if it lands
        // in the padding, in spare_bytes_hold().
        pixel_ops.put_pixel(p[0], p[1], 0);
        pixel_ops.put_display_pixel(p[0], p[1], 0);
        EXPECT_EQ(pixel_ops.get_pixel(p[0], p[1]), 0u);   // even though every byte is 0xAA
    }
    for (int y = 0; y < SH; y++)
        for (int x = 0; x < SW; x++) {
            ASSERT_EQ(draw_pixel(x, y), 0xAAAAAAu);
            ASSERT_EQ(display_pixel(x, y), 0xAAAAAAu);
        }
    EXPECT_TRUE(spare_bytes_hold(0xAA));
}

TEST_P(PixelOpsTest, DisplayPixelWritesOnlyTheDisplaySurface) {
    pixel_ops.put_display_pixel(3, 2, 0x0A0B0C);
    EXPECT_EQ(display_pixel(3, 2), 0x0A0B0Cu);
    EXPECT_EQ(draw_pixel(3, 2), 0u);
    EXPECT_EQ(saved_pixel(3, 2), 0u);
}

// A span keeps its on-screen part: clipped at either end, or wholly off.
TEST_P(PixelOpsTest, DisplaySpansAreClippedToTheScreen) {
    const uint32_t colours[] = {0x010101, 0x020202, 0x030303, 0x040404, 0x050505, 0x060606};
    // The first span starts two columns left of the screen, so columns 0 to 3 get colours[2] to
    // colours[5]; the second keeps only its first three colours, in columns 7 to 9. Each span that
    // could be seen has a row of its own, so no two overlap. The last one passes n = 3 and must
    // stop there though the array holds six.
    const struct { int x, y, n; } spans[] = {{-2, 1, 6}, {SW - 3, 2, 6}, {-2, 3, 0}, {4, -1, 6}, {4, SH, 6},
                                             {INT_MIN, 4, 6}, {SW, 5, 6}, {-SW - 6, 6, 6}, {2, 0, 3}};
    clear_test_screen(0xAA);
    for (auto s : spans) pixel_ops.put_display_span(s.x, s.y, colours, s.n);
    for (int y = 0; y < SH; y++)
        for (int x = 0; x < SW; x++) {
            // The expected colour is worked out afresh for each pixel: background unless a span
            // covers it. The index x - s.x is computed only after both range checks, so it stays
            // within 0 to n - 1 and never overflows for the span at INT_MIN.
            uint32_t want = 0xAAAAAA;
            for (auto s : spans)
                if (s.y == y && x >= s.x && int64_t(x) < int64_t(s.x) + s.n) want = colours[x - s.x];
            ASSERT_EQ(display_pixel(x, y), want) << x << "," << y;
            ASSERT_EQ(draw_pixel(x, y), 0xAAAAAAu);
        }
    EXPECT_TRUE(spare_bytes_hold(0xAA));
}

// The fourth byte of a 32-bit pixel and the padding after each row keep their
// value through every operation, even where the operations overlap the edges.
TEST_P(PixelOpsTest, FourthByteAndRowPaddingAreNeverWritten) {
    clear_test_screen(0xAA);
    static const uint8_t icon[] = {3, 2, 0, 1, 2, 3, 4, 5};
    pixel_ops.put_pixel(9, 0, 0xFFFFFF);
    pixel_ops.put_display_pixel(9, 7, 0xFFFFFF);
    pixel_ops.fill_rect(-2, -2, 20, 20, 0xFFFFFF);
    // A frame covers columns x to x + w and rows y to y + h, so this one has its left and top
    // sides off screen, its right side in column 9 and its bottom in row 7.
    pixel_ops.frame_rect(-1, -1, SW, SH, 0);
    // Only columns 8 and 9 of the 3 x 2 icon fit, which makes the copy clip right beside the row
    // padding.
    pixel_ops.blit_image(8, 6, icon);
    EXPECT_TRUE(spare_bytes_hold(0xAA));
    EXPECT_EQ(pixel_ops.get_pixel(9, 0), 0u);       // frame's right side over the fill
    // Inside the frame and clear of the icon, so the white of the fill remains.
    EXPECT_EQ(pixel_ops.get_pixel(4, 4), 0xFFFFFFu);
}

// Shared by the fill and frame tests, which read the size differently: a fill covers w columns and
// h rows, a frame one more of each.
struct RectCase {
    const char* name;
    int x, y, w, h;
    std::string picture;
};

TEST_P(PixelOpsTest, FillRectClipsToScreen) {
    // The box at -5 with size 10 ends before column 5, so 5 x 5 pixels remain. In the huge cases x
    // + w or y + h exceeds INT_MAX, and the box must still reach the screen's edge rather than
    // wrap to a negative end.
    const RectCase cases[] = {
        {"inside", 2, 1, 3, 2,
         picture({"..........", "..###.....", "..###.....", "..........", "..........", "..........",
                  "..........", ".........."})},
        {"negative origin", -5, -5, 10, 10,
         picture({"#####.....", "#####.....", "#####.....", "#####.....", "#####.....", "..........",
                  "..........", ".........."})},
        {"past right and bottom", 7, 6, 5, 5,
         picture({"..........", "..........", "..........", "..........", "..........", "..........",
                  ".......###", ".......###"})},
        {"huge width", 3, 2, INT_MAX, 1,
         picture({"..........", "..........", "...#######", "..........", "..........", "..........",
                  "..........", ".........."})},
        {"huge height", 1, 6, 1, INT_MAX,
         picture({"..........", "..........", "..........", "..........", "..........", "..........",
                  ".#........", ".#........"})},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        pixel_ops.fill_rect(c.x, c.y, c.w, c.h, 0x00FF00);
        EXPECT_EQ(draw_picture(), c.picture);
    }
    // The pictures only tell lit from unlit; this checks the colour itself, on a pixel left by the
    // last case.
    EXPECT_EQ(pixel_ops.get_pixel(1, 7), 0x00FF00u);
}

TEST_P(PixelOpsTest, FillRectDrawsNothingWhenEmptyOrOffScreen) {
    // Ends are exclusive: a box at -4 of width 4 stops before column 0, and INT_MIN + INT_MAX
    // gives -1. Nothing is cleared between boxes, since none may leave a mark.
    const int boxes[][4] = {
        {2, 2, 0, 3},   {2, 2, 3, 0},   {2, 5, 3, -2},  {10, 0, 3, 3},  {0, 8, 3, 3},
        {-4, 0, 4, 3},  {0, -4, 3, 4},  {INT_MIN, INT_MIN, INT_MAX, INT_MAX},
    };
    for (auto& b : boxes) {
        SCOPED_TRACE(::testing::Message() << b[0] << ", " << b[1] << ", " << b[2] << ", " << b[3]);
        pixel_ops.fill_rect(b[0], b[1], b[2], b[3], 0xFFFFFF);
        EXPECT_TRUE(lit_pixels().empty());
    }
}

TEST_P(PixelOpsTest, FrameRectDrawsTheClippedOutline) {
    // Size 0 still draws, as one pixel or one row. A side beyond the screen is left out, not moved
    // to the border: the frame at (-3, -3) shows only its right side, in column -3 + 10 = 7, and
    // its bottom in row 7.
    const RectCase cases[] = {
        {"single pixel", 0, 0, 0, 0,
         picture({"#.........", "..........", "..........", "..........", "..........", "..........",
                  "..........", ".........."})},
        {"inside, corners included", 1, 1, 3, 2,
         picture({"..........", ".####.....", ".#..#.....", ".####.....", "..........", "..........",
                  "..........", ".........."})},
        {"left and top off screen", -3, -3, 10, 10,
         picture({".......#..", ".......#..", ".......#..", ".......#..", ".......#..", ".......#..",
                  ".......#..", "########.."})},
        {"right and bottom off screen", 6, 2, 10, 30,
         picture({"..........", "..........", "......####", "......#...", "......#...", "......#...",
                  "......#...", "......#..."})},
        {"one row high", 2, 4, 5, 0,
         picture({"..........", "..........", "..........", "..........", "..######..", "..........",
                  "..........", ".........."})},
    };
    for (const RectCase& c : cases) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        pixel_ops.frame_rect(c.x, c.y, c.w, c.h, 0x0000FF);
        EXPECT_EQ(draw_picture(), c.picture);
    }
}

TEST_P(PixelOpsTest, FrameRectDrawsNothingWhenNegativeOrOffScreen) {
    // Here a negative size is what draws nothing, as 0 is a valid one. The box at -5 of width 4
    // has its right side in column -1, just off screen; at -4 that side would show in column 0.
    const int boxes[][4] = {
        {2, 2, -1, 3}, {2, 2, 3, -1}, {10, 0, 3, 3}, {0, 8, 3, 3}, {-5, 0, 4, 3}, {0, -5, 3, 4},
        {INT_MIN, 0, 10, 10},
    };
    for (auto& b : boxes) {
        SCOPED_TRACE(::testing::Message() << b[0] << ", " << b[1] << ", " << b[2] << ", " << b[3]);
        pixel_ops.frame_rect(b[0], b[1], b[2], b[3], 0xFFFFFF);
        EXPECT_TRUE(lit_pixels().empty());
    }
}

TEST_P(PixelOpsTest, FrameRectIsOnePixelWiderAndHigherThanItsSize) {
    // Replaces the fixture's 10 x 8 screen, too small for a frame that ends at (14, 12). The
    // format stays the same, and TearDown releases this screen.
    use_test_screen(16, 14, GetParam());
    pixel_ops.frame_rect(10, 10, 4, 2, 0xFFFFFF);
    // Built row by row from left to right, because lit_pixels() lists them so and the vectors
    // compare in order.
    std::vector<std::pair<int, int>> expected;
    for (int x = 10; x <= 14; x++) expected.push_back({x, 10});
    expected.push_back({10, 11});
    expected.push_back({14, 11});
    for (int x = 10; x <= 14; x++) expected.push_back({x, 12});
    EXPECT_EQ(lit_pixels(), expected);
}

// Icon: 3 x 2 palette indices; 255 is transparent.
static const uint8_t ICON[] = {3, 2, 215, 255, 5, 30, 180, 255};

TEST_P(PixelOpsTest, BlitImageDrawsPaletteColoursAndSkipsIndex255) {
    // A background that is neither black nor an icon colour, so a skipped pixel can be told from a
    // drawn one.
    clear_test_screen(0x11);
    pixel_ops.blit_image(2, 3, ICON);
    EXPECT_EQ(draw_pixel(2, 3), 0xFFFFFFu);
    EXPECT_EQ(draw_pixel(3, 3), 0x111111u);
    EXPECT_EQ(draw_pixel(4, 3), 0x0000FFu);
    EXPECT_EQ(draw_pixel(2, 4), 0x00FF00u);
    EXPECT_EQ(draw_pixel(3, 4), 0xFF0000u);
    EXPECT_EQ(draw_pixel(4, 4), 0x111111u);
    // Pixels just left, right and below the icon, which a wrong width or height would overwrite.
    EXPECT_EQ(draw_pixel(1, 3), 0x111111u);
    EXPECT_EQ(draw_pixel(5, 3), 0x111111u);
    EXPECT_EQ(draw_pixel(2, 5), 0x111111u);
}

TEST_P(PixelOpsTest, BlitImageClipsAtEveryEdge) {
    static const uint8_t solid[] = {3, 2, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7, 0xD7};   // white
    struct Case { const char* name; int x, y; std::string picture; };
    // At (-2, -1) only the icon's last column and last row are on screen, one pixel at (0, 0); at
    // (8, 7) the first two pixels of its top row are.
    const Case cases[] = {
        {"top left", -2, -1,
         picture({"#.........", "..........", "..........", "..........", "..........", "..........",
                  "..........", ".........."})},
        {"bottom right", 8, 7,
         picture({"..........", "..........", "..........", "..........", "..........", "..........",
                  "..........", "........##"})},
        {"wholly off", 10, 0,
         picture({"..........", "..........", "..........", "..........", "..........", "..........",
                  "..........", ".........."})},
        {"far off", INT_MIN, INT_MAX,
         picture({"..........", "..........", "..........", "..........", "..........", "..........",
                  "..........", ".........."})},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        pixel_ops.blit_image(c.x, c.y, solid);
        EXPECT_EQ(draw_picture(), c.picture);
    }
    // An image of width 0 has no pixel bytes after its header, so none may be read. This call and
    // the null one have no result to compare; they only have to return.
    static const uint8_t empty[] = {0, 5};
    pixel_ops.blit_image(1, 1, empty);
    pixel_ops.blit_image(1, 1, nullptr);
}

// The visible part of a box on the 10 x 8 screen, as half-open screen ranges.
TEST(ClipToScreen, GivesThePartOnTheScreen) {
    reset_all();
    use_test_screen(10, 8, 3);
    struct Case { const char* name; int64_t x, y, w, h; bool seen; ScreenRect part; };
    // The part is x0, y0, x1, y1 with exclusive ends: -3 + 5 = 2 and -1 + 3 = 2 give {0, 0, 2, 2}.
    // The last case has 64-bit sizes, twice INT_MAX, so the box starts at INT_MIN and still ends
    // far beyond the screen.
    const Case cases[] = {
        {"inside",                 2, 3, 4, 2, true, {2, 3, 6, 5}},
        {"negative origin",       -3, -1, 5, 3, true, {0, 0, 2, 2}},
        {"past the far edges",     8, 6, 9, 9, true, {8, 6, 10, 8}},
        {"last column and row",    9, 7, 1, 1, true, {9, 7, 10, 8}},
        {"at the right edge",     10, 0, 5, 5, false, {}},
        {"at the bottom edge",     0, 8, 5, 5, false, {}},
        {"ending at column 0",    -4, 0, 4, 5, false, {}},
        {"zero width",             2, 2, 0, 3, false, {}},
        {"negative height",        2, 2, 3, -1, false, {}},
        {"int extremes",     INT_MIN, INT_MIN, int64_t(INT_MAX) * 2, int64_t(INT_MAX) * 2, true, {0, 0, 10, 8}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting from -1, which no expected part contains, shows a field that was not filled in.
        ScreenRect r{-1, -1, -1, -1};
        ASSERT_EQ(clip_to_screen(c.x, c.y, c.w, c.h, &r), c.seen);
        // For an unseen box only the return value counts; what r holds then is not checked.
        if (!c.seen) continue;
        EXPECT_EQ(r.x0, c.part.x0);
        EXPECT_EQ(r.y0, c.part.y0);
        EXPECT_EQ(r.x1, c.part.x1);
        EXPECT_EQ(r.y1, c.part.y1);
    }
    release_test_screen();
}

TEST(IconPalette, ColourCubeThenGreyRamp) {
    EXPECT_EQ(icon_palette(0), 0x000000u);
    EXPECT_EQ(icon_palette(5), 0x0000FFu);
    EXPECT_EQ(icon_palette(30), 0x00FF00u);
    EXPECT_EQ(icon_palette(180), 0xFF0000u);
    EXPECT_EQ(icon_palette(215), 0xFFFFFFu);
    // Cube indices are 36 * red + 6 * green + blue with levels 0 to 5, each level worth 0x33:
    // levels 1, 2, 3 give 0x33, 0x66, 0x99.
    EXPECT_EQ(icon_palette(1 * 36 + 2 * 6 + 3), 0x336699u);
    EXPECT_EQ(icon_palette(216), 0x000000u);
    // Entry 216 is black, so the ramp is compared from 0 on, and each entry through 255 must be a
    // brighter pure grey than the one before.
    uint32_t prev = 0;
    for (int i = 217; i < 256; i++) {
        uint32_t c = icon_palette(uint8_t(i)), v = c & 0xFF;
        EXPECT_EQ(c, v << 16 | v << 8 | v) << i;
        EXPECT_GT(c, prev) << i;
        prev = c;
    }
}

TEST_P(PixelOpsTest, SelectKeepsTheTableForOtherPixelSizes) {
    const int bpp = GetParam();
    // No table is chosen for 2 bytes per pixel, so the functions in use must stay. The real size
    // is restored before the reads, since draw_pixel() must see the true format.
    screen.bytes_per_pixel = 2;
    select_pixel_ops();
    screen.bytes_per_pixel = bpp;
    pixel_ops.put_pixel(1, 0, 0x445566);   // still the stride of the format chosen before
    EXPECT_EQ(draw_pixel(1, 0), 0x445566u);
    // With a wrong stride the colour would spill into one of these neighbours.
    EXPECT_EQ(draw_pixel(0, 0), 0u);
    EXPECT_EQ(draw_pixel(2, 0), 0u);
}

TEST(RasterReset, EmptiesThePixelTable) {
    reset_all();
    // Setting up the screen fills the table, so the null pointers below come from raster_reset()
    // and not from reset_all().
    use_test_screen(4, 4, 3);
    raster_reset();
    EXPECT_EQ(pixel_ops.put_pixel, nullptr);
    EXPECT_EQ(pixel_ops.put_display_pixel, nullptr);
    release_test_screen();
}
