// raster/scale.cpp: scaled sections, in which every pixel drawn is a block of
// the frame's pixels (the scaled tables live beside their unscaled ones).
#include "display/screen.h"
#include "raster/raster.h"
#include "raster/raster_internal.h"

RasterScale raster_scale;

// The tables are chosen again for the new scale; the text mode's slots with them.
static void follow_scale() {
    select_pixel_ops();
    blend_follow_scale();
}

bool raster_scale_begin(int s) {
    if (s <= 1 || raster_scale.s > 1) return false;
    if (s > RASTER_SCALE_MAX) s = RASTER_SCALE_MAX;
    raster_scale = {s, screen.screen_w, screen.screen_h};
    screen.screen_w = (screen.screen_w + s - 1) / s;
    screen.screen_h = (screen.screen_h + s - 1) / s;
    follow_scale();
    return true;
}

void raster_scale_end() {
    if (raster_scale.s <= 1) return;
    screen.screen_w = raster_scale.frame_w;
    screen.screen_h = raster_scale.frame_h;
    raster_scale = {};
    follow_scale();
}

int raster_scale_now() { return raster_scale.s; }
