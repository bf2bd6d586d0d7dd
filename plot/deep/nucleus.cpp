// plot/deep/nucleus.cpp: the view's reference at a minibrot's nucleus. A
// Mandelbrot view from 0 beside a minibrot takes its reference orbit at the
// minibrot's nucleus, whose orbit of 0 comes back to 0 after its period p
// and then repeats: one period computed in MPFR stands for every iteration
// (a pixel that reaches its end goes on from its start, the same point, as
// rebasing takes it), where the centre's orbit takes the limit's. The search
// may take an eighth of the MPFR steps the centre's orbit would; where it
// finds no nucleus within the view's width of the centre, the reference
// stays at the centre.
#include <algorithm>
#include <cmath>

#include "plot/deep/deep.h"

namespace {

// The search's share of the steps the centre's orbit would take: where it
// finds nothing, the plot costs that much more; where it finds a nucleus,
// one period and the search take some seven periods.
constexpr long long SEARCH_SHARE = 8;

// The nucleus to within 2^-56 of a pixel: the reference's error, injected
// once a period where it is taken for exactly 0, stays far below the
// rounding of the pixels' offsets in doubles (2^-53 of some hundred pixels).
constexpr long long ACCURACY_BITS = 56;

// The last search: what it ran for, and what it found.
struct Search {
    bool         held = false;                  // it ran to its end for the key below
    mpfr_t       cx, cy;                        // the centre, at the bits the pixel size asks
    DeepReal     pixel;
    int          screen_w = 0;
    long long    steps = 0;                     // the MPFR steps it could take
    DeepMinibrot found;
    bool         serves = false;                // found one the reference may start at
};
Search search;

// Whether the view may take its reference at a nucleus: Mandelbrot from 0.
bool may_serve() {
    const DeepView& v = deep_view;
    return v.nucleus && !v.julia && v.given && mpfr_zero_p(v.start_x) && mpfr_zero_p(v.start_y) &&
           v.pixel.m != 0.0;
}

// The centre at the bits the pixel size asks (its decimals read again at
// those bits where it was typed), whatever bits the orbits have taken since:
// the search's key, and its place.
void centre_at_pixel_bits(mpfr_ptr x, mpfr_ptr y) {
    const DeepView& v = deep_view;
    const mpfr_prec_t prec = deep_precision(v.pixel);
    mpfr_srcptr given[2] = {v.c_x, v.c_y};
    mpfr_ptr out[2] = {x, y};
    for (int k = 0; k < 2; k++) {
        mpfr_init2(out[k], prec);
        if (v.typed[2 + k]) mpfr_strtofr(out[k], v.typed[2 + k], nullptr, 0, MPFR_RNDN);
        else mpfr_set(out[k], given[k], MPFR_RNDN);
    }
}

long long steps_for(long long orbit_entries) { return orbit_entries / SEARCH_SHARE; }

// Whether the last search ran for the view as it is set, with the steps
// orbit_entries allow.
bool search_holds(long long orbit_entries) {
    const Search& s = search;
    const DeepView& v = deep_view;
    if (!s.held || s.screen_w != v.screen_w || s.pixel.m != v.pixel.m || s.pixel.e != v.pixel.e ||
        s.steps != steps_for(orbit_entries))
        return false;
    mpfr_t x, y;
    centre_at_pixel_bits(x, y);
    const bool same = mpfr_equal_p(x, s.cx) && mpfr_equal_p(y, s.cy);
    mpfr_clears(x, y, (mpfr_ptr)nullptr);
    return same;
}

void search_free() {
    Search& s = search;
    if (s.held) mpfr_clears(s.cx, s.cy, (mpfr_ptr)nullptr);
    deep_minibrot_free(&s.found);
    s = Search{};
}

// x as an MPFR number of 64 bits.
void set_real(mpfr_ptr to, DeepReal x) {
    mpfr_init2(to, 64);
    mpfr_set_d(to, x.m, MPFR_RNDN);
    mpfr_mul_2si(to, to, long(x.e), MPFR_RNDN);
}

}   // namespace

void deep_nucleus_reset() { search_free(); }

bool deep_nucleus_search(DeepPollFn poll, long long orbit_entries) {
    if (!may_serve() || search_holds(orbit_entries)) return true;
    search_free();
    const DeepView& v = deep_view;
    Search& s = search;
    mpfr_t cx, cy, zero, width;
    centre_at_pixel_bits(cx, cy);
    mpfr_init2(zero, 2);
    mpfr_set_zero(zero, 1);
    DeepReal w = deep_real_from_double(v.pixel.m * v.screen_w);
    w.e += v.pixel.e;
    set_real(width, w);
    const long long steps = steps_for(orbit_entries);
    const DeepReal accuracy = {v.pixel.m, v.pixel.e - ACCURACY_BITS};
    const DeepMinibrotCode code = deep_minibrot_find(&s.found, cx, cy, zero, zero, width, steps, poll, steps, accuracy);
    bool near = false;
    if (code == DEEP_MINIBROT_FOUND) {
        // Pixels' offsets from a nucleus farther off would lose bits in doubles.
        mpfr_t dx, dy;
        mpfr_inits2(mpfr_get_prec(s.found.nucleus_x), dx, dy, (mpfr_ptr)nullptr);
        mpfr_sub(dx, s.found.nucleus_x, cx, MPFR_RNDN);
        mpfr_sub(dy, s.found.nucleus_y, cy, MPFR_RNDN);
        mpfr_hypot(dx, dx, dy, MPFR_RNDN);
        near = mpfr_lessequal_p(dx, width) && s.found.period < orbit_entries;
        mpfr_clears(dx, dy, (mpfr_ptr)nullptr);
    }
    if (code != DEEP_MINIBROT_STOPPED) {
        s.held = true;
        mpfr_init2(s.cx, mpfr_get_prec(cx));
        mpfr_init2(s.cy, mpfr_get_prec(cy));
        mpfr_set(s.cx, cx, MPFR_RNDN);
        mpfr_set(s.cy, cy, MPFR_RNDN);
        s.pixel = v.pixel;
        s.screen_w = v.screen_w;
        s.steps = steps;
        s.serves = near;
    } else {
        deep_minibrot_free(&s.found);
    }
    mpfr_clears(cx, cy, zero, width, (mpfr_ptr)nullptr);
    return code != DEEP_MINIBROT_STOPPED;
}

bool deep_nucleus_pending(long long orbit_entries) { return may_serve() && !search_holds(orbit_entries); }

const DeepMinibrot* deep_nucleus_serving(long long orbit_entries) {
    return may_serve() && search_holds(orbit_entries) && search.serves ? &search.found : nullptr;
}

void deep_nucleus_offset(const DeepOrbit* o, double* dx, double* dy) {
    *dx = *dy = 0.0;
    const Search& s = search;
    if (o->period == 0 || !s.held) return;
    const DeepView& v = deep_view;
    mpfr_t t, pixel;
    mpfr_init2(t, std::max(mpfr_get_prec(s.cx), o->prec) + 64);
    set_real(pixel, v.pixel);
    mpfr_sub(t, s.cx, o->cx, MPFR_RNDN);
    mpfr_div(t, t, pixel, MPFR_RNDN);
    *dx = mpfr_get_d(t, MPFR_RNDN);
    mpfr_sub(t, s.cy, o->cy, MPFR_RNDN);
    mpfr_div(t, t, pixel, MPFR_RNDN);
    *dy = mpfr_get_d(t, MPFR_RNDN);
    mpfr_clears(t, pixel, (mpfr_ptr)nullptr);
}
