// raster/blend.cpp: darkening and lightening pixels, the whole-glyph copies of
// the four text modes, and the text mode itself.
#include <cstddef>

#include "display/screen.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

// Blue, green, red of a colour. Red is colour >> 16 unmasked: colours are
// expected to be 24-bit values.
struct Channels {
    int c[3];
};
static Channels channels(uint32_t colour) {
    return {{int(colour & 0xFF), int((colour >> 8) & 0xFF), int(colour >> 16)}};
}

static void darken_bytes(uint8_t* p, const Channels& ch) {
    for (int k = 0; k < 3; k++) p[k] = uint8_t((p[k] * ch.c[k]) >> 8);
}

static void lighten_bytes(uint8_t* p, const Channels& ch) {
    for (int k = 0; k < 3; k++) p[k] = uint8_t(255 - (((255 - p[k]) * (255 - ch.c[k])) >> 8));
}

using BytesFn = void (*)(uint8_t* p, const Channels& ch);

// Black would otherwise wipe the pixel (darkening) or still change it (lightening).
template <int BPP, BytesFn OP>
static void blend_pixel_fmt(int x, int y, uint32_t colour) {
    if (colour == 0) return;
    if (!on_screen(x, y)) return;
    OP(draw_at(x, y, BPP), channels(colour));
}

// Scaled, each frame pixel of the block is blended on its own, so a picture
// seen through a blended look keeps its full resolution.
template <int BPP, BytesFn OP>
static void blend_pixel_scaled(int x, int y, uint32_t colour) {
    if (colour == 0) return;
    if (!on_screen(x, y)) return;
    const Channels ch = channels(colour);
    const ScreenRect b = frame_block(x, y, x + 1, y + 1);
    for (int row = b.y0; row < b.y1; row++) {
        uint8_t* p = draw_at(b.x0, row, BPP);
        for (int col = b.x0; col < b.x1; col++, p += BPP) OP(p, ch);
    }
}

// Per-channel rules of the glyph copies: d = draw-buffer byte, g = glyph byte,
// c = colour channel, each 0..255.
static uint8_t tint_channel(int d, int g, int c) {
    (void)d;
    return uint8_t((c * g) >> 8);
}

static uint8_t lighten_channel(int d, int g, int c) {
    return uint8_t(255 - (((255 - ((c * g) >> 8)) * (255 - d)) >> 8));
}

// The glyph byte is the coverage v of its own channel. Scaling 0..255 to
// 0..256 keeps both ends exact: v = 0 leaves the pixel alone, v = 255 gives the
// full effect.
static int unit(int b) { return b + (b >> 7); }

// d * (1 - v * (1 - c)): multiplies by a colour that runs from white to c.
static uint8_t darken_channel(int d, int g, int c) {
    int factor = 256 - ((unit(g) * (256 - unit(c & 0xFF))) >> 8);
    return uint8_t((d * factor) >> 8);
}

// 1 - (1 - c * v) * (1 - d * (1 - v)): the screen of the inked colour and the
// uncovered part of the pixel. The + 255 makes the screen exact at v = 0 and 1.
static uint8_t mix_channel(int d, int g, int c) {
    int v = unit(g);
    int ink = ((c & 0xFF) * v) >> 8, rest = (d * (256 - v)) >> 8;
    return uint8_t(255 - (((255 - ink) * (255 - rest) + 255) >> 8));
}

using ChannelFn = uint8_t (*)(int d, int g, int c);

// Copies a glyph Image (w, h, then 3-byte blue, green, red pixels) into the draw
// buffer at (x, y), row by row, skipping transparent pixels. Glyphs from text
// drawing lie wholly on the screen; any part that does not is left out.
template <int BPP, ChannelFn MIX>
static void glyph_copy_fmt(int x, int y, const uint8_t* glyph, uint32_t colour) {
    if (!glyph) return;
    const int w = glyph[0], h = glyph[1];
    ScreenRect r;
    if (!clip_to_screen(x, y, w, h, &r)) return;
    const Channels ch = channels(colour);
    for (int row = r.y0; row < r.y1; row++) {
        const uint8_t* g = glyph + 2 + (ptrdiff_t(row - y) * w + (r.x0 - x)) * 3;
        uint8_t* d = draw_at(r.x0, row, BPP);
        for (int col = r.x0; col < r.x1; col++, g += 3, d += BPP) {
            if (g[0] == 0x56 && g[1] == 0x34 && g[2] == 0x12) continue;   // TRANSPARENT_RGB
            d[0] = MIX(d[0], g[0], ch.c[0]);
            d[1] = MIX(d[1], g[1], ch.c[1]);
            d[2] = MIX(d[2], g[2], ch.c[2]);
        }
    }
}

// Scaled: each glyph pixel covers its block, every frame pixel of which is
// mixed with the glyph on its own.
template <int BPP, ChannelFn MIX>
static void glyph_copy_scaled(int x, int y, const uint8_t* glyph, uint32_t colour) {
    if (!glyph) return;
    const int w = glyph[0], h = glyph[1];
    ScreenRect r;
    if (!clip_to_screen(x, y, w, h, &r)) return;
    const Channels ch = channels(colour);
    for (int row = r.y0; row < r.y1; row++) {
        const uint8_t* g = glyph + 2 + (ptrdiff_t(row - y) * w + (r.x0 - x)) * 3;
        for (int col = r.x0; col < r.x1; col++, g += 3) {
            if (g[0] == 0x56 && g[1] == 0x34 && g[2] == 0x12) continue;   // TRANSPARENT_RGB
            const ScreenRect b = frame_block(col, row, col + 1, row + 1);
            for (int fy = b.y0; fy < b.y1; fy++) {
                uint8_t* d = draw_at(b.x0, fy, BPP);
                for (int fx = b.x0; fx < b.x1; fx++, d += BPP) {
                    d[0] = MIX(d[0], g[0], ch.c[0]);
                    d[1] = MIX(d[1], g[1], ch.c[1]);
                    d[2] = MIX(d[2], g[2], ch.c[2]);
                }
            }
        }
    }
}

// One constant table per pixel format; copies are indexed by text mode.
struct BlendFormat {
    PixelFn darken_pixel;
    PixelFn lighten_pixel;
    GlyphFn copies[4];
};

template <int BPP>
static constexpr BlendFormat blend_format() {
    return {
        .darken_pixel = blend_pixel_fmt<BPP, darken_bytes>,
        .lighten_pixel = blend_pixel_fmt<BPP, lighten_bytes>,
        .copies = {glyph_copy_fmt<BPP, tint_channel>, glyph_copy_fmt<BPP, darken_channel>,
                   glyph_copy_fmt<BPP, lighten_channel>, glyph_copy_fmt<BPP, mix_channel>},
    };
}
template <int BPP>
static constexpr BlendFormat blend_format_scaled() {
    return {
        .darken_pixel = blend_pixel_scaled<BPP, darken_bytes>,
        .lighten_pixel = blend_pixel_scaled<BPP, lighten_bytes>,
        .copies = {glyph_copy_scaled<BPP, tint_channel>, glyph_copy_scaled<BPP, darken_channel>,
                   glyph_copy_scaled<BPP, lighten_channel>, glyph_copy_scaled<BPP, mix_channel>},
    };
}
static constexpr BlendFormat BLEND_24 = blend_format<3>();
static constexpr BlendFormat BLEND_32 = blend_format<4>();
static constexpr BlendFormat BLEND_24_SCALED = blend_format_scaled<3>();
static constexpr BlendFormat BLEND_32_SCALED = blend_format_scaled<4>();

static struct {
    const BlendFormat* format = nullptr;   // null until select_blend_ops has run
} blend;

void select_blend_ops() {
    const bool scaled = raster_scale.s > 1;
    if (screen.bytes_per_pixel == 3) blend.format = scaled ? &BLEND_24_SCALED : &BLEND_24;
    if (screen.bytes_per_pixel == 4) blend.format = scaled ? &BLEND_32_SCALED : &BLEND_32;   // other values keep the old ones
    if (blend.format) {
        blend_ops.darken_pixel = blend.format->darken_pixel;
        blend_ops.lighten_pixel = blend.format->lighten_pixel;
    }
    set_text_mode(blend_ops.text_mode);
}

// Modes 0 and 3 take the put_pixel slot of this moment, so the pixel table
// must be chosen first.
void set_text_mode(int mode) {
    blend_ops.text_mode = mode;
    switch (mode) {
    case TEXT_TINT:
    case TEXT_MIX: blend_ops.text_plot = pixel_ops.put_pixel; break;
    case TEXT_DARKEN: blend_ops.text_plot = blend_ops.darken_pixel; break;
    case TEXT_LIGHTEN: blend_ops.text_plot = blend_ops.lighten_pixel; break;
    default: return;   // recorded only
    }
    blend_ops.text_blit = blend.format ? blend.format->copies[mode] : nullptr;
}

// Before the first font load there are no blends to follow the scale.
void blend_follow_scale() {
    if (blend.format) select_blend_ops();
    else set_text_mode(blend_ops.text_mode);
}

void blend_reset() { blend = {}; }
