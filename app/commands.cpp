// app/commands.cpp: the view commands, the only code that moves the view's
// place: each computes the new view as the double plot's own arithmetic does
// (the pointer's plane point, the box's width) and, beside it, exactly in the
// location, then commits both (plot/plot.h location_commit).
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <utility>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "util/util.h"

// The text is set only when it differs from the limit, so calling this again with an unchanged
// limit leaves the node alone. The buffer holds any 32-bit int: the longest, -2147483648, takes 11
// characters and the terminating null.
void view_limit_text(MenuNode* node) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%d", view_params.maxit);
    if (std::strcmp(node->s, buf) != 0) menu_set_text(node, buf);
}

// A menu tree without a "maxit" node is left as it is.
void view_show_limit() {
    if (MenuNode* n = menu_find("maxit")) view_limit_text(n);
}

// Both axes are divided by the screen's width, so a pixel covers the same distance across and
// down. On an 800 by 600 screen with width 4 and centre 0, pixel (600, 300) gives 200 / 800 * 4 =
// 1 and 0. A larger mouse_y gives a larger my.
void view_mouse_plane(int mouse_x, int mouse_y, double* mx, double* my) {
    const int w = screen.screen_w, h = screen.screen_h;
    *mx = static_cast<double>(mouse_x - w / 2) / w * view_params.width + view_params.centre_x;
    *my = static_cast<double>(mouse_y - h / 2) / w * view_params.width + view_params.centre_y;
}

// box_width goes to the double view and box_ratio scales the exact width, so the caller must pass
// two that agree: box_width is box_ratio times the view's width.
void view_zoom_box(int mouse_x, int mouse_y, double box_width, double box_ratio) {
    location_follow_doubles();
    ViewLocation& l = view_location;
    double mx, my;
    view_mouse_plane(mouse_x, mouse_y, &mx, &my);
    // The order is centre x, centre y, width, seed x, seed y, as in each command here.
    const double plotted[5] = {mx, my, box_width, view_params.seed_x, view_params.seed_y};
    mpfr_t x, y;
    mpfr_inits2(64, x, y, nullptr);
    location_point(mouse_x, mouse_y, x, y);
    // A swap exchanges precisions along with values, so the centre takes over x without rounding,
    // and the old centre is freed with the temporaries.
    mpfr_swap(l.centre_x, x);
    mpfr_swap(l.centre_y, y);
    mpfr_clears(x, y, nullptr);
    mpfr_mul_d(l.width, l.width, box_ratio, MPFR_RNDN);
    location_commit(MOVED_CENTRE | MOVED_WIDTH, plotted);
}

void view_scale_width(float factor) {
    location_follow_doubles();
    const double plotted[5] = {view_params.centre_x, view_params.centre_y, factor * view_params.width,
                               view_params.seed_x, view_params.seed_y};
    ViewLocation& l = view_location;
    mpfr_mul_d(l.width, l.width, double(factor), MPFR_RNDN);
    // mpfr_sgn gives 0 for a NaN, so the first test catches that too and the second catches
    // infinity. The location then takes the double product as it is.
    if (!(mpfr_sgn(l.width) > 0) || !mpfr_number_p(l.width)) mpfr_set_d(l.width, plotted[2], MPFR_RNDN);
    location_commit(MOVED_WIDTH, plotted);
}

// The formula and the seed stay, so a Julia view returns to the start place of its own set.
void view_reset_location() {
    location_follow_doubles();
    const double plotted[5] = {0.0, 0.0, 4.0, view_params.seed_x, view_params.seed_y};
    ViewLocation& l = view_location;
    mpfr_set_zero(l.centre_x, 1);
    mpfr_set_zero(l.centre_y, 1);
    mpfr_set_ui(l.width, 4, MPFR_RNDN);
    location_commit(MOVED_CENTRE | MOVED_WIDTH, plotted);
}

// The pointer's point is taken first, while the view still has its old centre and width. Going to
// Julia and back ends at the point chosen: it becomes the seed, then the seed becomes the centre.
void view_switch_formula(int mouse_x, int mouse_y, bool seed_zero, double min_width_back) {
    location_follow_doubles();
    ViewLocation& l = view_location;
    double mx, my;
    view_mouse_plane(mouse_x, mouse_y, &mx, &my);
    mpfr_t px, py;
    mpfr_inits2(64, px, py, nullptr);
    location_point(mouse_x, mouse_y, px, py);
    // The old seed becomes the centre as it is (typed or not); the new seed
    // and the width are computed.
    double plotted[5] = {view_params.seed_x, view_params.seed_y, 0.0, seed_zero ? 0.0 : mx, seed_zero ? 0.0 : my};
    if (view_params.formula == mandelbrot) {
        view_params.formula = julia;
        // The square root here and the square on the way back undo each other: width 0.0001
        // becomes 0.01, then 0.0001 again.
        plotted[2] = std::sqrt(view_params.width);
        mpfr_sqrt(l.width, l.width, MPFR_RNDN);
    } else {
        view_params.formula = mandelbrot;
        plotted[2] = dmax(sqr(view_params.width), min_width_back);
        mpfr_sqr(l.width, l.width, MPFR_RNDN);
        // The same floor as for the double above: with a minimum of 0.001, a width of 0.01 squares
        // to 0.0001 and is raised to 0.001.
        if (mpfr_cmp_d(l.width, min_width_back) < 0) mpfr_set_d(l.width, min_width_back, MPFR_RNDN);
    }
    mpfr_swap(l.centre_x, l.seed_x);
    mpfr_swap(l.centre_y, l.seed_y);
    // Entries 0 and 1 of typed go with the centre, 2 and 3 with the seed, so they move with the
    // values just swapped.
    std::swap(l.typed[0], l.typed[2]);
    std::swap(l.typed[1], l.typed[3]);
    if (seed_zero) {
        mpfr_set_zero(l.seed_x, 1);
        mpfr_set_zero(l.seed_y, 1);
    } else {
        mpfr_swap(l.seed_x, px);
        mpfr_swap(l.seed_y, py);
    }
    mpfr_clears(px, py, nullptr);
    location_commit(MOVED_SEED | MOVED_WIDTH, plotted);
}

// With centre 0, width 4, the pointer at 1 and factor 0.5, the centre becomes 1 + (0 - 1) * 0.5 =
// 0.5 and the width 2. The point is a quarter of the width from the centre before and after.
void view_zoom_about(int px, int py, double factor) {
    location_follow_doubles();
    ViewLocation& l = view_location;
    double mx, my;
    view_mouse_plane(px, py, &mx, &my);
    const double plotted[5] = {mx + (view_params.centre_x - mx) * factor, my + (view_params.centre_y - my) * factor,
                               view_params.width * factor, view_params.seed_x, view_params.seed_y};
    // The point under the pointer stays: centre = p + (centre - p) * factor.
    mpfr_t x, y, d;
    mpfr_inits2(64, x, y, d, nullptr);
    location_point(px, py, x, y);
    // This has to follow location_point, since it goes by the precision x has then. Multiplying by
    // a 53-bit factor can lengthen the difference by 53 bits, which the 64 extra bits cover.
    mpfr_set_prec(d, mpfr_get_prec(x) + 64);
    mpfr_sub(d, l.centre_x, x, MPFR_RNDN);
    mpfr_mul_d(d, d, factor, MPFR_RNDN);
    mpfr_add(x, x, d, MPFR_RNDN);
    mpfr_sub(d, l.centre_y, y, MPFR_RNDN);
    mpfr_mul_d(d, d, factor, MPFR_RNDN);
    mpfr_add(y, y, d, MPFR_RNDN);
    mpfr_swap(l.centre_x, x);
    mpfr_swap(l.centre_y, y);
    mpfr_clears(x, y, d, nullptr);
    mpfr_mul_d(l.width, l.width, factor, MPFR_RNDN);
    if (!(mpfr_sgn(l.width) > 0) || !mpfr_number_p(l.width)) mpfr_set_d(l.width, plotted[2], MPFR_RNDN);
    location_commit(MOVED_CENTRE | MOVED_WIDTH, plotted);
}

// On a screen 800 wide, a drag of 100 to the right centres the point at pixel 300, so what was at
// 400 appears at 500.
void view_pan(int dx, int dy) {
    // The point that comes to the centre is the one dx, dy pixels from it,
    // against the drag: the zoom box's rule with a box as wide as the view.
    view_zoom_box(screen.screen_w / 2 - dx, screen.screen_h / 2 - dy, view_params.width, 1.0);
}

void view_go_to(mpfr_srcptr centre_x, mpfr_srcptr centre_y, mpfr_srcptr width) {
    location_follow_doubles();
    ViewLocation& l = view_location;
    // mpfr_set_prec discards the old value, so the arguments must not be the view location's own
    // numbers. With the precisions equal, the copies below are exact.
    mpfr_set_prec(l.centre_x, mpfr_get_prec(centre_x));
    mpfr_set_prec(l.centre_y, mpfr_get_prec(centre_y));
    mpfr_set(l.centre_x, centre_x, MPFR_RNDN);
    mpfr_set(l.centre_y, centre_y, MPFR_RNDN);
    // Unlike the centre, the width is rounded to the precision the location's width already has.
    mpfr_set(l.width, width, MPFR_RNDN);
    const double plotted[5] = {mpfr_get_d(centre_x, MPFR_RNDN), mpfr_get_d(centre_y, MPFR_RNDN),
                               mpfr_get_d(width, MPFR_RNDN), view_params.seed_x, view_params.seed_y};
    location_commit(MOVED_CENTRE | MOVED_WIDTH, plotted);
}
