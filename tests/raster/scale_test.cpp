// tests/raster/scale_test.cpp: drawing at an integer scale: everything drawn
// scaled is the unscaled drawing enlarged, blends keep the frame's resolution,
// the last blocks are cut at the frame's edge, and the end restores it all.
#include "tests/raster/raster_fixture.h"

struct Scale : ::testing::TestWithParam<int> {   // param: bytes per pixel
    void SetUp() override { reset_all(); }
    void TearDown() override { release_test_screen(); }
    // A screen of w x h with the blends chosen, as after a font load.
    static void start(int w, int h) {
        use_test_screen(w, h, GetParam());
        select_blend_ops();
    }
};
INSTANTIATE_TEST_SUITE_P(Formats, Scale, ::testing::Values(3, 4), format_name);

constexpr int LW = 23, LH = 15;   // the drawn screen
constexpr int64_t CLEAR = -1;

static std::vector<uint8_t> glyph(int w, int h, std::initializer_list<int64_t> pixels) {
    std::vector<uint8_t> g = {uint8_t(w), uint8_t(h)};
    for (int64_t p : pixels) {
        uint32_t c = p == CLEAR ? TRANSPARENT_RGB : uint32_t(p);
        g.insert(g.end(), {uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)});
    }
    return g;
}

// A background of many colours, one per drawn pixel.
static uint32_t background(int x, int y) { return uint32_t((x * 37 + y * 101) * 0x010203 + 0x204060) & 0xFFFFFF; }

// Every drawing call there is, some crossing the screen's edges: pixels, boxes,
// outlines, an icon, painted and lightened lines of every slope, blended
// pixels, and glyphs in each text mode, copied whole and plotted pixel by
// pixel where they cross an edge.
static void draw_scene() {
    pixel_ops.put_pixel(1, 1, 0xFF0000);
    pixel_ops.put_pixel(LW - 1, LH - 1, 0x00FF00);
    pixel_ops.put_pixel(LW, 0, 0xFFFFFF);      // off the screen
    pixel_ops.put_pixel(3, 2, pixel_ops.get_pixel(5, 5) ^ 0xFFFFFF);
    pixel_ops.fill_rect(2, 3, 4, 3, 0x123456);
    pixel_ops.fill_rect(-2, LH - 2, 5, 9, 0x654321);
    pixel_ops.frame_rect(7, 1, 6, 4, 0xABCDEF);
    pixel_ops.frame_rect(LW - 3, -2, 9, 5, 0x00FFFF);
    const uint8_t icon[] = {3, 2, 0, 255, 100, 215, 7, 255};
    pixel_ops.blit_image(14, 6, icon);
    pixel_ops.blit_image(LW - 2, 8, icon);
    draw_line(0.5f, 7.2f, 12.7f, 9.9f, 0xFF00FF);
    draw_line(4.3f, 14.6f, 6.1f, 6.4f, 0xFFFF00);
    draw_line(-5.0f, 2.0f, 40.0f, 12.5f, 0x80FF80);
    draw_line(9.0f, 9.0f, 9.0f, 9.0f, 0x0000FF);
    draw_lighten_line(15.5f, 1.5f, 21.0f, 13.0f, 0x404040);
    draw_lighten_line(1.0f, 12.0f, 11.0f, 11.0f, 0x808000);
    for (int i = 0; i < 6; i++) {
        blend_ops.darken_pixel(16 + i, 2, 0x808080);
        blend_ops.lighten_pixel(16 + i, 3, 0x303030);
    }
    const std::vector<uint8_t> g = glyph(3, 2, {0xFFFFFF, 0x804020, CLEAR, 0x202020, 0xC0C0C0, 0x808080});
    for (int mode = TEXT_TINT; mode <= TEXT_MIX; mode++) {
        set_text_mode(mode);
        blend_ops.text_blit(2 + 4 * mode, 12, g.data(), 0xC08040);
        blend_ops.text_plot(18, 10 + mode, 0x6080A0);
    }
    blend_ops.text_blit(LW - 2, LH - 1, g.data(), 0xFFFFFF);   // cut at both edges
}

static void fill_background(int scale) {
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++)
            pixel_ops.put_pixel(x, y, background(x / scale, y / scale));
}

TEST_P(Scale, ScaledDrawingIsTheUnscaledOneEnlarged) {
    start(LW, LH);
    fill_background(1);
    set_text_mode(TEXT_LIGHTEN);
    draw_scene();
    std::vector<uint32_t> want;
    for (int y = 0; y < LH; y++)
        for (int x = 0; x < LW; x++) want.push_back(draw_pixel(x, y));

    for (int s : {2, 3}) {
        SCOPED_TRACE(s);
        start(LW * s, LH * s);
        fill_background(s);
        set_text_mode(TEXT_LIGHTEN);
        ASSERT_TRUE(raster_scale_begin(s));
        EXPECT_EQ(screen.screen_w, LW);
        EXPECT_EQ(screen.screen_h, LH);
        EXPECT_EQ(raster_scale_now(), s);
        EXPECT_FALSE(raster_scale_begin(2));   // no section inside a section
        draw_scene();
        raster_scale_end();
        ASSERT_EQ(screen.screen_w, LW * s);
        ASSERT_EQ(screen.screen_h, LH * s);
        int wrong = 0;
        for (int y = 0; y < LH * s; y++)
            for (int x = 0; x < LW * s; x++) wrong += draw_pixel(x, y) != want[(y / s) * LW + x / s];
        EXPECT_EQ(wrong, 0);
    }
}

// Under a darkening look the picture keeps every frame pixel: each is
// darkened on its own, not the block painted with its first pixel's result.
TEST_P(Scale, BlendsWorkOnEveryFramePixelOfTheirBlock) {
    start(8, 6);
    for (int y = 0; y < 6; y++)
        for (int x = 0; x < 8; x++) pixel_ops.put_pixel(x, y, (x + y) % 2 ? 0xFFFFFF : 0x808080);
    raster_scale_begin(2);
    blend_ops.darken_pixel(1, 1, 0x808080);
    set_text_mode(TEXT_LIGHTEN);
    const std::vector<uint8_t> g = glyph(1, 1, {0xFFFFFF});
    blend_ops.text_blit(2, 1, g.data(), 0x404040);
    raster_scale_end();
    for (int y = 2; y < 4; y++) {
        for (int x = 2; x < 4; x++) EXPECT_EQ(draw_pixel(x, y), (x + y) % 2 ? 0x7F7F7Fu : 0x404040u) << x << "," << y;
        // lighten_channel(d, 255, 0x40): 255 - ((255 - 0x3F) * (255 - d) >> 8)
        for (int x = 4; x < 6; x++) EXPECT_EQ(draw_pixel(x, y), (x + y) % 2 ? 0xFFFFFFu : 0xA0A0A0u) << x << "," << y;
    }
}

// A frame of 2W - 1 by 2H - 1 at scale 2 reads as W x H: its last blocks are
// half outside and cut there, so filling the whole screen fills the frame and
// no byte past it. After the section one pixel is one pixel again.
TEST_P(Scale, LastBlocksAreCutAtTheFrameAndTheEndRestoresIt) {
    start(9, 7);
    clear_test_screen(0xAA);
    ASSERT_TRUE(raster_scale_begin(2));
    EXPECT_EQ(screen.screen_w, 5);
    EXPECT_EQ(screen.screen_h, 4);
    pixel_ops.fill_rect(0, 0, 5, 4, 0x112233);
    pixel_ops.put_pixel(4, 3, 0x445566);
    raster_scale_end();
    for (int y = 0; y < 7; y++)
        for (int x = 0; x < 9; x++) ASSERT_EQ(draw_pixel(x, y), x == 8 && y == 6 ? 0x445566u : 0x112233u);
    EXPECT_TRUE(spare_bytes_hold(0xAA));
    pixel_ops.put_pixel(0, 0, 0);
    EXPECT_EQ(draw_pixel(1, 0), 0x112233u);
    EXPECT_EQ(draw_pixel(0, 1), 0x112233u);
    EXPECT_EQ(raster_scale_now(), 1);
    EXPECT_FALSE(raster_scale_begin(1));
}
