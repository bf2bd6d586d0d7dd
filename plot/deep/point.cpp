// plot/deep/point.cpp: one pixel by perturbation: the plain loop in doubles,
// the scaled loop for differences below the doubles' range, and rebasing.
//
// With w = Z_m + z the pixel's full value against the reference point Z_m:
//   Mandelbrot  z' = 2 Z_m z + z^2 + dc   (z_0 = 0, dc = the pixel's offset in the plane)
//   Julia       z' = 2 Z_m z + z^2        (z_0 = the pixel's offset in the plane)
// The step is computed as z (2 Z_m + z) + dc: one product fewer on the chain
// from z to z'. While |z| is below 2^-500 it is kept as z~ = z * 2^k (k > 0),
// which turns the step into z~' = z~ (2 Z_m + z~ 2^-k) + dc~ with dc~ = dc * 2^k; z~ is rescaled
// each time it leaves [2^-64, 2^64], and goes back to plain doubles (k = 0) once
// |z| or |dc| reaches 2^-480. Where the reference point itself lies below the
// doubles' range (DEEP_TINY), the scaled loop steps with its extended form
// instead; the plain loop has no need to, as 2 Z_m is lost beside a plain z.
#include <bit>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "plot/deep/deep.h"
#include "plot/deep/pixel.h"
#include "plot/plot_internal.h"

namespace {

constexpr double    TINY_SQ = 0x1p-1000;        // plain |z|^2 below this: scale (|z| < 2^-500)
constexpr long long PLAIN_EXP = -480;           // a scaled |z| or |dc| from 2^-480 on: plain again
constexpr double    SCALED_LO_SQ = 0x1p-128;    // |z~|^2 outside these: rescale
constexpr double    SCALED_HI_SQ = 0x1p128;
// In the scaled loop |z| < 2^-416, so |Z + z| < |z| needs |Z| < 2^-415: the
// exact test runs only where |w|^2 is below this.
constexpr double    NEAR_ZERO_SQ = 0x1p-800;
constexpr long long NO_EXP = LLONG_MIN / 4;     // the exponent of 0

// 2^e for -1022 <= e <= 1023, from its bits.
inline double pow2(long long e) { return std::bit_cast<double>(uint64_t(e + 1023) << 52); }

// ldexp for any exponent. Where 2^e is a double, by a product, which rounds
// the exact result once as ldexp does, at a fraction of its cost; a result
// below half the least double is 0. Beyond +-4000 a double is 0 or infinite
// anyway.
inline double scale2(double x, long long e) {
    if (e >= -1022 && e <= 1023) return x * pow2(e);
    if (e <= -1140 && std::fabs(x) < 0x1p64) return x * 0.0;
    if (e > 4000) e = 4000;
    if (e < -4000) e = -4000;
    return std::ldexp(x, int(e));
}

// The exponent e with 2^(e-1) <= x < 2^e, for x > 0 (from the bits of a
// normal double).
inline long long exponent_of(double x) {
    const long long biased = (std::bit_cast<uint64_t>(x) >> 52) & 0x7FF;
    return biased != 0 ? biased - 1022 : std::ilogb(x) + 1;
}

// Chooses the representation of z: plain when |z| or |dc| reaches 2^PLAIN_EXP
// (or both are 0), else scaled so that the larger of the two is near 1.
}   // namespace

void deep_pixel_scale(DeepPixel& p) {
    const double mz = std::fmax(std::fabs(p.zx), std::fabs(p.zy));
    long long e = mz != 0.0 ? exponent_of(mz) - p.k : NO_EXP;
    if (p.dc_exp > e) e = p.dc_exp;
    if (e == NO_EXP || e >= PLAIN_EXP) {
        p.zx = scale2(p.zx, -p.k);
        p.zy = scale2(p.zy, -p.k);
        p.k = 0;
        p.s = 1.0;
        p.inv_s = 1.0;
        p.dcx = scale2(p.dmx, p.de);
        p.dcy = scale2(p.dmy, p.de);
        return;
    }
    const long long k = -e;
    p.zx = scale2(p.zx, k - p.k);
    p.zy = scale2(p.zy, k - p.k);
    p.k = k;
    p.s = scale2(1.0, -k);
    p.inv_s = k <= 1023 ? pow2(k) : DBL_MAX;   // finite: 0 * inv_s stays 0
    p.dcx = scale2(p.dmx, p.de + k);
    p.dcy = scale2(p.dmy, p.de + k);
}

namespace {

// A reference point as (x, y) 2^e: extended where the orbit keeps it so.
struct RefPoint {
    double    x, y;
    long long e;
    bool      extended;
};

inline RefPoint reference_at(const DeepOrbit* o, long long m) {
    const DeepOrbitPoint Z = o->z[m];
    if (o->tiny_len > 0 && std::fmax(std::fabs(Z.x), std::fabs(Z.y)) < DEEP_TINY)
        if (const DeepOrbitTiny* t = deep_orbit_tiny(o, m)) return RefPoint{t->x, t->y, t->e, true};
    return RefPoint{Z.x, Z.y, 0, false};
}

// Whether, against Z = 0, the scaled step would lose z^2: z~ (z~ 2^-k) leaves
// the doubles once 2^-k does, which matters where dc~ is far below z~ (a
// Julia pixel has no dc at all).
constexpr long long SQUARE_K = 900;
constexpr double    DC_SMALL = 0x1p-64;
inline bool square_lost(const DeepPixel& p) {
    return p.k > SQUARE_K && std::fmax(std::fabs(p.dcx), std::fabs(p.dcy)) < DC_SMALL;
}

// In the scaled loop: rebases when the orbit ends at m or when |Z_m + z| < |z|
// (with rebasing on), computing w = Z_m + z at a scale both fit in. Z is
// the reference point at m. True when it rebased.
__attribute__((noinline)) bool scaled_rebase(DeepPixel& p, bool at_end, bool rebase, const RefPoint& Z) {
    const double mZ = std::fmax(std::fabs(Z.x), std::fabs(Z.y));
    const double mz = std::fmax(std::fabs(p.zx), std::fabs(p.zy));
    long long e = mz != 0.0 ? exponent_of(mz) - p.k : NO_EXP;
    if (mZ != 0.0 && exponent_of(mZ) + Z.e > e) e = exponent_of(mZ) + Z.e;
    if (e == NO_EXP) e = 0;
    const long long k = -e;
    const double zx = scale2(p.zx, k - p.k), zy = scale2(p.zy, k - p.k);
    const double wx = scale2(Z.x, k + Z.e) + zx, wy = scale2(Z.y, k + Z.e) + zy;
    if (!deep_rebases(rebase, wx * wx + wy * wy, zx * zx + zy * zy, at_end)) return false;
    DeepOn on = {p.orbit, nullptr, 0, p.bla};
    deep_rebase(deep_on(deep_view.crit), on, p.m, p.zx, p.zy, wx, wy);
    p.orbit = on.orbit;
    p.bla = on.bla;
    p.k = k;
    deep_pixel_scale(p);
    return true;
}

// In the scaled loop, one iteration from a reference point below the
// doubles' range (Z extended, or 0): z' = z (2 Z + z) + dc, with 2 Z + z
// taken at the scale of the larger of the two and z' at its own, for
// z (2 Z + z) is about the square of either, and may lie far below dc or far
// above it. A z' below 2^ZERO_EXP (a Julia pixel squared again and again) is 0.
constexpr long long ZERO_EXP = -(1LL << 40);
__attribute__((noinline)) void scaled_tiny_step(DeepPixel& p, const RefPoint& Z) {
    const double mZ = std::fmax(std::fabs(Z.x), std::fabs(Z.y));
    const double mz = std::fmax(std::fabs(p.zx), std::fabs(p.zy));
    long long et = mZ != 0.0 ? exponent_of(mZ) + 1 + Z.e : NO_EXP;   // 2 Z + z = (tx, ty) 2^et
    if (mz != 0.0 && exponent_of(mz) - p.k > et) et = exponent_of(mz) - p.k;
    if (et == NO_EXP) et = 0;   // z = Z = 0
    const double tx = scale2(Z.x + Z.x, Z.e - et) + scale2(p.zx, -p.k - et);
    const double ty = scale2(Z.y + Z.y, Z.e - et) + scale2(p.zy, -p.k - et);
    const double qx = p.zx * tx - p.zy * ty, qy = p.zx * ty + p.zy * tx;   // z (2 Z + z) = q 2^(et - k)
    const double mq = std::fmax(std::fabs(qx), std::fabs(qy));
    long long e = mq != 0.0 ? exponent_of(mq) + et - p.k : NO_EXP;
    if (p.dc_exp > e) e = p.dc_exp;
    if (e < ZERO_EXP) {   // z' = 0
        p.zx = p.zy = 0.0;
        p.k = 0;
    } else {
        const long long k = -e;
        p.zx = scale2(qx, et - p.k + k) + scale2(p.dmx, p.de + k);
        p.zy = scale2(qy, et - p.k + k) + scale2(p.dmy, p.de + k);
        p.k = k;
    }
    p.m++;
    p.i++;
    deep_pixel_scale(p);
}

// Asks for the memory a paused pixel's next turn from index m reads: the
// reference point, the run from the first level at an aligned index, and
// the run to the next stop from m + after (the plain loop looks at it
// first, the scaled loop after a step), when that is not past the end.
inline void fetch_turn(const DeepOrbitPoint* Z, const DeepBla* t, long long m, long long after, long long end) {
    __builtin_prefetch(Z + m);
    if (!t) return;
    if (m + after <= end) __builtin_prefetch(t->skip + m + after);
    if ((m & BLA_ALIGN) == 0 && (m >> DEEP_BLA_FIRST_LEVEL) < t->count[DEEP_BLA_FIRST_LEVEL])
        __builtin_prefetch(t->radius[DEEP_BLA_FIRST_LEVEL] + (m >> DEEP_BLA_FIRST_LEVEL));
}

// The pixel's place in the orbit, and what moving it on changes.
struct Place {
    long long& m;
    long long& i;
    uint64_t&  skipped;
};

// Takes the run to the next stop from the place's index when its radius,
// times f (2^k for a scaled z, 1 for a plain one), holds z (zn = |z|^2) and
// it ends within the limit.
inline bool take_skip(const DeepBla* t, double zn, double f, double s, long long maxit, double& zx, double& zy, double dcx,
                      double dcy, Place at) {
    const DeepBlaSkip& e = t->skip[at.m];
    const double r = e.r * f;
    if (!(zn <= r * r && e.to - at.m <= maxit - at.i)) return false;
    const DeepBlaRun& run = e.run;
    const double rl = run.rl * f;
    apply_run(run, t->skip_quad[at.m], zx, zy, dcx, dcy, !(zn <= rl * rl), s);
    at.i += e.to - at.m;
    at.skipped += uint64_t(e.to - at.m);
    at.m = e.to;
    return true;
}

// A loop's state back into the pixel, when the loop leaves it.
inline void put_back(DeepPixel& p, double zx, double zy, long long i, long long m, const DeepBla* bla,
                     uint64_t skipped, long long budget) {
    p.zx = zx;
    p.zy = zy;
    p.i = i;
    p.m = m;
    p.bla = bla;
    p.skipped = skipped;
    p.budget = budget;
}

// The plain loop, until the pixel finishes or z becomes scaled (RUN_ALL), or
// also until it starts an iteration with z beyond every run's radius, after
// one iteration at least (RUN_LINEAR: the vector kernels do those iterations,
// which are plain steps). Each iteration: after a step, the run from here to
// the next stop if it holds z (a step past a close approach of the reference
// is mostly followed by one); the checks (finished, rebase, scale); then one
// of: at an aligned index the longest run from there that holds z, the run
// to the next stop, a step.
enum { RUN_ALL, RUN_LINEAR };
template <int MODE>
inline int plain_run(DeepPixel& p) {
    const long long maxit = deep_view.maxit;
    const bool rebase = deep_view.rebase;
    const DeepOn crit = deep_on(deep_view.crit);
    const double r_max_sq = deep_runs_reach_sq();
    DeepOn on = {p.orbit, p.orbit->z, p.orbit->len - 1, p.bla};
    const double dcx = p.dcx, dcy = p.dcy, tiny_sq = p.tiny_sq;
    double zx = p.zx, zy = p.zy;
    long long i = p.i, m = p.m, budget = p.budget;
    uint64_t skipped = p.skipped;
    bool stepped = p.stepped;
    auto leave = [&] {
        put_back(p, zx, zy, i, m, on.bla, skipped, budget);
        p.orbit = on.orbit;
    };
    // The run to the next stop from m, if it holds z (zn = |z|^2).
    auto skip = [&](double zn) {
        return take_skip(on.bla, zn, 1.0, 1.0, maxit, zx, zy, dcx, dcy, Place{m, i, skipped});
    };
    int result = DEEP_STEPPED;
    for (bool first = true;; first = false) {
        double zn = zx * zx + zy * zy;
        const bool reach = on.bla && zn <= r_max_sq;
        if (MODE == RUN_LINEAR && !first && !reach) break;
        if (budget <= 0) {
            fetch_turn(on.Z, on.bla, m, 0, on.end);
            result = DEEP_PAUSED;
            break;
        }
        budget--;
        if (stepped && reach && skip(zn)) zn = zx * zx + zy * zy;
        double Zx = on.Z[m].x, Zy = on.Z[m].y;
        const double wx = Zx + zx, wy = Zy + zy;
        const double wn = wx * wx + wy * wy;
        if (!(i < maxit && BAILOUT_SQ > wn)) {
            leave();
            p.wx = wx;
            p.wy = wy;
            return DEEP_FINISHED;
        }
        if (deep_rebases(rebase, wn, zn, m == on.end)) {
            deep_rebase(crit, on, m, zx, zy, wx, wy);
            zn = wn;
            Zx = Zy = 0.0;
        }
        if (zn < tiny_sq) {
            leave();
            p.stepped = false;
            deep_pixel_scale(p);
            if (p.k != 0) return DEEP_SCALED;
        }
        stepped = false;
        if (on.bla && zn <= r_max_sq) {
            const DeepBla* bla = on.bla;
            const DeepMove move = deep_choose(bla, m, maxit - i, zn);
            if (move.kind != DEEP_MOVE_STEP) {
                const bool level = move.kind == DEEP_MOVE_LEVEL;
                const DeepBlaRun& run = level ? bla->level[move.level][move.at] : bla->skip[m].run;
                const DeepBlaQuad& quad = level ? bla->quad[move.level][move.at] : bla->skip_quad[m];
                const long long steps = level ? 1LL << move.level : bla->skip[m].to - m;
                apply_run(run, quad, zx, zy, dcx, dcy, !(zn <= run.rl * run.rl));
                m += steps;
                i += steps;
                skipped += uint64_t(steps);
                continue;
            }
        }
        deep_step(Zx, Zy, zx, zy, dcx, dcy, zx, zy);
        m++;
        i++;
        stepped = true;
    }
    leave();
    p.stepped = stepped;
    return result;
}

}   // namespace

bool deep_pixel_plain_run(DeepPixel& p) { return plain_run<RUN_ALL>(p) == DEEP_FINISHED; }
int  deep_pixel_plain_linear(DeepPixel& p) { return plain_run<RUN_LINEAR>(p); }

bool deep_pixel_scaled_run(DeepPixel& p) {
    const long long maxit = deep_view.maxit;
    const bool rebase = deep_view.rebase;
    const DeepOrbitPoint* Z;
    long long end;
    bool has_tiny;
    double s, inv_s, dcx, dcy, zx, zy;
    long long i, m;
    long long budget = p.budget;
    const DeepBla* bla;
    uint64_t skipped = p.skipped;
    // The loop's state from the pixel, after a change made there; and back.
    auto load = [&] {
        Z = p.orbit->z;
        end = p.orbit->len - 1;
        has_tiny = p.orbit->tiny_len > 0;
        s = p.s;
        inv_s = p.inv_s;
        dcx = p.dcx;
        dcy = p.dcy;
        zx = p.zx;
        zy = p.zy;
        i = p.i;
        m = p.m;
        bla = p.bla;
    };
    auto save = [&] { put_back(p, zx, zy, i, m, bla, skipped, budget); };
    load();
    for (;;) {
        if (budget <= 0) {
            fetch_turn(Z, bla, m, 1, end);
            save();
            return false;
        }
        budget--;
        double Zx = Z[m].x, Zy = Z[m].y;
        const double wx = Zx + zx * s, wy = Zy + zy * s;
        const double wn = wx * wx + wy * wy;
        if (!(i < maxit && BAILOUT_SQ > wn)) {
            save();
            p.wx = wx;
            p.wy = wy;
            return true;
        }
        // Z = 0 (an orbit that stays at 0, or a view from 0) makes w = z:
        // nothing to rebase, and no slow path for each of its steps, unless
        // Z may be a point kept extended, or the step would lose z^2.
        bool stepped = false;
        if (m == end || (wn < NEAR_ZERO_SQ && (Zx != 0.0 || Zy != 0.0 || has_tiny || square_lost(p)))) {
            save();
            scaled_rebase(p, m == end, rebase, reference_at(p.orbit, m));
            // The step from here (Z_0 = 0 after rebasing) in extended form,
            // where doubles cannot take it.
            const RefPoint R = reference_at(p.orbit, p.m);
            if (R.extended || (R.x == 0.0 && R.y == 0.0 && square_lost(p))) {
                scaled_tiny_step(p, R);
                stepped = true;
            }
            if (p.k == 0) return false;
            load();
            Zx = Z[m].x;
            Zy = Z[m].y;
        }
        if (!stepped) {
            long long steps = 1;
            const DeepBlaRun* run = nullptr;
            if (bla && (m & BLA_ALIGN) == 0) {
                int level;
                const double zn = zx * zx + zy * zy;
                const DeepBlaQuad* quad;
                run = deep_bla_find(bla, m, maxit - i, zn, inv_s, &level, &quad);
                if (run) {
                    const double rl = run->rl * inv_s;
                    apply_run(*run, *quad, zx, zy, dcx, dcy, !(zn <= rl * rl), s);
                    steps = 1LL << level;
                    skipped += uint64_t(steps);
                }
            }
            if (!run) {
                const double tx = (Zx + Zx) + zx * s, ty = (Zy + Zy) + zy * s;   // 2 Z + z
                const double nx = (zx * tx - zy * ty) + dcx;
                const double ny = (zx * ty + zy * tx) + dcy;
                zx = nx;
                zy = ny;
            }
            m += steps;
            i += steps;
        }
        if (bla) take_skip(bla, zx * zx + zy * zy, inv_s, s, maxit, zx, zy, dcx, dcy, Place{m, i, skipped});
        const double zn = zx * zx + zy * zy;
        if (!(zn >= SCALED_LO_SQ && zn <= SCALED_HI_SQ)) {
            save();
            deep_pixel_scale(p);
            if (p.k == 0) return false;
            load();
        }
    }
}

void deep_pixel_start(DeepPixel& p, double ox, double oy) {
    const DeepView& v = deep_view;
    // Field by field: a pixel starts for every few hundred iterations, and
    // clearing the record first costs a call.
    p.orbit = &v.view_orbit;
    p.bla = deep_table_of(p.orbit);
    p.i = p.m = 0;
    p.skipped = 0;
    p.stepped = false;
    p.done = false;
    p.wx = p.wy = 0.0;
    p.s = p.inv_s = 1.0;
    p.dcx = p.dcy = 0.0;
    if (v.julia) {
        const double ex = ox * v.pixel.m, ey = oy * v.pixel.m;   // the offset in the plane, over 2^e
        p.zx = ex;
        p.zy = ey;
        p.k = -v.pixel.e;
        p.dmx = p.dmy = 0.0;
        p.de = 0;
        p.dc_exp = NO_EXP;
    } else {
        // The offset from the reference's c, which lies off the centre where
        // it is a nucleus.
        const double ex = (ox + v.centre_dx) * v.pixel.m, ey = (oy + v.centre_dy) * v.pixel.m;
        p.zx = p.zy = 0.0;
        p.k = 0;
        p.dmx = ex;
        p.dmy = ey;
        p.de = v.pixel.e;
        const double md = std::fmax(std::fabs(ex), std::fabs(ey));
        p.dc_exp = md != 0.0 ? exponent_of(md) + p.de : NO_EXP;
    }
    // With |dc| from 2^-480 on, z is never below 2^-500 for more than a step.
    p.tiny_sq = p.dc_exp >= PLAIN_EXP ? 0.0 : TINY_SQ;
    p.budget = LLONG_MAX;
    deep_pixel_scale(p);
}

float deep_pixel_count(const DeepPixel& p, DeepCounts* counts) {
    if (counts) {
        counts->performed += uint64_t(p.i) - p.skipped;
        counts->skipped += p.skipped;
    }
    return escape_count(p.i, p.wx, p.wy, deep_view.maxit);
}

int deep_pixel_result(const DeepPixel& p, DeepCounts* counts) { return cell_of_count(deep_pixel_count(p, counts)); }

float deep_point_stoppable(double ox, double oy, DeepCounts* counts, const std::atomic<bool>* stop,
                           long long* until_look) {
    if (!deep_view.ready) return count_of_code(CODE_LIMIT);
    DeepPixel p;
    deep_pixel_start(p, ox, oy);
    p.budget = *until_look;
    while (!(p.k == 0 ? deep_pixel_plain_run(p) : deep_pixel_scaled_run(p))) {
        if (p.budget > 0) continue;   // changed between plain and scaled
        if (stop && stop->load(std::memory_order_relaxed)) return count_of_code(CODE_UNVISITED);
        p.budget = KERNEL_STOP_CHECK;
    }
    *until_look = p.budget;
    return deep_pixel_count(p, counts);
}

float deep_point_count(double ox, double oy, DeepCounts* counts) {
    long long until_look = KERNEL_STOP_CHECK;
    return deep_point_stoppable(ox, oy, counts, nullptr, &until_look);
}

int deep_point(double ox, double oy, DeepCounts* counts) { return cell_of_count(deep_point_count(ox, oy, counts)); }
