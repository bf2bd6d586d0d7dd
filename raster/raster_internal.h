// raster/raster_internal.h: helpers shared by raster/*.cpp only.
#pragma once
#include <cstdint>

#include "raster/raster.h"

// The part of a w x h box at (x, y) that lies on a W x H screen, in box-relative
// columns col0 .. col1-1 and rows row0 .. row1-1. False when nothing is on screen.
// Works in 64 bits so that no position or size can overflow.
struct BoxClip {
    int col0, col1, row0, row1;
};
inline bool clip_box(int x, int y, int w, int h, int W, int H, BoxClip* out) {
    int64_t c0 = x < 0 ? -int64_t(x) : 0, r0 = y < 0 ? -int64_t(y) : 0;
    int64_t c1 = w, r1 = h;
    if (int64_t(x) + c1 > W) c1 = int64_t(W) - x;
    if (int64_t(y) + r1 > H) r1 = int64_t(H) - y;
    if (c0 >= c1 || r0 >= r1) return false;
    *out = {int(c0), int(c1), int(r0), int(r1)};
    return true;
}

// Stores the low 24 bits of a colour as blue, green, red.
inline void store_bgr(uint8_t* p, uint32_t colour) {
    p[0] = uint8_t(colour);
    p[1] = uint8_t(colour >> 8);
    p[2] = uint8_t(colour >> 16);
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
