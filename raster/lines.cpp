// raster/lines.cpp: clipped lines (painted and lightened) and the colour helpers.
#include <cmath>
#include <cstddef>

#include "display/screen.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

using LineFn = void (*)(const LineWalk& line, uint32_t colour);

static struct {
    LineFn paint = nullptr;   // draw_line's walk for the current pixel format
} lines;

// A clipped end may sit a rounding error off the screen; anything further out
// (only reachable through overflowing or NaN end points) draws nothing.
constexpr float CLIP_SLACK = 16.0f;

static bool near_screen(float v, int size) { return v >= -CLIP_SLACK && v <= float(size) + CLIP_SLACK; }

// Clips against each edge in turn, using the slope of the segment as given for
// every step, then orders the ends so that the major step is positive.
bool clip_line(float x0, float y0, float x1, float y1, LineWalk* out) {
    const float right = float(screen.screen_w - 1), bottom = float(screen.screen_h - 1);
    float dx = x1 - x0, dy = y1 - y0;

    if (x0 < 0) {
        if (x1 < 0) return false;
        y0 = y0 - x0 * dy / dx;
        x0 = 0;
    } else if (x1 < 0) {
        y1 = y1 - x1 * dy / dx;
        x1 = 0;
    }
    if (x0 > right) {
        if (x1 > right) return false;
        y0 = y0 - (x0 - right) * dy / dx;
        x0 = right;
    } else if (x1 > right) {
        y1 = y1 - (x1 - right) * dy / dx;
        x1 = right;
    }
    if (y0 < 0) {
        if (y1 < 0) return false;
        x0 = x0 - y0 * dx / dy;
        y0 = 0;
    } else if (y1 < 0) {
        x1 = x1 - y1 * dx / dy;
        y1 = 0;
    }
    if (y0 > bottom) {
        if (y1 > bottom) return false;
        x0 = x0 - (y0 - bottom) * dx / dy;
        y0 = bottom;
    } else if (y1 > bottom) {
        x1 = x1 - (y1 - bottom) * dx / dy;
        y1 = bottom;
    }
    if (!near_screen(x0, screen.screen_w) || !near_screen(x1, screen.screen_w) ||
        !near_screen(y0, screen.screen_h) || !near_screen(y1, screen.screen_h))
        return false;

    dx = x1 - x0;
    dy = y1 - y0;
    const bool single = double(dx * dx + dy * dy) < 0.1;
    if (!single && dx + dy < 0) {
        float t = x0; x0 = x1; x1 = t;
        t = y0; y0 = y1; y1 = t;
        dx = -dx;
        dy = -dy;
    }
    *out = {x0, y0, x1, y1, dx, dy, single, dy >= dx};
    return true;
}

template <int BPP>
static void paint_line_fmt(const LineWalk& l, uint32_t colour) {
    if (l.single) {
        put_pixel_fmt<BPP>(int(l.x0), int(l.y0), colour);
    } else if (l.steep) {
        const float s = l.dx / l.dy;
        float x = l.x0;
        for (float y = l.y0; y <= l.y1; y += 1) {
            put_pixel_fmt<BPP>(int(x), int(y), colour);
            x += s;
        }
    } else {
        // Walks whole columns from floor(x0); the column's bytes advance by the
        // pixel size and only the row is looked up per pixel.
        const float s = l.dy / l.dx;
        const ptrdiff_t pitch = screen.draw_pitch;
        int x = int(std::floor(l.x0));
        ptrdiff_t column = ptrdiff_t(x) * BPP;
        for (float y = l.y0; float(x) <= l.x1; x++, column += BPP) {
            int row = int(y);
            if (on_screen(x, row)) store_bgr(screen.draw_bits + column + row * pitch, colour);
            y += s;
        }
    }
}

// Scaled, the same pixels as paint_line_fmt picks, each drawn as its block by
// the scaled put_pixel slot (which drops points off the screen).
static void paint_line_scaled(const LineWalk& l, uint32_t colour) {
    const PixelFn put = pixel_ops.put_pixel;
    if (l.single) {
        put(int(l.x0), int(l.y0), colour);
    } else if (l.steep) {
        const float s = l.dx / l.dy;
        float x = l.x0;
        for (float y = l.y0; y <= l.y1; y += 1) {
            put(int(x), int(y), colour);
            x += s;
        }
    } else {
        const float s = l.dy / l.dx;
        float y = l.y0;
        for (int x = int(std::floor(l.x0)); float(x) <= l.x1; x++) {
            put(x, int(y), colour);
            y += s;
        }
    }
}

void draw_line(float x0, float y0, float x1, float y1, uint32_t colour) {
    LineWalk l;
    if (lines.paint && clip_line(x0, y0, x1, y1, &l)) lines.paint(l, colour);
}

// Like draw_line, but each pixel goes through lighten_pixel (which drops points
// off the screen) and the shallow walk starts at x0 itself.
void draw_lighten_line(float x0, float y0, float x1, float y1, uint32_t colour) {
    const PixelFn lighten = blend_ops.lighten_pixel;
    LineWalk l;
    if (!lighten || !clip_line(x0, y0, x1, y1, &l)) return;
    if (l.single) {
        lighten(int(l.x0), int(l.y0), colour);
    } else if (l.steep) {
        const float s = l.dx / l.dy;
        float x = l.x0;
        for (float y = l.y0; y <= l.y1; y += 1) {
            lighten(int(x), int(y), colour);
            x += s;
        }
    } else {
        const float s = l.dy / l.dx;
        float y = l.y0;
        for (float x = l.x0; x <= l.x1; x += 1) {
            lighten(int(x), int(y), colour);
            y += s;
        }
    }
}

// Each channel is the product of the two over 256; red is a >> 16 unmasked.
uint32_t colour_mul(uint32_t a, uint32_t b) {
    uint32_t red = (a >> 16) * (b >> 16) >> 8;
    uint32_t green = ((a >> 8) & 0xFF) * ((b >> 8) & 0xFF) >> 8;
    uint32_t blue = (a & 0xFF) * (b & 0xFF) >> 8;
    return red << 16 | green << 8 | blue;
}

uint32_t colour_screen(uint32_t a, uint32_t b) {
    return colour_mul(a ^ 0xFFFFFF, b ^ 0xFFFFFF) ^ 0xFFFFFF;
}

void select_line_ops() {
    const bool scaled = raster_scale.s > 1;
    if (screen.bytes_per_pixel == 3) lines.paint = scaled ? paint_line_scaled : paint_line_fmt<3>;
    if (screen.bytes_per_pixel == 4) lines.paint = scaled ? paint_line_scaled : paint_line_fmt<4>;
}

void lines_reset() { lines = {}; }
