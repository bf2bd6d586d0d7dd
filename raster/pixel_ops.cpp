// raster/pixel_ops.cpp: the per-format pixel tables (put, get, icons, rectangles) and the icon palette.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>

#include "display/display.h"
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

static bool on_screen(int x, int y) {
    // One unsigned compare drops negatives and the far edge together.
    return unsigned(x) < unsigned(screen.screen_w) && unsigned(y) < unsigned(screen.screen_h);
}

static uint8_t* draw_at(int x, int y, int bpp) {
    return screen.draw_bits + ptrdiff_t(y) * screen.draw_pitch + ptrdiff_t(x) * bpp;
}

template <int BPP>
static void put_pixel_fmt(int x, int y, uint32_t colour) {
    if (on_screen(x, y)) store_bgr(draw_at(x, y, BPP), colour);
}

template <int BPP>
static void put_display_pixel_fmt(int x, int y, uint32_t colour) {
    if (!on_screen(x, y)) return;
    store_bgr(screen.display_bits + ptrdiff_t(y) * screen.display_pitch + ptrdiff_t(x) * BPP, colour);
}

template <int BPP>
static void put_display_span_fmt(int x, int y, const uint32_t* colours, int n) {
    if (unsigned(y) >= unsigned(screen.screen_h) || n <= 0) return;
    const int64_t from = std::max<int64_t>(0, -int64_t(x)), to = std::min<int64_t>(n, int64_t(screen.screen_w) - x);
    if (from >= to) return;
    uint8_t* p = screen.display_bits + ptrdiff_t(y) * screen.display_pitch + ptrdiff_t(int64_t(x) + from) * BPP;
    for (int64_t k = from; k < to; k++, p += BPP) store_bgr(p, colours[k]);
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
    BoxClip c;
    if (!clip_box(x, y, w, h, screen.screen_w, screen.screen_h, &c)) return;
    for (int row = c.row0; row < c.row1; row++) {
        const uint8_t* src = bitmap + 2 + ptrdiff_t(row) * w + c.col0;
        uint8_t* dst = draw_at(x + c.col0, y + row, BPP);
        for (int col = c.col0; col < c.col1; col++, src++, dst += BPP)
            if (*src != ICON_CLEAR) store_bgr(dst, ICON_PALETTE[*src]);
    }
}

// Sizes are widened to 64 bits so that no position plus size can overflow.
template <int BPP>
static void fill_rect_fmt(int x, int y, int w, int h, uint32_t colour) {
    const int64_t W = screen.screen_w, H = screen.screen_h;
    int64_t top = y < 0 ? 0 : y;
    int64_t bottom = int64_t(y) + h < H ? int64_t(y) + h : H;
    if (top >= H || bottom < 0) return;
    int64_t left = x, width = w;
    if (left < 0) {
        width += left;
        left = 0;
    }
    if (left + width < 0 || left >= W || width <= 0) return;
    int64_t n = width < W - left ? width : W - left;
    for (int64_t row = top; row < bottom; row++) {
        uint8_t* p = draw_at(int(left), int(row), BPP);
        for (int64_t i = 0; i < n; i++, p += BPP) store_bgr(p, colour);
    }
}

// The outline of the box from (x, y) to (x+w, y+h), both corners included.
// Corners are written twice, in the same colour.
template <int BPP>
static void frame_rect_fmt(int x, int y, int w, int h, uint32_t colour) {
    const int64_t W = screen.screen_w, H = screen.screen_h;
    const int64_t x1 = int64_t(x) + w, y1 = int64_t(y) + h;
    if (w < 0 || h < 0 || x >= W || y >= H || x1 < 0 || y1 < 0) return;
    const int64_t r0 = y < 0 ? 0 : y, r1 = y1 < H - 1 ? y1 : H - 1;
    const int64_t c0 = x < 0 ? 0 : x, c1 = x1 < W - 1 ? x1 : W - 1;
    const ptrdiff_t pitch = screen.draw_pitch;
    auto column = [&](int64_t col) {
        if (col < 0 || col >= W) return;
        uint8_t* p = draw_at(int(col), int(r0), BPP);
        for (int64_t r = r0; r <= r1; r++, p += pitch) store_bgr(p, colour);
    };
    auto row = [&](int64_t r) {
        if (r < 0 || r >= H) return;
        uint8_t* p = draw_at(int(c0), int(r), BPP);
        for (int64_t c = c0; c <= c1; c++, p += BPP) store_bgr(p, colour);
    };
    column(x);
    column(x1);
    row(y);
    row(y1);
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

void select_pixel_ops() {
    if (screen.bytes_per_pixel == 3) pixel_ops = OPS_24;
    if (screen.bytes_per_pixel == 4) pixel_ops = OPS_32;   // other values keep the old table
    select_line_ops();
}

void raster_reset() {
    pixel_ops = PixelOps{};
    blend_ops = BlendOps{};
    lines_reset();
    blend_reset();
}
