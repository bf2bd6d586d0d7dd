// tests/raster/blend_test.cpp: darkening and lightening pixels, the text modes and
// the whole-glyph copies in both formats.
#include "tests/raster/raster_fixture.h"

// Blend tests run on a 6 x 4 screen, with the blending functions called through the blend_ops
// table. The base SetUp has to come first: it resets the tables and sets up the screen whose
// bytes_per_pixel select_blend_ops() goes by. Called the other way round, the reset would empty
// blend_ops again and the first call would go through a null pointer.
struct Blend : RasterScreen<6, 4> {
    void SetUp() override {
        RasterScreen::SetUp();
        select_blend_ops();
    }
};
INSTANTIATE_TEST_SUITE_P(Formats, Blend, ::testing::Values(3, 4), format_name);

// Negative, so it can't equal any 0xRRGGBB ink; glyph() takes int64_t values to hold both.
constexpr int CLEAR = -1;   // a transparent glyph pixel

// A glyph Image of w x h pixels given as 0xRRGGBB values or CLEAR.
static std::vector<uint8_t> glyph(int w, int h, std::initializer_list<int64_t> pixels) {
    // Width and height take one byte each, so neither may exceed 255.
    std::vector<uint8_t> g = {uint8_t(w), uint8_t(h)};
    for (int64_t p : pixels) {
        uint32_t c = p == CLEAR ? TRANSPARENT_RGB : uint32_t(p);
        // Pixels are stored blue first: 0x804020 becomes the bytes 20 40 80.
        g.insert(g.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    return g;
}

static int64_t grey(int v) { return v << 16 | v << 8 | v; }

// The size repeats the 6 x 4 of the Blend fixture and has to change with it.
static void fill_screen(uint32_t colour) { pixel_ops.fill_rect(0, 0, 6, 4, colour); }

// The draw buffer as text: '#' where a pixel differs from the background.
static std::string changed_picture(uint32_t background) {
    // Each row ends in a newline, as in picture(), so the two strings compare directly. Comparing
    // with the background, not with black, lets pixels darkened to 0 count as changed.
    std::string out;
    for (int y = 0; y < screen.screen_h; y++) {
        for (int x = 0; x < screen.screen_w; x++) out += draw_pixel(x, y) != background ? '#' : '.';
        out += '\n';
    }
    return out;
}

TEST_P(Blend, DarkenAndLightenPixels) {
    struct Case { const char* name; PixelFn BlendOps::*op; uint32_t before, colour, after; };
    // Darkening gives a * b >> 8 per channel, so white by white loses one: 255 * 255 >> 8 = 254.
    // Lightening gives 255 - ((255 - a) * (255 - b) >> 8): black by 0x80 is 255 - (255 * 127 >> 8)
    // = 129, or 0x81. Colour 0 as a whole is an exception and changes nothing in either, though a
    // zero channel of another colour darkens to 0.
    const Case cases[] = {
        {"darken by black does nothing", &BlendOps::darken_pixel, 0x808080, 0, 0x808080},
        {"darken white by white", &BlendOps::darken_pixel, 0xFFFFFF, 0xFFFFFF, 0xFEFEFE},
        {"darken by grey", &BlendOps::darken_pixel, 0x804020, 0x808080, 0x402010},
        {"darken per channel", &BlendOps::darken_pixel, 0xFFFFFF, 0x00FF80, 0x00FE7F},
        {"lighten by black does nothing", &BlendOps::lighten_pixel, 0x123456, 0, 0x123456},
        {"lighten by white", &BlendOps::lighten_pixel, 0x123456, 0xFFFFFF, 0xFFFFFF},
        {"lighten black by grey", &BlendOps::lighten_pixel, 0x000000, 0x808080, 0x818181},
        // A zero channel of a non-zero colour still lightens by one (255 - (255 * 255 >> 8)).
        {"lighten per channel", &BlendOps::lighten_pixel, 0x000000, 0xFF0080, 0xFF0181},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        pixel_ops.put_pixel(2, 1, c.before);
        (blend_ops.*c.op)(2, 1, c.colour);
        EXPECT_EQ(draw_pixel(2, 1), c.after);
    }
}

TEST_P(Blend, BlendedPixelsOffScreenAreIgnored) {
    clear_test_screen(0xAA);
    const int points[][2] = {{-1, 0}, {SW, 0}, {0, -1}, {0, SH}};
    for (auto& p : points) {
        // Both colours would alter a 0xAA byte if a write got through: darkening by 1 gives 0xAA *
        // 1 >> 8 = 0, lightening by white gives 0xFF.
        blend_ops.darken_pixel(p[0], p[1], 0x010101);
        blend_ops.lighten_pixel(p[0], p[1], 0xFFFFFF);
    }
    for (int y = 0; y < SH; y++)
        for (int x = 0; x < SW; x++) ASSERT_EQ(draw_pixel(x, y), 0xAAAAAAu);
    EXPECT_TRUE(spare_bytes_hold(0xAA));
}

TEST_P(Blend, TextPlotFollowsTheMode) {
    struct Case { int mode; uint32_t after; };
    const Case cases[] = {
        {TEXT_TINT, 0x404040},      // painted
        {TEXT_DARKEN, 0x202020},    // 0x80 * 0x40 >> 8
        {TEXT_LIGHTEN, 0xA1A1A1},   // 255 - (127 * 191 >> 8)
        {TEXT_MIX, 0x404040},       // painted
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // Refilled for each mode, since the plot before has changed pixel (3, 2) and the blends
        // depend on what is there.
        fill_screen(0x808080);
        set_text_mode(c.mode);
        EXPECT_EQ(blend_ops.text_mode, c.mode);
        blend_ops.text_plot(3, 2, 0x404040);
        EXPECT_EQ(draw_pixel(3, 2), c.after);
    }
}

// Each copy over a 2x1 glyph whose second pixel is transparent, drawn at (1, 1).
TEST_P(Blend, GlyphCopiesOfEachMode) {
    struct Case { const char* name; int mode; uint32_t background, colour; int64_t ink; uint32_t after; };
    // Tint paints colour * ink >> 8 whatever the background: 255 * 253 >> 8 = 252, or 0xFC.
    // Lightening by black still adds one here, unlike lighten_pixel with colour 0. Full ink in
    // darken mode is exact: white leaves 0x80 alone and grey turns white into 0x80, where
    // darken_pixel would give 0x7F. The half-ink mixes fit weights of 129 and 127 out of 256: 255
    // * 129 >> 8 = 0x80 and 255 * 127 >> 8 = 0x7E.
    const Case cases[] = {
        {"tint by grey 253", TEXT_TINT, 0x445566, 0xFF0000, grey(253), 0xFC0000},
        {"tint keeps channel order", TEXT_TINT, 0, 0xFFFFFF, 0x804020, 0x7F3F1F},
        {"lighten by black over black", TEXT_LIGHTEN, 0, 0, grey(200), 0x010101},
        {"lighten by white", TEXT_LIGHTEN, 0, 0xFFFFFF, grey(255), 0xFFFFFF},
        {"lighten by grey over grey", TEXT_LIGHTEN, 0x808080, 0x808080, grey(255), 0xC0C0C0},
        {"darken, full ink of black", TEXT_DARKEN, 0x808080, 0, grey(255), 0x000000},
        {"darken, full ink of grey", TEXT_DARKEN, 0xFFFFFF, 0x808080, grey(255), 0x808080},
        {"darken, no ink", TEXT_DARKEN, 0x808080, 0, grey(0), 0x808080},
        {"darken, full ink of white", TEXT_DARKEN, 0x808080, 0xFFFFFF, grey(255), 0x808080},
        {"mix, full ink", TEXT_MIX, 0x445566, 0x20C0FF, grey(255), 0x20C0FF},
        {"mix, no ink", TEXT_MIX, 0x445566, 0x20C0FF, grey(0), 0x445566},
        {"mix, half white over black", TEXT_MIX, 0, 0xFFFFFF, grey(128), 0x808080},
        {"mix, half black over white", TEXT_MIX, 0xFFFFFF, 0, grey(128), 0x7E7E7E},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fill_screen(c.background);
        set_text_mode(c.mode);
        const std::vector<uint8_t> g = glyph(2, 1, {c.ink, CLEAR});
        blend_ops.text_blit(1, 1, g.data(), c.colour);
        EXPECT_EQ(draw_pixel(1, 1), c.after);
        EXPECT_EQ(draw_pixel(2, 1), c.background);   // transparent
        EXPECT_EQ(draw_pixel(0, 1), c.background);
        EXPECT_EQ(draw_pixel(1, 0), c.background);
    }
}

// A glyph touching both the right and the bottom edge is drawn in place. Moving
// a row that starts at or beyond column W - w of the last screen row up by
// H - 1 rows would put the glyph's last row on row 0:
//     in place   moved up
//     ......     ...#.#
//     ......     ......
//     ...###     ...###
//     ...#.#     ......
// Glyphs reaching past an edge keep only their on-screen part; the bytes
// around the screen are never written.
TEST_P(Blend, GlyphsAreDrawnInPlaceAndClippedAtTheEdges) {
    const std::vector<uint8_t> g = glyph(3, 2, {grey(255), grey(255), grey(255),
                                                grey(255), CLEAR, grey(255)});
    struct Case { const char* name; int x, y; std::string picture; };
    // At (-1, -1) only the glyph's second row, columns 1 and 2, is on screen: the hole lands on
    // (0, 0) and ink on (1, 0). At (4, 3) the first two pixels of its top row remain.
    const Case cases[] = {
        {"touching right and bottom", 3, 2, picture({"......", "......", "...###", "...#.#"})},
        {"top left", 0, 0, picture({"###...", "#.#...", "......", "......"})},
        {"over the left and top", -1, -1, picture({".#....", "......", "......", "......"})},
        {"over the right and bottom", 4, 3, picture({"......", "......", "......", "....##"})},
        {"wholly off", 6, 0, picture({"......", "......", "......", "......"})},
    };
    for (int mode = TEXT_TINT; mode <= TEXT_MIX; mode++) {
        set_text_mode(mode);
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << ", mode " << mode);
            // The order matters: clearing gives every byte 0xAA, padding included, then the fill
            // replaces only the pixels. Cleared last, the background would be lost.
            clear_test_screen(0xAA);
            fill_screen(0x808080);
            // Each mode needs a colour that visibly changes 0x808080 under full ink. White does so
            // for tint, lighten and mix but leaves the pixel as it was when darkening, so that
            // mode gets black.
            blend_ops.text_blit(c.x, c.y, g.data(), mode == TEXT_DARKEN ? 0 : 0xFFFFFF);
            EXPECT_EQ(changed_picture(0x808080), c.picture);
            EXPECT_TRUE(spare_bytes_hold(0xAA));
        }
    }
}

TEST_P(Blend, ModeOutsideTheTableIsOnlyRecorded) {
    set_text_mode(TEXT_TINT);
    // A copy of the whole table, taken once mode 0 is applied, to compare the function pointers
    // with later.
    const BlendOps before = blend_ops;
    set_text_mode(7);
    EXPECT_EQ(blend_ops.text_mode, 7);
    EXPECT_EQ(blend_ops.text_plot, before.text_plot);
    EXPECT_EQ(blend_ops.text_blit, before.text_blit);
    // Selecting again applies the recorded mode 7, which must leave the functions alone just as
    // set_text_mode() did.
    select_blend_ops();
    EXPECT_EQ(blend_ops.text_mode, 7);
    EXPECT_EQ(blend_ops.text_plot, before.text_plot);
    EXPECT_EQ(blend_ops.text_blit, before.text_blit);
    blend_ops.text_plot(0, 0, 0x123456);   // still the painting plot of mode 0
    // The exact colour proves painting: lightening black by 0x123456 would give 0x133557, and
    // darkening would leave 0.
    EXPECT_EQ(draw_pixel(0, 0), 0x123456u);
}

TEST_P(Blend, SelectKeepsTheBlendsForOtherPixelSizes) {
    const int bpp = GetParam();
    // Only the field changes, not the buffers. It is put back before drawing because lit_pixels()
    // reads the screen with it.
    screen.bytes_per_pixel = 2;
    select_blend_ops();
    screen.bytes_per_pixel = bpp;
    blend_ops.lighten_pixel(1, 0, 0xFFFFFF);
    const std::vector<uint8_t> g = glyph(1, 1, {grey(255)});
    blend_ops.text_blit(1, 1, g.data(), 0xFFFFFF);   // mode 2: lighten copy
    EXPECT_EQ(lit_pixels(), (std::vector<std::pair<int, int>>{{1, 0}, {1, 1}}));
}

TEST(BlendState, StartsEmptyInLightenModeAndResetsSo) {
    reset_all();
    EXPECT_EQ(blend_ops.darken_pixel, nullptr);
    EXPECT_EQ(blend_ops.lighten_pixel, nullptr);
    EXPECT_EQ(blend_ops.text_plot, nullptr);
    EXPECT_EQ(blend_ops.text_blit, nullptr);
    EXPECT_EQ(blend_ops.text_mode, TEXT_LIGHTEN);

    use_test_screen(4, 4, 4);
    select_blend_ops();   // applies mode 2
    // In lighten mode the plot is the very function in lighten_pixel, not a separate one.
    EXPECT_EQ(blend_ops.text_plot, blend_ops.lighten_pixel);
    ASSERT_NE(blend_ops.text_blit, nullptr);
    // Moves away from the default, so that finding TEXT_LIGHTEN below shows the reset restored it.
    set_text_mode(TEXT_DARKEN);
    raster_reset();
    EXPECT_EQ(blend_ops.text_mode, TEXT_LIGHTEN);
    EXPECT_EQ(blend_ops.lighten_pixel, nullptr);
    EXPECT_EQ(blend_ops.text_blit, nullptr);
    select_blend_ops();   // the format is chosen afresh after a reset
    EXPECT_NE(blend_ops.text_blit, nullptr);
    // A plain TEST has no fixture TearDown, so it releases the screen itself.
    release_test_screen();
}
