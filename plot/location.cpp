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

// The doubles are the location rounded, always: the double plot's numbers,
// and exactly the location wherever the double plot serves (see
// location_commit).
static void publish_doubles() {
    const ViewLocation& l = view_location;
    view_params.centre_x = mpfr_get_d(l.centre_x, MPFR_RNDN);
    view_params.centre_y = mpfr_get_d(l.centre_y, MPFR_RNDN);
    view_params.width = mpfr_get_d(l.width, MPFR_RNDN);
    view_params.seed_x = mpfr_get_d(l.seed_x, MPFR_RNDN);
    view_params.seed_y = mpfr_get_d(l.seed_y, MPFR_RNDN);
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
}

void location_follow_doubles() {
    make_location();
    const ViewLocation& l = view_location;
    // Doubles that are not the location rounded were set directly (by a
    // test, a benchmark, a tool): they describe the view, and the location
    // takes them exactly.
    if (view_params.centre_x != mpfr_get_d(l.centre_x, MPFR_RNDN) ||
        view_params.centre_y != mpfr_get_d(l.centre_y, MPFR_RNDN) ||
        view_params.width != mpfr_get_d(l.width, MPFR_RNDN) || view_params.seed_x != mpfr_get_d(l.seed_x, MPFR_RNDN) ||
        view_params.seed_y != mpfr_get_d(l.seed_y, MPFR_RNDN))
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
    // constant such as -0.8) holds exactly only in decimal. Read into new
    // numbers first, so that a text that does not parse changes nothing.
    auto prec_for = [](const char* s) { return mpfr_prec_t(64 + 4 * (s ? std::strlen(s) : 0)); };
    const char* const texts[4] = {centre_x, centre_y, seed_x, seed_y};
    mpfr_t read[5];
    for (mpfr_ptr v : read) mpfr_init2(v, 64);
    bool ok = parse(read[4], width, WIDTH_PREC) && mpfr_sgn(read[4]) > 0;
    for (int k = 0; k < 4 && ok; k++) ok = parse(read[k], texts[k], prec_for(texts[k]));
    if (ok) {
        for (int k = 0; k < 4; k++) mpfr_swap(coordinate(k), read[k]);
        mpfr_swap(l.width, read[4]);
        const mpfr_prec_t view_bits = coordinate_prec() + 64;
        for (int k = 0; k < 4; k++) {
            if (mpfr_get_prec(coordinate(k)) < view_bits) parse(coordinate(k), texts[k], view_bits);
            text_assign(&l.typed[k], texts[k]);
        }
        publish_doubles();
    }
    for (mpfr_ptr v : read) mpfr_clear(v);
    return ok;
}

void location_refine(mpfr_prec_t prec) {
    location_follow_doubles();
    for (int k = 0; k < 4; k++) refine(k, prec);
    publish_doubles();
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

void location_point(int px, int py, mpfr_ptr x, mpfr_ptr y) {
    location_follow_doubles();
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

void location_commit(unsigned moved, const double plotted[5]) {
    ViewLocation& l = view_location;
    if (moved & MOVED_CENTRE) {
        forget_typed(TYPED_CENTRE_X);
        forget_typed(TYPED_CENTRE_Y);
    }
    if (moved & MOVED_SEED) {
        forget_typed(TYPED_SEED_X);
        forget_typed(TYPED_SEED_Y);
    }
    // Where the double plot serves the new view, what the command computed
    // is what the double plot's own arithmetic gives: the doubles. The
    // location holds them exactly, so that it is the picture's place.
    if (!deep_rule()) {
        auto take = [](mpfr_ptr v, double d) {
            if (mpfr_get_prec(v) < 64) mpfr_set_prec(v, 64);
            mpfr_set_d(v, d, MPFR_RNDN);
        };
        if (moved & MOVED_CENTRE) {
            take(l.centre_x, plotted[0]);
            take(l.centre_y, plotted[1]);
        }
        if (moved & MOVED_WIDTH) take(l.width, plotted[2]);
        if (moved & MOVED_SEED) {
            take(l.seed_x, plotted[3]);
            take(l.seed_y, plotted[4]);
        }
    }
    // Typed decimals held to the bits the new view needs.
    const mpfr_prec_t prec = coordinate_prec() + 8;
    for (int k = 0; k < 4; k++) refine(k, prec);
    publish_doubles();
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
