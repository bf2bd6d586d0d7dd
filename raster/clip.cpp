// raster/clip.cpp: the part of a box that lies on the screen; every drawing call
// that covers a box clips it here.
#include <algorithm>

#include "display/screen.h"
#include "raster/raster.h"

bool clip_to_screen(int64_t x, int64_t y, int64_t w, int64_t h, ScreenRect* out) {
    const int64_t x0 = std::max<int64_t>(x, 0), x1 = std::min<int64_t>(x + w, screen.screen_w);
    const int64_t y0 = std::max<int64_t>(y, 0), y1 = std::min<int64_t>(y + h, screen.screen_h);
    if (x0 >= x1 || y0 >= y1) return false;
    *out = {int(x0), int(y0), int(x1), int(y1)};
    return true;
}
