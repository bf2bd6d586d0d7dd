// plot/deep_orbit.cpp: extended-range reals and the reference orbits, computed
// in MPFR, stored as doubles, continued on demand.
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "plot/deep.h"

DeepReal deep_real_from_mpfr(mpfr_srcptr x) {
    if (mpfr_zero_p(x) || !mpfr_number_p(x)) return DeepReal{};
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, x, MPFR_RNDN);
    return DeepReal{m, e};
}

DeepReal deep_real_from_double(double x) {
    if (x == 0.0 || !std::isfinite(x)) return DeepReal{};
    int e = 0;
    const double m = std::frexp(x, &e);
    return DeepReal{m, e};
}

double deep_real_to_double(DeepReal x) {
    if (x.e > 2000) return x.m < 0 ? -INFINITY : INFINITY;
    if (x.e < -2000) return 0.0;
    return std::ldexp(x.m, int(x.e));
}

// ---- Orbits ----------------------------------------------------------------------

void deep_orbit_free(DeepOrbit* o) {
    if (o->live) mpfr_clears(o->x0, o->y0, o->cx, o->cy, o->x, o->y, o->xx, o->yy, o->xy, (mpfr_ptr)nullptr);
    std::free(o->z);
    *o = DeepOrbit{};
}

// Grows the stored points towards want entries, doubling; false when no more
// memory can be had.
static bool orbit_make_room(DeepOrbit* o, long long want) {
    if (o->len < o->room) return true;
    long long room = o->room < 1024 ? 1024 : o->room * 2;
    if (room > want) room = want;
    void* p = std::realloc(o->z, size_t(room) * sizeof(DeepOrbitPoint));
    if (!p) return false;
    o->z = static_cast<DeepOrbitPoint*>(p);
    o->room = room;
    return true;
}

// log2(2^a + 2^b).
static double log2_sum(double a, double b) {
    if (a < b) std::swap(a, b);
    return b == -INFINITY ? a : a + std::log2(1.0 + std::exp2(b - a));
}

// The gap after the step from stored point m - 1 to m: 2 |Z| gap + gap^2
// (+ the pixel for Mandelbrot), as if no term cancelled another; and the
// bits point m needs: its size over the gap, plus 64.
static void orbit_track_step(DeepOrbit* o, long long m) {
    if (!o->tracking) return;
    const DeepOrbitPoint Z = o->z[m - 1], next = o->z[m];
    double gap = log2_sum(1.0 + std::log2(std::hypot(Z.x, Z.y)) + o->log2_gap, 2.0 * o->log2_gap);
    if (o->gap_adds_pixel) gap = log2_sum(gap, o->log2_pixel);
    o->log2_gap = gap;
    const double size = std::log2(std::hypot(next.x, next.y));
    if (!(gap < size)) {
        o->tracking = false;   // the pixels no longer follow the orbit
        return;
    }
    const double bits = std::ceil(size - gap) + 64.0;
    if (bits > double(o->prec_needed)) o->prec_needed = bits > 1e9 ? mpfr_prec_t(1e9) : mpfr_prec_t(bits);
}

// Stores the MPFR point as doubles; marks the orbit escaped past the bailout.
static void orbit_store(DeepOrbit* o) {
    const double x = mpfr_get_d(o->x, MPFR_RNDN), y = mpfr_get_d(o->y, MPFR_RNDN);
    o->z[o->len++] = DeepOrbitPoint{x, y};
    if (!(BAILOUT_SQ > x * x + y * y)) o->escaped = true;
    if (o->len > 1) orbit_track_step(o, o->len - 1);
}

void deep_orbit_track(DeepOrbit* o, DeepReal pixel, bool mandelbrot) {
    o->tracking = o->len > 0 && pixel.m != 0.0;
    o->gap_adds_pixel = mandelbrot;
    o->log2_pixel = std::log2(std::fabs(pixel.m)) + double(pixel.e);
    // Mandelbrot pixels start together at the seed; Julia ones a pixel apart.
    o->log2_gap = mandelbrot ? -INFINITY : o->log2_pixel;
    o->prec_needed = 0;
    if (!o->tracking) return;
    if (!mandelbrot) {
        const double size = std::log2(std::hypot(o->z[0].x, o->z[0].y));
        if (size > o->log2_gap) o->prec_needed = mpfr_prec_t(std::ceil(size - o->log2_gap) + 64.0);
    }
    for (long long m = 1; m < o->len && o->tracking; m++) orbit_track_step(o, m);
}

void deep_orbit_start(DeepOrbit* o, mpfr_srcptr x0, mpfr_srcptr y0, mpfr_srcptr cx, mpfr_srcptr cy,
                      mpfr_prec_t prec) {
    deep_orbit_free(o);
    mpfr_inits2(prec, o->x0, o->y0, o->cx, o->cy, o->x, o->y, o->xx, o->yy, o->xy, (mpfr_ptr)nullptr);
    o->live = true;
    o->prec = prec;
    mpfr_set(o->x0, x0, MPFR_RNDN);
    mpfr_set(o->y0, y0, MPFR_RNDN);
    mpfr_set(o->cx, cx, MPFR_RNDN);
    mpfr_set(o->cy, cy, MPFR_RNDN);
    mpfr_set(o->x, o->x0, MPFR_RNDN);
    mpfr_set(o->y, o->y0, MPFR_RNDN);
    if (orbit_make_room(o, 1)) orbit_store(o);
}

// An MPFR iteration costs from a fifth of a microsecond (128 bits) to a
// tenth of a millisecond (30,000 bits), so the poll goes by the clock: it is
// read every few iterations (far cheaper than one), and the poll called once
// a quarter of a millisecond has passed.
const auto POLL_INTERVAL = std::chrono::microseconds(250);
const int  CLOCK_EVERY = 8;             // iterations, below 4,000 bits; beyond, every one

bool deep_orbit_extend(DeepOrbit* o, long long want, DeepPollFn poll) {
    if (!o->live) return true;
    using Clock = std::chrono::steady_clock;
    auto next_poll = Clock::now() + POLL_INTERVAL;
    const int clock_every = o->prec > 4000 ? 1 : CLOCK_EVERY;
    int until_clock = clock_every;
    while (!o->escaped && o->len < want) {
        if (!orbit_make_room(o, want)) return true;   // out of memory: the orbit ends here, as if capped
        mpfr_sqr(o->xx, o->x, MPFR_RNDN);
        mpfr_sqr(o->yy, o->y, MPFR_RNDN);
        mpfr_mul(o->xy, o->x, o->y, MPFR_RNDN);
        mpfr_sub(o->x, o->xx, o->yy, MPFR_RNDN);
        mpfr_add(o->x, o->x, o->cx, MPFR_RNDN);
        mpfr_mul_2ui(o->xy, o->xy, 1, MPFR_RNDN);
        mpfr_add(o->y, o->xy, o->cy, MPFR_RNDN);
        orbit_store(o);
        if (poll && --until_clock == 0) {
            until_clock = clock_every;
            if (Clock::now() >= next_poll) {
                if (poll()) return false;
                next_poll = Clock::now() + POLL_INTERVAL;
            }
        }
    }
    return true;
}

bool deep_orbit_matches(const DeepOrbit* o, mpfr_srcptr x0, mpfr_srcptr y0, mpfr_srcptr cx, mpfr_srcptr cy,
                        mpfr_prec_t prec) {
    if (!o->live || o->prec < prec) return false;
    mpfr_t t;
    mpfr_init2(t, o->prec);
    bool same = true;
    mpfr_srcptr given[4] = {x0, y0, cx, cy};
    mpfr_srcptr held[4] = {o->x0, o->y0, o->cx, o->cy};
    for (int k = 0; k < 4 && same; k++) {
        mpfr_set(t, given[k], MPFR_RNDN);
        same = mpfr_equal_p(t, held[k]) != 0;
    }
    mpfr_clear(t);
    return same;
}
