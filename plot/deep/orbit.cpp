// plot/deep/orbit.cpp: extended-range reals and the reference orbits, computed
// in MPFR, stored as doubles (and extended where they come too near 0 for
// doubles), continued on demand.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <utility>

#include "plot/deep/deep.h"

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
    std::free(o->tiny);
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

// Makes room for one more extended point; false when no more memory can be had.
static bool tiny_make_room(DeepOrbit* o) {
    if (o->tiny_len < o->tiny_room) return true;
    const long long room = o->tiny_room < 64 ? 64 : o->tiny_room * 2;
    void* p = std::realloc(o->tiny, size_t(room) * sizeof(DeepOrbitTiny));
    if (!p) return false;
    o->tiny = static_cast<DeepOrbitTiny*>(p);
    o->tiny_room = room;
    return true;
}

const DeepOrbitTiny* deep_orbit_tiny(const DeepOrbit* o, long long m) {
    long long lo = 0, hi = o->tiny_len;
    while (lo < hi) {
        const long long mid = lo + (hi - lo) / 2;
        if (o->tiny[mid].m < m) lo = mid + 1;
        else hi = mid;
    }
    return lo < o->tiny_len && o->tiny[lo].m == m ? &o->tiny[lo] : nullptr;
}

// log2 |Z_m|, from the extended point where there is one.
static double log2_size(const DeepOrbit* o, long long m) {
    const DeepOrbitPoint Z = o->z[m];
    if (std::fmax(std::fabs(Z.x), std::fabs(Z.y)) < DEEP_TINY)
        if (const DeepOrbitTiny* t = deep_orbit_tiny(o, m)) return std::log2(std::hypot(t->x, t->y)) + double(t->e);
    return std::log2(std::hypot(Z.x, Z.y));
}

// log2(2^a + 2^b).
static double log2_sum(double a, double b) {
    if (a < b) std::swap(a, b);
    return b == -INFINITY ? a : a + std::log2(1.0 + std::exp2(b - a));
}

// A Julia orbit's held bits are demanded whenever the gap comes within this
// (log2) of the orbit's size: pixels 2^16 pixels away would be leaving it.
constexpr double RELEASE_MARGIN = 16.0;

// The gap after the step from stored point m - 1 to m: 2 |Z| gap + gap^2
// (+ the pixel for Mandelbrot), as if no term cancelled another; and the
// bits point m needs: its size over the gap, plus 64 (for Julia, held until
// pixels may leave, then demanded with those of every step before).
static void orbit_track_step(DeepOrbit* o, long long m) {
    if (!o->tracking) return;
    double gap = log2_sum(1.0 + log2_size(o, m - 1) + o->log2_gap, 2.0 * o->log2_gap);
    if (o->gap_adds_pixel) gap = log2_sum(gap, o->log2_pixel);
    o->log2_gap = gap;
    const double size = log2_size(o, m);
    auto ask = [](mpfr_prec_t& have, double bits) {
        if (bits > double(have)) have = bits > 1e9 ? mpfr_prec_t(1e9) : mpfr_prec_t(bits);
    };
    if (gap < size) ask(o->gap_adds_pixel ? o->prec_needed : o->prec_held, std::ceil(size - gap) + 64.0);
    if (!o->gap_adds_pixel) {
        // Rounding below the held bits lets the orbit drift from the true one
        // by up to the gap times 2^short, which grows and shrinks with the gap.
        const double short_bits = std::fmax(0.0, double(o->prec_held) - 64.0 - double(o->prec));
        if (!(gap + short_bits + RELEASE_MARGIN < size)) ask(o->prec_needed, double(o->prec_held));
    }
    if (!(gap < size)) o->tracking = false;   // the pixels no longer follow the orbit
}

// The MPFR point as (x, y) 2^e, the larger of |x|, |y| in [0.5, 1).
static DeepOrbitTiny tiny_of(const DeepOrbit* o) {
    long ex = 0, ey = 0;
    const double mx = mpfr_zero_p(o->x) ? 0.0 : mpfr_get_d_2exp(&ex, o->x, MPFR_RNDN);
    const double my = mpfr_zero_p(o->y) ? 0.0 : mpfr_get_d_2exp(&ey, o->y, MPFR_RNDN);
    const long e = mx == 0.0 ? ey : my == 0.0 ? ex : std::max(ex, ey);
    // The smaller part, when far below the larger, is 0 beside it anyway.
    auto align = [e](double m, long ep) { return ep - e < -2000 ? 0.0 : std::ldexp(m, int(ep - e)); };
    return DeepOrbitTiny{o->len, align(mx, ex), align(my, ey), e};
}

// Stores the MPFR point as doubles, and extended as well below DEEP_TINY
// (the caller made room for both); marks the orbit escaped past the bailout.
static void orbit_store(DeepOrbit* o) {
    const double x = mpfr_get_d(o->x, MPFR_RNDN), y = mpfr_get_d(o->y, MPFR_RNDN);
    if (std::fmax(std::fabs(x), std::fabs(y)) < DEEP_TINY && !(mpfr_zero_p(o->x) && mpfr_zero_p(o->y)))
        o->tiny[o->tiny_len++] = tiny_of(o);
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
    o->prec_held = 0;
    if (!o->tracking) return;
    if (!mandelbrot) {
        const double size = log2_size(o, 0);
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
    if (orbit_make_room(o, 1) && tiny_make_room(o)) orbit_store(o);
}

// An MPFR iteration costs from a fifth of a microsecond (128 bits) to a
// tenth of a millisecond (30,000 bits), so the poll goes by the clock: it is
// read every few iterations (far cheaper than one), and the poll called once
// a quarter of a millisecond has passed.
const auto POLL_INTERVAL = std::chrono::microseconds(250);
const int  CLOCK_EVERY = 8;             // iterations, below 4,000 bits; beyond, every one

// A periodic orbit back at 0: the point is 0 exactly (its MPFR value is
// the nucleus's last few bits, below the pixels' differences).
static void close_period(DeepOrbit* o) {
    const long long p = o->period;
    o->z[p] = DeepOrbitPoint{0.0, 0.0};
    if (o->tiny_len > 0 && o->tiny[o->tiny_len - 1].m == p) o->tiny_len--;
}

bool deep_orbit_extend(DeepOrbit* o, long long want, DeepPollFn poll) {
    if (!o->live) return true;
    if (o->period > 0) {
        if (o->len == o->period + 1) return true;
        want = o->period + 1;
    }
    using Clock = std::chrono::steady_clock;
    auto next_poll = Clock::now() + POLL_INTERVAL;
    const int clock_every = o->prec > 4000 ? 1 : CLOCK_EVERY;
    int until_clock = clock_every;
    while (!o->escaped && o->len < want) {
        // Out of memory: the orbit ends here, as if capped.
        if (!orbit_make_room(o, want) || !tiny_make_room(o)) return true;
        mpfr_sqr(o->xx, o->x, MPFR_RNDN);
        mpfr_sqr(o->yy, o->y, MPFR_RNDN);
        mpfr_mul(o->xy, o->x, o->y, MPFR_RNDN);
        mpfr_sub(o->x, o->xx, o->yy, MPFR_RNDN);
        mpfr_add(o->x, o->x, o->cx, MPFR_RNDN);
        mpfr_mul_2ui(o->xy, o->xy, 1, MPFR_RNDN);
        mpfr_add(o->y, o->xy, o->cy, MPFR_RNDN);
        orbit_store(o);
        if (o->period > 0 && o->len == o->period + 1) close_period(o);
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
