// raster/pixel_ops.cpp: the per-format pixel tables.
#include "raster/raster.h"

PixelOps pixel_ops;
BlendOps blend_ops;

void select_pixel_ops() {}
void raster_reset() {
    pixel_ops = PixelOps{};
    blend_ops = BlendOps{};
}
