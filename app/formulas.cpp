// app/formulas.cpp: the view, the pixel-to-plane mapping, the escape-time
// formulas and the smooth colour map.
#include "app/app.h"

#include <cmath>

#include "display/display.h"
#include "util/util.h"

// Turns screen pixels into colours: pixel_to_plane maps a pixel to a plane point, mandelbrot or
// julia iterates it through escape_time, and smooth_colour shades the orbits that escape. All but
// the colour map read the shared view_params, so the view must be set before points are computed.
ViewParams view_params;

void view_reset() { view_params = ViewParams{}; }

void pixel_to_plane(int px, int py, double* x, double* y) {
    // Both axes scale by width / w, which keeps pixels square: with w = 800 and width = 4, px =
    // 600 lies 1.0 right of centre_x.
    int w = screen.screen_w, half_w = w / 2, half_h = screen.screen_h / 2;
    *x = (px - half_w) * view_params.width / w + view_params.centre_x;
    *y = (py - half_h) * view_params.width / w + view_params.centre_y;
}

static const double LN2 = 0.693147180559945309417232121458;

// The count runs in 64 bits: a detected cycle ends at maxit + 1, which must
// not overflow when maxit is the largest int.
static inline int escape_time(double zx, double zy, double cx, double cy) {
    const long long maxit = view_params.maxit;
    long long i = 0;
    if (maxit < PERIOD_MIN_MAXIT) {
        while (i < maxit && BAILOUT_SQ > zx * zx + zy * zy) {
            double nx = zx * zx - zy * zy + cx;
            zy = 2.0 * (zy * zx) + cy;
            zx = nx;
            i++;
        }
    } else {
        double saved_x = PERIOD_SAVED_INIT, saved_y = PERIOD_SAVED_INIT;
        long long check = PERIOD_FIRST_CHECK;
        while (i < maxit && BAILOUT_SQ > zx * zx + zy * zy) {
            // The rest of the body still runs, so i leaves as maxit + 1, which tells a cycle from
            // a count that simply reached maxit.
            if (zx == saved_x && zy == saved_y) i = maxit;
            if (i == check) {
                // Doubling the gap between saves lets it outgrow the period of any cycle the orbit
                // settles into.
                check *= 2;
                saved_x = zx;
                saved_y = zy;
            }
            // zy needs the old zx, hence the temporary.
            double nx = zx * zx - zy * zy + cx;
            zy = 2.0 * (zy * zx) + cy;
            zx = nx;
            i++;
        }
    }
    if (i == maxit) return CODE_LIMIT;
    if (i > maxit) return CODE_CYCLE;
    double m = zx * zx + zy * zy;
    double nu = static_cast<double>(i) - std::log(std::log(m) / LN2) / LN2 + SMOOTH_OFFSET;
    return smooth_colour(static_cast<float>(nu));
}

int mandelbrot(double x, double y) {
    return escape_time(view_params.seed_x, view_params.seed_y, x, y);
}

int julia(double x, double y) {
    return escape_time(x, y, view_params.seed_x, view_params.seed_y);
}

int smooth_colour(float nu) {
    if (!(nu >= 0)) return 0;   // negative, or NaN from an overflowed orbit
    float p = static_cast<float>(2.0 * std::log(nu + 1.0) - 4.0);
    int band = static_cast<int>(p) / 4;
    int hue = band % 4;
    float q = static_cast<float>(std::fmod(p, 4.0));
    // f climbs from 0 to 2 and back within each band; hi fills first, then lo. In hue 0, p = 1
    // gives pure blue and p = 2 white.
    float f = static_cast<float>(dmin(q, 4.0 - q));
    double lo = static_cast<int>(dmin(dmax(256.0 * (f - 1.0), 0.0), 255.0));
    double hi = static_cast<int>(dmin(dmax(256.0 * f, 0.0), 255.0));
    int r = 0, g = 0, b = 0;
    switch (hue) {
    case 0: r = int(lo); g = int(lo); b = int(hi); break;
    case 1: r = int(lo); g = int(0.6 * hi + 0.4 * lo); b = int(lo); break;
    case 2: r = int(hi); g = int(0.2 * hi + 0.8 * lo); b = int(lo); break;
    case 3: r = int(0.7 * hi + 0.3 * lo); g = int(lo); b = int(0.8 * hi + 0.2 * lo); break;
    default: break;   // negative p: f <= 0, black in any hue
    }
    return r * 65536 + g * 256 + b;
}
