// raster/raster_internal.h: helpers shared by raster/*.cpp only.
#pragma once
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "display/screen.h"
#include "raster/raster.h"

// One unsigned compare drops negatives and the far edge together.
inline bool on_screen(int x, int y) {
    return unsigned(x) < unsigned(screen.screen_w) && unsigned(y) < unsigned(screen.screen_h);
}

// The first byte of pixel (x, y) of the draw buffer.
inline uint8_t* draw_at(int x, int y, int bpp) {
    return screen.draw_bits + ptrdiff_t(y) * screen.draw_pitch + ptrdiff_t(x) * bpp;
}

// Drawing at a scale (raster_scale_begin): each pixel drawn covers s x s
// pixels of the frame, whose own size the blocks are clipped to. s is 1
// outside a scaled section.
struct RasterScale {
    int s = 1;
    int frame_w = 0, frame_h = 0;
};
extern RasterScale raster_scale;

// The frame pixels under the drawn pixels [x0, x1) x [y0, y1), which lie on the
// (scaled) screen: the last column and row of blocks may stick out of the frame.
inline ScreenRect frame_block(int x0, int y0, int x1, int y1) {
    const int s = raster_scale.s;
    return {x0 * s, y0 * s, std::min(x1 * s, raster_scale.frame_w), std::min(y1 * s, raster_scale.frame_h)};
}

// Stores the low 24 bits of a colour as blue, green, red.
inline void store_bgr(uint8_t* p, uint32_t colour) {
    p[0] = uint8_t(colour);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour >> 16);
}

// One pixel of the draw buffer; points off the screen are ignored.
template <int BPP>
void put_pixel_fmt(int x, int y, uint32_t colour) {
    if (on_screen(x, y)) store_bgr(draw_at(x, y, BPP), colour);
}

// A segment clipped to the screen, as draw_line and draw_lighten_line walk it.
// Ends are in walking order; single means one pixel at (x0, y0).
struct LineWalk {
    float x0, y0, x1, y1;
    float dx, dy;
    bool  single, steep;
};
bool clip_line(float x0, float y0, float x1, float y1, LineWalk* out);   // lines.cpp

// Private per-format state of the other files, chosen and reset with the tables.
void select_line_ops();     // lines.cpp: after bytes_per_pixel changes
void lines_reset();
void blend_reset();         // blend.cpp
void blend_follow_scale();  // blend.cpp: the blends again for the scale, once they were chosen
