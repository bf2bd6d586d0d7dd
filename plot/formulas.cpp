// plot/formulas.cpp: the view, the pixel-to-plane mapping, the escape-time
// formulas, and the scalar ends of the colour map (colour_map.h).
#include "plot/plot.h"
#include "plot/plot_internal.h"

#include <cmath>

#include "display/display.h"
#include "util/util.h"

ViewParams view_params;

PlotWindow plot_window;

int plot_picture_w() { return plot_window.w > 0 ? plot_window.w : screen.screen_w; }
int plot_picture_h() { return plot_window.w > 0 ? plot_window.h : screen.screen_h; }

// A tile's pixel takes the very arithmetic of its pixel in the whole picture.
void pixel_to_plane(int px, int py, double* x, double* y) {
    int w = plot_picture_w(), half_w = w / 2, half_h = plot_picture_h() / 2;
    px += plot_window.x;
    py += plot_window.y;
    *x = (px - half_w) * view_params.width / w + view_params.centre_x;
    *y = (py - half_h) * view_params.width / w + view_params.centre_y;
}


// The count runs in 64 bits: a detected cycle ends at maxit + 1, which must
// not overflow when maxit is the largest int. A stoppable loop looks at the
// flag every KERNEL_STOP_CHECK iterations and gives CODE_UNVISITED when it is
// set; otherwise its steps and result are the plain loop's.
template <bool STOPPABLE>
static inline float escape_time(double zx, double zy, double cx, double cy, const std::atomic<bool>* stop) {
    const long long maxit = view_params.maxit;
    long long i = 0, look = KERNEL_STOP_CHECK;
    auto stopped = [&] {
        if (!STOPPABLE || i != look) return false;
        look += KERNEL_STOP_CHECK;
        return stop->load(std::memory_order_relaxed);
    };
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
            if (stopped()) return count_of_code(CODE_UNVISITED);
            if (zx == saved_x && zy == saved_y) i = maxit;
            if (i == check) {
                check *= 2;
                saved_x = zx;
                saved_y = zy;
            }
            double nx = zx * zx - zy * zy + cx;
            zy = 2.0 * (zy * zx) + cy;
            zx = nx;
            i++;
        }
    }
    return escape_count(i, zx, zy, maxit);
}

float escape_count(long long i, double zx, double zy, long long maxit) {
    return escape_counts<ColourIsa<1>>(i, zx * zx + zy * zy, maxit);
}

float mandelbrot_count(double x, double y) {
    return escape_time<false>(view_params.seed_x, view_params.seed_y, x, y, nullptr);
}

float julia_count(double x, double y) {
    return escape_time<false>(x, y, view_params.seed_x, view_params.seed_y, nullptr);
}

int mandelbrot(double x, double y) { return cell_of_count(mandelbrot_count(x, y)); }
int julia(double x, double y) { return cell_of_count(julia_count(x, y)); }

float mandelbrot_stoppable(double x, double y, const std::atomic<bool>* stop) {
    return escape_time<true>(view_params.seed_x, view_params.seed_y, x, y, stop);
}

float julia_stoppable(double x, double y, const std::atomic<bool>* stop) {
    return escape_time<true>(x, y, view_params.seed_x, view_params.seed_y, stop);
}

int smooth_colour(float nu) { return classic_colours<ColourIsa<1>>(nu); }
