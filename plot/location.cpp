// plot/location.cpp: the view's location at full precision, moved by the view
// commands together with view_params' doubles, and the rule that picks the
// double plot or the deep plot.
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "display/display.h"
#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "util/util.h"

ViewLocation view_location;

constexpr mpfr_prec_t WIDTH_PREC = 64;   // the width is a scale: its relative error only matters

// MPFR's numbers come from the program's own allocation policy: one that
// cannot be met ends the program through the fatal-error path.
static void* gmp_alloc(size_t n) { return mem_alloc(n); }
static void* gmp_realloc(void* p, size_t, size_t n) { return mem_realloc(p, n); }
static void  gmp_free(void* p, size_t) { std::free(p); }

static void make_location() {
    ViewLocation& l = view_location;
    if (l.made) return;
    mp_set_memory_functions(gmp_alloc, gmp_realloc, gmp_free);
    for (mpfr_ptr v : {l.centre_x, l.centre_y, l.seed_x, l.seed_y}) {
        mpfr_init2(v, 64);
        mpfr_set_zero(v, 1);
    }
    mpfr_init2(l.width, WIDTH_PREC);
    mpfr_set_ui(l.width, 4, MPFR_RNDN);
    l.made = true;
}

// The doubles the location last agreed with.
static void note_doubles() {
    ViewLocation& l = view_location;
    l.synced_cx = view_params.centre_x;
    l.synced_cy = view_params.centre_y;
    l.synced_w = view_params.width;
    l.synced_sx = view_params.seed_x;
    l.synced_sy = view_params.seed_y;
}

void view_reset() {
    view_params = ViewParams{};
    location_reset();
}

void location_reset() {
    ViewLocation& l = view_location;
    if (l.made)
        for (mpfr_ptr v : {l.centre_x, l.centre_y, l.seed_x, l.seed_y, l.width}) mpfr_clear(v);
    for (char* t : l.typed) std::free(t);
    l = ViewLocation{};
}

// ---- Typed coordinates -----------------------------------------------------------

enum { TYPED_CENTRE_X, TYPED_CENTRE_Y, TYPED_SEED_X, TYPED_SEED_Y };

static mpfr_ptr coordinate(int k) {
    ViewLocation& l = view_location;
    mpfr_ptr all[4] = {l.centre_x, l.centre_y, l.seed_x, l.seed_y};
    return all[k];
}

// The coordinate is computed from now on, exact at its own precision.
static void forget_typed(int k) {
    std::free(view_location.typed[k]);
    view_location.typed[k] = nullptr;
}

// Reads a typed coordinate again where it holds fewer than prec bits.
static void refine(int k, mpfr_prec_t prec) {
    mpfr_ptr v = coordinate(k);
    const char* text = view_location.typed[k];
    if (!text || mpfr_get_prec(v) >= prec) return;
    mpfr_set_prec(v, prec);
    mpfr_strtofr(v, text, nullptr, 0, MPFR_RNDN);
}

// The exponent e with 2^(e-1) <= |v| < 2^e; very low for 0.
static long long binary_exponent(mpfr_srcptr v) { return mpfr_zero_p(v) ? -(1LL << 40) : mpfr_get_exp(v); }

// log2 of one pixel's width, from the width's exponent and mantissa.
static double log2_pixel() {
    long exp = 0;
    const double m = mpfr_get_d_2exp(&exp, view_location.width, MPFR_RNDN);
    return std::log2(std::fabs(m)) + double(exp) - std::log2(double(imax(1, plot_picture_w())));
}

// Bits a coordinate needs: from the larger of the centre's magnitude and 1
// down to 64 bits below a pixel.
static mpfr_prec_t coordinate_prec() {
    long long top = 1;
    for (mpfr_srcptr v : {view_location.centre_x, view_location.centre_y})
        if (binary_exponent(v) > top) top = binary_exponent(v);
    const double bits = double(top) - log2_pixel() + 64.0;
    return mpfr_prec_t(dmin(dmax(bits, 64.0), double(MPFR_PREC_MAX / 2)));
}

void location_from_doubles() {
    make_location();
    ViewLocation& l = view_location;
    for (int k = 0; k < 4; k++) forget_typed(k);
    mpfr_set_d(l.centre_x, view_params.centre_x, MPFR_RNDN);
    mpfr_set_d(l.centre_y, view_params.centre_y, MPFR_RNDN);
    mpfr_set_d(l.seed_x, view_params.seed_x, MPFR_RNDN);
    mpfr_set_d(l.seed_y, view_params.seed_y, MPFR_RNDN);
    mpfr_set_d(l.width, view_params.width, MPFR_RNDN);
    note_doubles();
}

void location_follow_doubles() {
    make_location();
    const ViewLocation& l = view_location;
    // Doubles set directly (a test, a benchmark) describe the view: the
    // location takes them exactly.
    if (l.synced_cx != view_params.centre_x || l.synced_cy != view_params.centre_y ||
        l.synced_w != view_params.width || l.synced_sx != view_params.seed_x || l.synced_sy != view_params.seed_y)
        location_from_doubles();
}

bool location_set(const char* centre_x, const char* centre_y, const char* width, const char* seed_x,
                  const char* seed_y) {
    make_location();
    ViewLocation& l = view_location;
    auto parse = [](mpfr_ptr v, const char* s, mpfr_prec_t prec) {
        mpfr_set_prec(v, prec);
        char* end = nullptr;
        if (!s || !*s) return false;
        mpfr_strtofr(v, s, &end, 0, MPFR_RNDN);
        return end != s && *end == 0 && mpfr_number_p(v) && std::isfinite(mpfr_get_d(v, MPFR_RNDN));
    };
    // Enough bits for every digit given, and more; then as many as the view
    // needs below its pixels, which a short decimal (0.1, or a Julia
    // constant such as -0.8) holds exactly only in decimal.
    auto prec_for = [](const char* s) { return mpfr_prec_t(64 + 4 * (s ? std::strlen(s) : 0)); };
    const char* const texts[4] = {centre_x, centre_y, seed_x, seed_y};
    if (!parse(l.width, width, WIDTH_PREC) || mpfr_sgn(l.width) <= 0) return false;
    for (int k = 0; k < 4; k++)
        if (!parse(coordinate(k), texts[k], prec_for(texts[k]))) return false;
    const mpfr_prec_t view_bits = coordinate_prec() + 64;
    for (int k = 0; k < 4; k++) {
        if (mpfr_get_prec(coordinate(k)) < view_bits) parse(coordinate(k), texts[k], view_bits);
        text_assign(&l.typed[k], texts[k]);
    }
    view_params.centre_x = mpfr_get_d(l.centre_x, MPFR_RNDN);
    view_params.centre_y = mpfr_get_d(l.centre_y, MPFR_RNDN);
    view_params.width = mpfr_get_d(l.width, MPFR_RNDN);
    view_params.seed_x = mpfr_get_d(l.seed_x, MPFR_RNDN);
    view_params.seed_y = mpfr_get_d(l.seed_y, MPFR_RNDN);
    note_doubles();
    return true;
}

void location_refine(mpfr_prec_t prec) {
    make_location();
    for (int k = 0; k < 4; k++) refine(k, prec);
}

// The double plot serves while a pixel spans at least 1024 units in the last
// place of the larger of the centre's coordinates and 1:
// width / W >= 1024 * 2^-52 * max(|centre_x|, |centre_y|, 1).
static bool deep_rule() {
    const ViewLocation& l = view_location;
    mpfr_t pixel, bound;
    mpfr_inits2(64, pixel, bound, nullptr);
    mpfr_div_ui(pixel, l.width, unsigned(imax(1, plot_picture_w())), MPFR_RNDN);
    mpfr_set_ui(bound, 1, MPFR_RNDN);
    for (mpfr_srcptr v : {l.centre_x, l.centre_y})
        if (mpfr_cmpabs(v, bound) > 0) mpfr_abs(bound, v, MPFR_RNDU);
    mpfr_mul_2si(bound, bound, -42, MPFR_RNDN);
    const bool deep = mpfr_cmp(pixel, bound) < 0;
    mpfr_clears(pixel, bound, nullptr);
    return deep;
}

bool location_deep() {
    location_follow_doubles();
    return deep_rule();
}

// After a command: where the double plot serves, doubles that have drifted
// far from the location (after a trip below their range, say) are replaced
// by the location rounded. Elsewhere they are left as the commands made them.
static void keep_doubles_sane() {
    ViewLocation& l = view_location;
    if (!deep_rule()) {
        const double width = mpfr_get_d(l.width, MPFR_RNDN), pixel = width / dmax(1, screen.screen_w);
        const double cx = mpfr_get_d(l.centre_x, MPFR_RNDN), cy = mpfr_get_d(l.centre_y, MPFR_RNDN);
        const bool drifted = !(std::fabs(view_params.width / width - 1.0) < 1e-6) ||
                             !(std::fabs(view_params.centre_x - cx) < 0.25 * pixel) ||
                             !(std::fabs(view_params.centre_y - cy) < 0.25 * pixel);
        if (drifted) {
            view_params.width = width;
            view_params.centre_x = cx;
            view_params.centre_y = cy;
        }
    }
    note_doubles();
}

// The plane point under screen pixel (px, py) at the location's precision.
static void precise_point(int px, int py, mpfr_ptr x, mpfr_ptr y) {
    const int w = imax(1, screen.screen_w), h = screen.screen_h;
    const mpfr_prec_t prec = coordinate_prec() + 8;
    refine(TYPED_CENTRE_X, prec);
    refine(TYPED_CENTRE_Y, prec);
    mpfr_t offset;
    mpfr_init2(offset, prec);
    mpfr_set_prec(x, prec);
    mpfr_set_prec(y, prec);
    mpfr_mul_si(offset, view_location.width, px - w / 2, MPFR_RNDN);
    mpfr_div_si(offset, offset, w, MPFR_RNDN);
    mpfr_add(x, view_location.centre_x, offset, MPFR_RNDN);
    mpfr_mul_si(offset, view_location.width, py - h / 2, MPFR_RNDN);
    mpfr_div_si(offset, offset, w, MPFR_RNDN);
    mpfr_add(y, view_location.centre_y, offset, MPFR_RNDN);
    mpfr_clear(offset);
}

void view_mouse_plane(int mouse_x, int mouse_y, double* mx, double* my) {
    const int w = screen.screen_w, h = screen.screen_h;
    *mx = static_cast<double>(mouse_x - w / 2) / w * view_params.width + view_params.centre_x;
    *my = static_cast<double>(mouse_y - h / 2) / w * view_params.width + view_params.centre_y;
}

void view_zoom_box(int mouse_x, int mouse_y, double box_width, double box_ratio) {
    location_follow_doubles();
    ViewLocation& l = view_location;
    double mx, my;
    view_mouse_plane(mouse_x, mouse_y, &mx, &my);
    view_params.centre_x = mx;
    view_params.centre_y = my;
    view_params.width = box_width;
    mpfr_t x, y;
    mpfr_inits2(64, x, y, nullptr);
    precise_point(mouse_x, mouse_y, x, y);
    mpfr_swap(l.centre_x, x);
    mpfr_swap(l.centre_y, y);
    mpfr_clears(x, y, nullptr);
    forget_typed(TYPED_CENTRE_X);
    forget_typed(TYPED_CENTRE_Y);
    mpfr_mul_d(l.width, l.width, box_ratio, MPFR_RNDN);
    keep_doubles_sane();
}

void view_scale_width(float factor) {
    location_follow_doubles();
    view_params.width = factor * view_params.width;
    mpfr_mul_d(view_location.width, view_location.width, double(factor), MPFR_RNDN);
    if (!(mpfr_sgn(view_location.width) > 0) || !mpfr_number_p(view_location.width))
        mpfr_set_d(view_location.width, view_params.width, MPFR_RNDN);
    keep_doubles_sane();
}

void view_reset_location() {
    location_follow_doubles();
    view_params.centre_x = view_params.centre_y = 0.0;
    view_params.width = 4.0;
    mpfr_set_zero(view_location.centre_x, 1);
    mpfr_set_zero(view_location.centre_y, 1);
    forget_typed(TYPED_CENTRE_X);
    forget_typed(TYPED_CENTRE_Y);
    mpfr_set_ui(view_location.width, 4, MPFR_RNDN);
    keep_doubles_sane();
}

void view_switch_formula(int mouse_x, int mouse_y, bool seed_zero, double min_width_back) {
    location_follow_doubles();
    ViewLocation& l = view_location;
    double mx, my;
    view_mouse_plane(mouse_x, mouse_y, &mx, &my);
    mpfr_t px, py;
    mpfr_inits2(64, px, py, nullptr);
    precise_point(mouse_x, mouse_y, px, py);
    if (view_params.formula == mandelbrot) {
        view_params.formula = julia;
        view_params.width = std::sqrt(view_params.width);
        mpfr_sqrt(l.width, l.width, MPFR_RNDN);
    } else {
        view_params.formula = mandelbrot;
        view_params.width = dmax(sqr(view_params.width), min_width_back);
        mpfr_sqr(l.width, l.width, MPFR_RNDN);
        if (mpfr_cmp_d(l.width, min_width_back) < 0) mpfr_set_d(l.width, min_width_back, MPFR_RNDN);
    }
    view_params.centre_x = view_params.seed_x;
    view_params.centre_y = view_params.seed_y;
    view_params.seed_x = seed_zero ? 0.0 : mx;
    view_params.seed_y = seed_zero ? 0.0 : my;
    mpfr_swap(l.centre_x, l.seed_x);
    mpfr_swap(l.centre_y, l.seed_y);
    std::swap(l.typed[TYPED_CENTRE_X], l.typed[TYPED_SEED_X]);
    std::swap(l.typed[TYPED_CENTRE_Y], l.typed[TYPED_SEED_Y]);
    if (seed_zero) {
        mpfr_set_zero(l.seed_x, 1);
        mpfr_set_zero(l.seed_y, 1);
    } else {
        mpfr_swap(l.seed_x, px);
        mpfr_swap(l.seed_y, py);
    }
    mpfr_clears(px, py, nullptr);
    forget_typed(TYPED_SEED_X);
    forget_typed(TYPED_SEED_Y);
    // The old seed, as the new centre, at the bits the new width needs.
    refine(TYPED_CENTRE_X, coordinate_prec() + 8);
    refine(TYPED_CENTRE_Y, coordinate_prec() + 8);
    keep_doubles_sane();
}

// Decimal digits after the point that resolve a tenth of a pixel.
static int pixel_digits() {
    const double digits = std::ceil(-log2_pixel() * 0.30102999566398120) + 1.0;
    return int(dmin(dmax(digits, 1.0), 100000.0));
}

int location_centre_text(char* out, int size) {
    make_location();
    const int digits = pixel_digits();
    return mpfr_snprintf(out, size_t(imax(size, 0)), "%.*Rf,%.*Rf", digits, view_location.centre_x, digits,
                         view_location.centre_y);
}

int location_seed_text(char* out, int size) {
    make_location();
    const ViewLocation& l = view_location;
    // A typed seed as it was typed: the decimal itself, not its binary value.
    if (l.typed[TYPED_SEED_X] && l.typed[TYPED_SEED_Y])
        return std::snprintf(out, size_t(imax(size, 0)), "%s,%s", l.typed[TYPED_SEED_X], l.typed[TYPED_SEED_Y]);
    // As many digits as the seed was taken with: it may have been picked in a
    // deeper view than this one.
    auto digits = [](mpfr_srcptr v) { return imax(17, int(double(mpfr_get_prec(v)) * 0.30102999566398120)); };
    return mpfr_snprintf(out, size_t(imax(size, 0)), "%.*Rg,%.*Rg", digits(view_location.seed_x),
                         view_location.seed_x, digits(view_location.seed_y), view_location.seed_y);
}

int location_width_text(char* out, int size) {
    make_location();
    return mpfr_snprintf(out, size_t(imax(size, 0)), "%.6Rg", view_location.width);
}
