// raster/pixel_ops.cpp: the per-format pixel tables (put, get, icons, rectangles), the icon
// palette, and the display's format hook that chooses the tables anew.
#include <array>
#include <cstddef>
#include <cstdint>

#include "display/screen.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

PixelOps pixel_ops;
BlendOps blend_ops;

// Icon palette: a 6x6x6 colour cube in 0..215, then a grey ramp from black to white
// in 216..255 (255 itself is the transparent index and never drawn).
static constexpr std::array<uint32_t, 256> make_icon_palette() {
    std::array<uint32_t, 256> pal{};
    for (int i = 0; i < 216; i++) {
        uint32_t r = uint32_t(i / 36) * 51, g = uint32_t(i / 6 % 6) * 51, b = uint32_t(i % 6) * 51;
        pal[i] = r << 16 | g << 8 | b;
    }
    for (int i = 216; i < 256; i++) {
        uint32_t v = uint32_t(i - 216) * 255 / 39;
        pal[i] = v << 16 | v << 8 | v;
    }
    return pal;
}
static constexpr std::array<uint32_t, 256> ICON_PALETTE = make_icon_palette();
constexpr uint8_t ICON_CLEAR = 255;

uint32_t icon_palette(uint8_t index) { return ICON_PALETTE[index]; }

static uint8_t* display_at(int x, int y, int bpp) {
    return screen.display_bits + ptrdiff_t(y) * screen.display_pitch + ptrdiff_t(x) * bpp;
}

template <int BPP>
static void put_display_pixel_fmt(int x, int y, uint32_t colour) {
    if (on_screen(x, y)) store_bgr(display_at(x, y, BPP), colour);
}

template <int BPP>
static void put_display_span_fmt(int x, int y, const uint32_t* colours, int n) {
    ScreenRect r;
    if (!clip_to_screen(x, y, n, 1, &r)) return;
    uint8_t* p = display_at(r.x0, y, BPP);
    const uint32_t* c = colours + (int64_t(r.x0) - x);
    for (int col = r.x0; col < r.x1; col++, p += BPP) store_bgr(p, *c++);
}

template <int BPP>
static uint32_t get_pixel_fmt(int x, int y) {
    if (!on_screen(x, y)) return 0;
    const uint8_t* p = draw_at(x, y, BPP);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

template <int BPP>
static void blit_image_fmt(int x, int y, const uint8_t* bitmap) {
    if (!bitmap) return;
    int w = bitmap[0], h = bitmap[1];
    ScreenRect r;
    if (!clip_to_screen(x, y, w, h, &r)) return;
    for (int row = r.y0; row < r.y1; row++) {
        const uint8_t* src = bitmap + 2 + ptrdiff_t(row - y) * w + (r.x0 - x);
        uint8_t* dst = draw_at(r.x0, row, BPP);
        for (int col = r.x0; col < r.x1; col++, src++, dst += BPP)
            if (*src != ICON_CLEAR) store_bgr(dst, ICON_PALETTE[*src]);
    }
}

template <int BPP>
static void fill_rect_fmt(int x, int y, int w, int h, uint32_t colour) {
    ScreenRect r;
    if (!clip_to_screen(x, y, w, h, &r)) return;
    for (int row = r.y0; row < r.y1; row++) {
        uint8_t* p = draw_at(r.x0, row, BPP);
        for (int col = r.x0; col < r.x1; col++, p += BPP) store_bgr(p, colour);
    }
}

// The outline of the box from (x, y) to (x+w, y+h), both corners included: the
// parts of its two columns and two rows that lie inside the clipped box.
// Corners are written twice, in the same colour.
template <int BPP>
static void frame_rect_fmt(int x, int y, int w, int h, uint32_t colour) {
    ScreenRect r;
    if (w < 0 || h < 0 || !clip_to_screen(x, y, int64_t(w) + 1, int64_t(h) + 1, &r)) return;
    const ptrdiff_t pitch = screen.draw_pitch;
    auto column = [&](int64_t col) {
        if (col < r.x0 || col >= r.x1) return;
        uint8_t* p = draw_at(int(col), r.y0, BPP);
        for (int row = r.y0; row < r.y1; row++, p += pitch) store_bgr(p, colour);
    };
    auto row = [&](int64_t line) {
        if (line < r.y0 || line >= r.y1) return;
        uint8_t* p = draw_at(r.x0, int(line), BPP);
        for (int col = r.x0; col < r.x1; col++, p += BPP) store_bgr(p, colour);
    };
    column(x);
    column(int64_t(x) + w);
    row(y);
    row(int64_t(y) + h);
}

// ---- Scaled: every pixel drawn is a block of frame pixels ----------------------
// The same slots at raster_scale.s; positions and clipping are in drawn pixels,
// the display's slots stay the frame's own (a plot never draws scaled).

template <int BPP>
static void fill_frame(const ScreenRect& r, uint32_t colour) {
    for (int row = r.y0; row < r.y1; row++) {
        uint8_t* p = draw_at(r.x0, row, BPP);
        for (int col = r.x0; col < r.x1; col++, p += BPP) store_bgr(p, colour);
    }
}

template <int BPP>
static void put_pixel_scaled(int x, int y, uint32_t colour) {
    if (on_screen(x, y)) fill_frame<BPP>(frame_block(x, y, x + 1, y + 1), colour);
}

// A block is one colour wherever it was drawn scaled; its first frame pixel
// stands for it.
template <int BPP>
static uint32_t get_pixel_scaled(int x, int y) {
    if (!on_screen(x, y)) return 0;
    const uint8_t* p = draw_at(x * raster_scale.s, y * raster_scale.s, BPP);
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16;
}

template <int BPP>
static void blit_image_scaled(int x, int y, const uint8_t* bitmap) {
    if (!bitmap) return;
    int w = bitmap[0], h = bitmap[1];
    ScreenRect r;
    if (!clip_to_screen(x, y, w, h, &r)) return;
    for (int row = r.y0; row < r.y1; row++) {
        const uint8_t* src = bitmap + 2 + ptrdiff_t(row - y) * w + (r.x0 - x);
        for (int col = r.x0; col < r.x1; col++, src++)
            if (*src != ICON_CLEAR) fill_frame<BPP>(frame_block(col, row, col + 1, row + 1), ICON_PALETTE[*src]);
    }
}

template <int BPP>
static void fill_rect_scaled(int x, int y, int w, int h, uint32_t colour) {
    ScreenRect r;
    if (clip_to_screen(x, y, w, h, &r)) fill_frame<BPP>(frame_block(r.x0, r.y0, r.x1, r.y1), colour);
}

template <int BPP>
static void frame_rect_scaled(int x, int y, int w, int h, uint32_t colour) {
    ScreenRect r;
    if (w < 0 || h < 0 || !clip_to_screen(x, y, int64_t(w) + 1, int64_t(h) + 1, &r)) return;
    auto column = [&](int64_t col) {
        if (col >= r.x0 && col < r.x1) fill_frame<BPP>(frame_block(int(col), r.y0, int(col) + 1, r.y1), colour);
    };
    auto row = [&](int64_t line) {
        if (line >= r.y0 && line < r.y1) fill_frame<BPP>(frame_block(r.x0, int(line), r.x1, int(line) + 1), colour);
    };
    column(x);
    column(int64_t(x) + w);
    row(y);
    row(int64_t(y) + h);
}

static constexpr PixelOps OPS_24 = {
    .put_pixel = put_pixel_fmt<3>,
    .get_pixel = get_pixel_fmt<3>,
    .blit_image = blit_image_fmt<3>,
    .fill_rect = fill_rect_fmt<3>,
    .frame_rect = frame_rect_fmt<3>,
    .put_display_pixel = put_display_pixel_fmt<3>,
    .put_display_span = put_display_span_fmt<3>,
};
static constexpr PixelOps OPS_32 = {
    .put_pixel = put_pixel_fmt<4>,
    .get_pixel = get_pixel_fmt<4>,
    .blit_image = blit_image_fmt<4>,
    .fill_rect = fill_rect_fmt<4>,
    .frame_rect = frame_rect_fmt<4>,
    .put_display_pixel = put_display_pixel_fmt<4>,
    .put_display_span = put_display_span_fmt<4>,
};

static constexpr PixelOps OPS_24_SCALED = {
    .put_pixel = put_pixel_scaled<3>,
    .get_pixel = get_pixel_scaled<3>,
    .blit_image = blit_image_scaled<3>,
    .fill_rect = fill_rect_scaled<3>,
    .frame_rect = frame_rect_scaled<3>,
    .put_display_pixel = put_display_pixel_fmt<3>,
    .put_display_span = put_display_span_fmt<3>,
};
static constexpr PixelOps OPS_32_SCALED = {
    .put_pixel = put_pixel_scaled<4>,
    .get_pixel = get_pixel_scaled<4>,
    .blit_image = blit_image_scaled<4>,
    .fill_rect = fill_rect_scaled<4>,
    .frame_rect = frame_rect_scaled<4>,
    .put_display_pixel = put_display_pixel_fmt<4>,
    .put_display_span = put_display_span_fmt<4>,
};

void select_pixel_ops() {
    const bool scaled = raster_scale.s > 1;
    if (screen.bytes_per_pixel == 3) pixel_ops = scaled ? OPS_24_SCALED : OPS_24;
    if (screen.bytes_per_pixel == 4) pixel_ops = scaled ? OPS_32_SCALED : OPS_32;   // other values keep the old table
    select_line_ops();
}

// Called by the display whenever it sets screen.bytes_per_pixel.
static void follow_screen_format(bool changed) {
    select_pixel_ops();
    if (changed) select_blend_ops();
}

void raster_attach() { screen_set_format_hook(follow_screen_format); }

void raster_reset() {
    if (raster_scale.s > 1) {   // the screen's own size again
        screen.screen_w = raster_scale.frame_w;
        screen.screen_h = raster_scale.frame_h;
    }
    raster_scale = {};
    pixel_ops = PixelOps{};
    blend_ops = BlendOps{};
    lines_reset();
    blend_reset();
}
