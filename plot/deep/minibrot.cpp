// plot/deep/minibrot.cpp: the minibrot nearest a Mandelbrot view's centre:
// its period from a disc of orbits about the centre's, its nucleus by
// Newton's method in MPFR, its size from the derivatives along its orbit.
#include <algorithm>
#include <chrono>
#include <climits>
#include <cmath>
#include <vector>

#include "plot/deep/deep.h"

namespace {

// ---- Extended-range complex numbers --------------------------------------------------

// (x + i y) 2^e, with the larger of |x|, |y| in [0.5, 1), or both 0 (then
// e = 0): derivatives near a 1e-1000 minibrot reach 1e1000, its size 1e-1000.
struct Ext {
    double    x = 0.0, y = 0.0;
    long long e = 0;
};

Ext ext(double x, double y, long long e) {
    const double m = std::fmax(std::fabs(x), std::fabs(y));
    if (m == 0.0) return Ext{};
    if (!std::isfinite(m)) return Ext{NAN, NAN, 0};
    int k = 0;
    std::frexp(m, &k);
    return Ext{std::ldexp(x, -k), std::ldexp(y, -k), e + k};
}

bool ext_zero(Ext a) { return a.x == 0.0 && a.y == 0.0; }

Ext ext_mul(Ext a, Ext b) { return ext(a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x, a.e + b.e); }

Ext ext_add(Ext a, Ext b) {
    if (ext_zero(a)) return b;
    if (ext_zero(b)) return a;
    if (a.e < b.e) std::swap(a, b);
    if (a.e - b.e > 64) return a;   // b is below a's last bit
    const int shift = int(b.e - a.e);
    return ext(a.x + std::ldexp(b.x, shift), a.y + std::ldexp(b.y, shift), a.e);
}

Ext ext_recip(Ext a) {
    const double n = a.x * a.x + a.y * a.y;
    return ext(a.x / n, -a.y / n, -a.e);
}

Ext ext_twice(Ext a) { return ext_zero(a) ? a : Ext{a.x, a.y, a.e + 1}; }

// |a| as a real Ext.
Ext ext_abs(Ext a) { return ext(std::hypot(a.x, a.y), 0.0, a.e); }

double ext_log2(Ext a) { return ext_zero(a) ? -INFINITY : std::log2(std::hypot(a.x, a.y)) + double(a.e); }

// log2 |a| within a bit, from the exponent alone.
long long ext_ilog2(Ext a) { return ext_zero(a) ? LLONG_MIN : a.e; }

Ext ext_of(mpfr_srcptr x, mpfr_srcptr y) {
    long ex = 0, ey = 0;
    const double mx = mpfr_zero_p(x) ? 0.0 : mpfr_get_d_2exp(&ex, x, MPFR_RNDN);
    const double my = mpfr_zero_p(y) ? 0.0 : mpfr_get_d_2exp(&ey, y, MPFR_RNDN);
    const long e = mx == 0.0 ? ey : my == 0.0 ? ex : std::max(ex, ey);
    // The smaller part, when far below the larger, is 0 beside it anyway.
    auto align = [e](double m, long ep) { return ep - e < -1000 ? 0.0 : std::ldexp(m, int(ep - e)); };
    return ext(align(mx, ex), align(my, ey), e);
}

Ext ext_of_real(mpfr_srcptr x) {
    long e = 0;
    const double m = mpfr_zero_p(x) ? 0.0 : mpfr_get_d_2exp(&e, x, MPFR_RNDN);
    return ext(m, 0.0, e);
}

// t = the real part (im false) or the imaginary part of a.
void mpfr_of_ext(mpfr_ptr t, Ext a, bool im) {
    mpfr_set_d(t, im ? a.y : a.x, MPFR_RNDN);
    mpfr_mul_2si(t, t, long(a.e), MPFR_RNDN);
}

const Ext EXT_ONE = ext(1.0, 0.0, 0);

// ---- Polling and precision -----------------------------------------------------------

// The poll goes by the clock, as the reference orbit's does: the clock is
// read every few steps, the poll called once a quarter of a millisecond has
// passed.
using Clock = std::chrono::steady_clock;
const auto POLL_INTERVAL = std::chrono::microseconds(250);

struct Search {
    DeepPollFn        poll;
    Clock::time_point next_poll;
    int               until_clock = 0;
    long long         mag_bits = 1;             // log2 of the largest of |x|, |y| and 1, rounded up
    long long         iterations = 0;
    int               newton_steps = 0;
    long long         steps_max = 0;            // 0: no bound
    bool              over = false;             // the steps ran past steps_max
    double            log2_accuracy = INFINITY; // the nucleus to within 2^this at least
};

// Whether the steps allowed are used up, before a step (Newton's steps
// look further ahead).
bool out_of_steps(Search* s) {
    if (s->steps_max > 0 && s->iterations >= s->steps_max) s->over = true;
    return s->over;
}

// One MPFR step taken; true once the poll has asked to stop.
bool step_stops(Search* s, mpfr_prec_t prec) {
    s->iterations++;
    if (!s->poll || --s->until_clock > 0) return false;
    s->until_clock = prec > 4000 ? 1 : 8;
    if (Clock::now() < s->next_poll) return false;
    if (s->poll()) return true;
    s->next_poll = Clock::now() + POLL_INTERVAL;
    return false;
}

// Bits that resolve 2^log2_gap near the view (32 bits below it): rounding
// at each step then moves an orbit as much as moving its c by 2^-32 of the
// gap would, however far the orbit's derivatives carry it.
mpfr_prec_t bits_for(const Search* s, double log2_gap) {
    const double bits = double(s->mag_bits) - std::floor(log2_gap) + 32.0;
    return mpfr_prec_t(std::clamp(bits, 96.0, 1e9));
}

// z = z^2 + c on (x, y), with scratch xx, yy, xy.
void step(mpfr_ptr x, mpfr_ptr y, mpfr_srcptr cx, mpfr_srcptr cy, mpfr_ptr xx, mpfr_ptr yy, mpfr_ptr xy) {
    mpfr_sqr(xx, x, MPFR_RNDN);
    mpfr_sqr(yy, y, MPFR_RNDN);
    mpfr_mul(xy, x, y, MPFR_RNDN);
    mpfr_sub(x, xx, yy, MPFR_RNDN);
    mpfr_add(x, x, cx, MPFR_RNDN);
    mpfr_mul_2ui(xy, xy, 1, MPFR_RNDN);
    mpfr_add(y, xy, cy, MPFR_RNDN);
}

// ---- The period --------------------------------------------------------------------------

enum Found { PERIOD, LIMIT, ESCAPED, STOPPED };

// The periods of the nuclei in or near the disc of radius r about c, by the
// ball method. The disc's orbits lie about c's z_n within r |dz_n / dc| to
// the first order, so the first n with |z_n| < r |dz_n / dc| is the period
// of a nucleus in or near the disc (a nucleus c0 there has
// z_n ~ dz_n (c - c0) at its period): periods[0]. Beyond the first order,
// |z' - z| <= R gives |z'^2 + c' - z^2 - c| <= R (2 |z| + R) + r, so
// R_{n+1} = R_n (2 |z_n| + R_n) + r bounds every orbit of the disc about
// c's, and no period below the first n with |z_n| <= R_n has a nucleus in
// the disc: periods[1], no later than periods[0] (0: none). ESCAPED: the
// whole disc lies beyond 2 after some step, so no point of it is in the set.
Found find_period(Search* s, mpfr_srcptr cx, mpfr_srcptr cy, Ext r, long long maxit, long long periods[2]) {
    const mpfr_prec_t prec = bits_for(s, ext_log2(r));
    mpfr_t x, y, xx, yy, xy;
    mpfr_inits2(prec, x, y, xx, yy, xy, (mpfr_ptr)nullptr);
    mpfr_set_zero(x, 1);
    mpfr_set_zero(y, 1);
    const Ext two = ext(2.0, 0.0, 0);
    Ext z, dz, bound;
    periods[0] = periods[1] = 0;
    Found found = LIMIT;
    for (long long n = 1; n <= maxit; n++) {
        dz = ext_add(ext_mul(ext_twice(z), dz), EXT_ONE);
        // Past 2^64 the bound holds 0 for good and the step would only square it.
        if (bound.e < 64) bound = ext_add(ext_mul(bound, ext_add(ext_twice(ext_abs(z)), bound)), r);
        if (out_of_steps(s)) {
            found = STOPPED;
            break;
        }
        step(x, y, cx, cy, xx, yy, xy);
        z = ext_of(x, y);
        const double lz = ext_log2(z);
        if (!periods[1] && lz <= ext_log2(bound)) periods[1] = n;
        if (lz < ext_log2(ext_mul(r, dz))) {
            periods[0] = n;
            found = PERIOD;
            break;
        }
        if (lz > 1.0 && lz > ext_log2(ext_add(bound, two))) {
            found = ESCAPED;
            break;
        }
        if (step_stops(s, prec)) {
            found = STOPPED;
            break;
        }
    }
    mpfr_clears(x, y, xx, yy, xy, (mpfr_ptr)nullptr);
    return found;
}

// ---- The nucleus -------------------------------------------------------------------------

enum Newton { NUCLEUS, NO_NUCLEUS, NEWTON_STOPPED };

const int NEWTON_STEPS_MAX = 64;
// The nucleus is kept to 2^-48 of its size (or of the disc's radius, when
// smaller): a view that frames it is then centred to within 2^-35 of a
// pixel at 8192 pixels across.
const double NUCLEUS_BITS = 48.0;
// A point whose orbit comes within this of a root of a lower period
// (log2, below the size) is that root: another nucleus lies at a fair share
// of the size away.
const double LOWER_ROOT_BITS = 32.0;

// Newton's method on z_p(c) = 0 from (cx, cy), which becomes the nucleus
// (its bits raised as it needs), with its complex size in *size: with
// Lambda = dz_p / dz_1 = prod of 2 z_j (j = 1 .. p - 1) and dz_p / dc =
// Lambda beta, beta = 1 + sum 1 / (dz_j / dz_1), the copy is the whole set
// scaled by s = 1 / (beta Lambda^2) = 1 / (Lambda dz_p / dc). Each step's
// bits resolve the step it expects next (the square of the last one over
// the size) and no more.
Newton find_nucleus(Search* s, mpfr_ptr cx, mpfr_ptr cy, long long p, Ext r, Ext* size) {
    const double log2_r = ext_log2(r);
    mpfr_prec_t prec = mpfr_get_prec(cx);
    mpfr_t x, y, xx, yy, xy, t;
    mpfr_inits2(prec, x, y, xx, yy, xy, (mpfr_ptr)nullptr);
    mpfr_init2(t, 64);
    Newton result = NO_NUCLEUS;
    for (int steps = 0; steps < NEWTON_STEPS_MAX; steps++) {
        // A step takes p MPFR steps: one the steps left cannot hold is not begun.
        if (s->steps_max > 0 && s->iterations + p > s->steps_max) {
            s->over = true;
            result = NEWTON_STOPPED;
            break;
        }
        s->newton_steps++;
        for (mpfr_ptr v : {x, y, xx, yy, xy}) mpfr_set_prec(v, prec);
        mpfr_set_zero(x, 1);
        mpfr_set_zero(y, 1);
        Ext dz, lambda = EXT_ONE;
        long long lower = LLONG_MAX;            // log2 of the nearest lower period's Newton step, within a bit
        bool escaped = false, stopped = false;
        for (long long n = 0; n < p && !escaped && !stopped; n++) {
            const Ext z = ext_of(x, y);
            if (n >= 1) {
                lambda = ext_mul(lambda, ext_twice(z));
                lower = std::min(lower, ext_zero(z) ? LLONG_MIN : ext_ilog2(z) - ext_ilog2(dz));
            }
            dz = ext_add(ext_mul(ext_twice(z), dz), EXT_ONE);
            if (out_of_steps(s)) {
                stopped = true;
                break;
            }
            step(x, y, cx, cy, xx, yy, xy);
            // Far out, Newton's steps from here would crawl; and the squares would overflow.
            escaped = (!mpfr_zero_p(x) && mpfr_get_exp(x) > 64) || (!mpfr_zero_p(y) && mpfr_get_exp(y) > 64);
            stopped = step_stops(s, prec);
        }
        if (stopped) {
            result = NEWTON_STOPPED;
            break;
        }
        if (escaped) break;
        const Ext d = ext_mul(ext_of(x, y), ext_recip(dz));
        *size = ext_recip(ext_mul(lambda, dz));
        const double ld = ext_log2(d), ls = ext_log2(*size);
        if (!std::isfinite(ls) || ld > log2_r + 4.0) break;   // wandering off
        mpfr_of_ext(t, d, false);
        mpfr_sub(cx, cx, t, MPFR_RNDN);
        mpfr_of_ext(t, d, true);
        mpfr_sub(cy, cy, t, MPFR_RNDN);
        const double target = std::min(std::min(log2_r, ls) - NUCLEUS_BITS, s->log2_accuracy);
        if (ld < target && prec >= bits_for(s, target)) {
            // Here z_p is 0 to the bits used; a lower period's root at the
            // same place would be one of that period.
            if (!(double(lower) < ls - LOWER_ROOT_BITS)) result = NUCLEUS;
            break;
        }
        const double expected = std::min(ld, 2.0 * ld - ls);
        const mpfr_prec_t want = bits_for(s, std::max(expected, target));
        if (want > prec) {
            prec = want;
            mpfr_prec_round(cx, prec, MPFR_RNDN);
            mpfr_prec_round(cy, prec, MPFR_RNDN);
        }
    }
    mpfr_clears(x, y, xx, yy, xy, t, (mpfr_ptr)nullptr);
    return result;
}

// The discs searched, as powers of 2 times the view's half width: the
// view's own; where Newton's method fails from its periods, smaller ones
// about the centre (higher periods, nearer it), down to 1/64 of it; and
// where those have none either, larger ones (lower periods, farther off),
// up to 16 times it.
const int DISC_SHIFTS[] = {0, -2, -4, -6, 2, 4};

// Newton's method for a nucleus of period p from the centre, into (cx, cy);
// NUCLEUS when it finds one near the centre: within 2^log2_near of it, or
// with the centre inside the copy's own picture (2 |s| of it).
Newton nucleus_near(Search* s, mpfr_srcptr centre_x, mpfr_srcptr centre_y, long long p, Ext radius, double log2_near,
                    mpfr_ptr cx, mpfr_ptr cy, Ext* size) {
    for (mpfr_ptr v : {cx, cy}) mpfr_set_prec(v, bits_for(s, ext_log2(radius)));
    mpfr_set(cx, centre_x, MPFR_RNDN);
    mpfr_set(cy, centre_y, MPFR_RNDN);
    const Newton newton = find_nucleus(s, cx, cy, p, radius, size);
    if (newton != NUCLEUS) return newton;
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(cx));
    mpfr_sub(t, cx, centre_x, MPFR_RNDN);
    const Ext away_x = ext_of_real(t);
    mpfr_sub(t, cy, centre_y, MPFR_RNDN);
    const Ext away_y = ext_of_real(t);
    mpfr_clear(t);
    const double log2_away = ext_log2(ext_add(away_x, Ext{0.0, away_y.x, away_y.e}));
    return log2_away <= std::max(log2_near, ext_log2(*size) + 1.0) ? NUCLEUS : NO_NUCLEUS;
}

bool finite_number(mpfr_srcptr x) { return mpfr_number_p(x) != 0; }

}   // namespace

// ---- The finder --------------------------------------------------------------------------

const char* deep_minibrot_text(DeepMinibrotCode code) {
    static const char* const TEXTS[] = {
        "Found a minibrot",
        "No minibrot found near the centre within the iteration limit",
        "No minibrot here: every point near the centre escapes",
        "Minibrot search stopped",
        "No minibrot search with a seed other than 0",
        "No minibrot search: the view's numbers are not usable",
        "No minibrot found within the steps the search may take",
    };
    return unsigned(code) < sizeof TEXTS / sizeof TEXTS[0] ? TEXTS[code] : "";
}

void deep_minibrot_free(DeepMinibrot* m) {
    if (m->live) mpfr_clears(m->nucleus_x, m->nucleus_y, m->width, (mpfr_ptr)nullptr);
    *m = DeepMinibrot{};
}

DeepMinibrotCode deep_minibrot_find(DeepMinibrot* out, mpfr_srcptr centre_x, mpfr_srcptr centre_y,
                                    mpfr_srcptr seed_x, mpfr_srcptr seed_y, mpfr_srcptr width, long long maxit,
                                    DeepPollFn poll, long long steps_max, DeepReal accuracy) {
    deep_minibrot_free(out);
    if (!finite_number(centre_x) || !finite_number(centre_y) || !finite_number(seed_x) ||
        !finite_number(seed_y) || !finite_number(width) || mpfr_sgn(width) <= 0)
        return out->code = DEEP_MINIBROT_BAD;
    // The period and the nucleus belong to the orbit of 0; a seeded picture
    // shows another orbit, whose set has no copies about those nuclei.
    if (!mpfr_zero_p(seed_x) || !mpfr_zero_p(seed_y)) return out->code = DEEP_MINIBROT_SEEDED;

    Search s{poll, Clock::now() + POLL_INTERVAL, 8};
    s.steps_max = steps_max > 0 ? steps_max : 0;
    if (accuracy.m != 0.0) s.log2_accuracy = std::log2(std::fabs(accuracy.m)) + double(accuracy.e);
    for (mpfr_srcptr v : {centre_x, centre_y})
        if (!mpfr_zero_p(v)) s.mag_bits = std::max(s.mag_bits, (long long)mpfr_get_exp(v));
    Ext view_radius = ext_of_real(width);       // half the width: the disc of the view's own width
    view_radius.e--;
    mpfr_t cx, cy;
    mpfr_inits2(64, cx, cy, (mpfr_ptr)nullptr);
    Ext size;
    DeepMinibrotCode code = DEEP_MINIBROT_NONE;
    std::vector<long long> tried;               // the periods Newton's method has failed at
    long long period = 0;
    bool view_escaped = false, smaller = true;
    for (const int shift : DISC_SHIFTS) {
        if (shift < 0 && !smaller) continue;
        Ext radius = view_radius;
        radius.e += shift;
        long long periods[2];
        const Found found = find_period(&s, centre_x, centre_y, radius, maxit, periods);
        if (found == STOPPED) code = DEEP_MINIBROT_STOPPED;
        const double log2_near = ext_log2(radius) + 1.0 + std::max(0, shift);
        for (int k = 0; k < 2 && code == DEEP_MINIBROT_NONE; k++) {
            period = periods[k];
            if (!period || std::count(tried.begin(), tried.end(), period)) continue;
            tried.push_back(period);
            const Newton newton = nucleus_near(&s, centre_x, centre_y, period, radius, log2_near, cx, cy, &size);
            code = newton == NUCLEUS ? DEEP_MINIBROT_FOUND : newton == NEWTON_STOPPED ? DEEP_MINIBROT_STOPPED : code;
        }
        if (code != DEEP_MINIBROT_NONE) break;
        if (shift == 0 && found == ESCAPED) view_escaped = true;
        if (found != PERIOD) {
            // A larger disc that reaches the limit or escapes settles it;
            // a smaller one, only that smaller ones reach no further.
            if (shift > 0 || (shift == 0 && found == LIMIT)) break;
            smaller = false;
        }
    }
    if (code == DEEP_MINIBROT_NONE && view_escaped) code = DEEP_MINIBROT_ESCAPED;
    if (s.over) code = DEEP_MINIBROT_OVER;
    if (code == DEEP_MINIBROT_FOUND) {
        out->period = period;
        out->prec = mpfr_get_prec(cx);
        mpfr_init2(out->nucleus_x, out->prec);
        mpfr_init2(out->nucleus_y, out->prec);
        mpfr_init2(out->width, 53);
        out->live = true;
        mpfr_set(out->nucleus_x, cx, MPFR_RNDN);
        mpfr_set(out->nucleus_y, cy, MPFR_RNDN);
        const Ext abs = ext_abs(size);
        out->size = DeepReal{abs.x, abs.e};
        out->size_arg = std::atan2(size.y, size.x);
        mpfr_set_d(out->width, abs.x, MPFR_RNDN);
        mpfr_mul_2si(out->width, out->width, long(abs.e + 2), MPFR_RNDN);
    }
    mpfr_clears(cx, cy, (mpfr_ptr)nullptr);
    out->iterations = s.iterations;
    out->newton_steps = s.newton_steps;
    return out->code = code;
}
