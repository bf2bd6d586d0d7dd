// app/deep_point.cpp: one pixel by perturbation: the plain loop in doubles,
// the scaled loop for differences below the doubles' range, and rebasing.
//
// With w = Z_m + z the pixel's full value against the reference point Z_m:
//   Mandelbrot  z' = 2 Z_m z + z^2 + dc   (z_0 = 0, dc = the pixel's offset in the plane)
//   Julia       z' = 2 Z_m z + z^2        (z_0 = the pixel's offset in the plane)
// The step is computed as z (2 Z_m + z) + dc: one product fewer on the chain
// from z to z'. While |z| is below 2^-500 it is kept as z~ = z * 2^k (k > 0),
// which turns the step into z~' = z~ (2 Z_m + z~ 2^-k) + dc~ with dc~ = dc * 2^k; z~ is rescaled
// each time it leaves [2^-64, 2^64], and goes back to plain doubles (k = 0) once
// |z| or |dc| reaches 2^-480.
#include <cfloat>
#include <climits>
#include <cmath>

#include "app/deep.h"
#include "app/plot_internal.h"

namespace {

constexpr double    TINY_SQ = 0x1p-1000;        // plain |z|^2 below this: scale (|z| < 2^-500)
constexpr long long PLAIN_EXP = -480;           // a scaled |z| or |dc| from 2^-480 on: plain again
constexpr double    SCALED_LO_SQ = 0x1p-128;    // |z~|^2 outside these: rescale
constexpr double    SCALED_HI_SQ = 0x1p128;
// In the scaled loop |z| < 2^-416, so |Z + z| < |z| needs |Z| < 2^-415: the
// exact test runs only where |w|^2 is below this.
constexpr double    NEAR_ZERO_SQ = 0x1p-800;
constexpr long long NO_EXP = LLONG_MIN / 4;     // the exponent of 0

// ldexp for any exponent: beyond these a double is 0 or infinite anyway.
inline double scale2(double x, long long e) {
    if (e > 4000) e = 4000;
    if (e < -4000) e = -4000;
    return std::ldexp(x, int(e));
}

// The exponent e with 2^(e-1) <= x < 2^e, for x > 0.
inline long long exponent_of(double x) { return std::ilogb(x) + 1; }

struct Pixel {
    double           zx, zy;                    // z * 2^k
    long long        k;                         // 0: plain doubles
    double           s;                         // 2^-k (0 when below the doubles)
    double           dcx, dcy;                  // dc * 2^k
    double           dmx, dmy;                  // dc = (dmx, dmy) * 2^de
    long long        de, dc_exp;                // dc_exp: |dc| < 2^dc_exp, NO_EXP for 0
    double           tiny_sq;                   // the plain loop scales below this |z|^2
    double           inv_s;                     // 2^k (the largest double above the doubles)
    long long        i, m;
    const DeepOrbit* orbit;
    const DeepBla*   bla;                       // the orbit's table, or null
    uint64_t         skipped;                   // iterations taken as runs
    double           wx, wy;                    // the full value at the end
};

// The table that goes with an orbit, when the tables are built.
inline const DeepBla* table_of(const DeepOrbit* o) {
    const DeepView& v = deep_view;
    if (!v.bla_ready) return nullptr;
    return o == &v.view_orbit ? &v.view_bla : &v.crit_bla;
}

// The longest run from index m, at most left steps, whose radius holds z:
// zn = |z|^2 times f^2 (f = 2^k for a scaled z, 1 for a plain one). Radii
// shrink as runs grow, so the shortest is tried first. Null when none holds.
inline const DeepBlaStep* bla_find(const DeepBla* t, long long m, long long left, double zn, double f, int* level) {
    int l = DEEP_BLA_FIRST_LEVEL;
    long long j = m >> l;
    if (l > t->top || j >= t->count[l] || (1LL << l) > left) return nullptr;
    const DeepBlaStep* best = &t->level[l][j];
    double r = best->r * f;
    if (!(zn <= r * r)) return nullptr;
    while (l < t->top && (j & 1) == 0 && (2LL << l) <= left && (j >> 1) < t->count[l + 1]) {
        const DeepBlaStep* next = &t->level[l + 1][j >> 1];
        r = next->r * f;
        if (!(zn <= r * r)) break;
        best = next;
        l++;
        j >>= 1;
    }
    *level = l;
    return best;
}

constexpr long long BLA_ALIGN = (1LL << DEEP_BLA_FIRST_LEVEL) - 1;

// Chooses the representation of z: plain when |z| or |dc| reaches 2^PLAIN_EXP
// (or both are 0), else scaled so that the larger of the two is near 1.
__attribute__((noinline)) void pixel_scale(Pixel& p) {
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
    p.inv_s = std::fmin(scale2(1.0, k), DBL_MAX);   // finite: 0 * inv_s stays 0
    p.dcx = scale2(p.dmx, p.de + k);
    p.dcy = scale2(p.dmy, p.de + k);
}

// In the scaled loop: rebases when the orbit ends at m or when |Z_m + z| < |z|
// (with rebasing on), computing w = Z_m + z at a scale both fit in.
__attribute__((noinline)) void scaled_rebase(Pixel& p, bool at_end, bool rebase) {
    const DeepOrbitPoint Z = p.orbit->z[p.m];
    const double mZ = std::fmax(std::fabs(Z.x), std::fabs(Z.y));
    const double mz = std::fmax(std::fabs(p.zx), std::fabs(p.zy));
    long long e = mz != 0.0 ? exponent_of(mz) - p.k : NO_EXP;
    if (mZ != 0.0 && exponent_of(mZ) > e) e = exponent_of(mZ);
    if (e == NO_EXP) e = 0;
    const long long k = -e;
    const double zx = scale2(p.zx, k - p.k), zy = scale2(p.zy, k - p.k);
    const double wx = scale2(Z.x, k) + zx, wy = scale2(Z.y, k) + zy;
    if (!at_end && !(rebase && wx * wx + wy * wy < zx * zx + zy * zy)) return;
    p.zx = wx;
    p.zy = wy;
    p.k = k;
    p.m = 0;
    p.orbit = deep_view.crit;
    p.bla = table_of(p.orbit);
    pixel_scale(p);
}

// Runs while z is plain. Returns true when the pixel has finished, false
// when z became scaled.
bool plain_run(Pixel& p) {
    const long long maxit = deep_view.maxit;
    const bool rebase = deep_view.rebase;
    const DeepOrbit* crit = deep_view.crit;
    const DeepBla* crit_bla = table_of(crit);
    const DeepOrbitPoint* Z = p.orbit->z;
    long long end = p.orbit->len - 1;
    const double dcx = p.dcx, dcy = p.dcy, tiny_sq = p.tiny_sq;
    double zx = p.zx, zy = p.zy;
    long long i = p.i, m = p.m;
    const DeepBla* bla = p.bla;
    uint64_t skipped = p.skipped;
    for (;;) {
        double Zx = Z[m].x, Zy = Z[m].y;
        const double wx = Zx + zx, wy = Zy + zy;
        const double wn = wx * wx + wy * wy;
        if (!(i < maxit && BAILOUT_SQ > wn)) {
            p.i = i;
            p.wx = wx;
            p.wy = wy;
            p.skipped = skipped;
            return true;
        }
        double zn = zx * zx + zy * zy;
        if ((rebase && wn < zn) || m == end) {
            // Z_0 of the orbit from 0 is 0: the full value becomes the difference.
            zx = wx;
            zy = wy;
            zn = wn;
            m = 0;
            p.orbit = crit;
            Z = crit->z;
            end = crit->len - 1;
            Zx = Zy = 0.0;
            bla = crit_bla;
        }
        if (zn < tiny_sq) {
            p.zx = zx;
            p.zy = zy;
            p.i = i;
            p.m = m;
            p.bla = bla;
            p.skipped = skipped;
            pixel_scale(p);
            if (p.k != 0) return false;
        }
        if (bla && (m & BLA_ALIGN) == 0) {
            int level;
            if (const DeepBlaStep* run = bla_find(bla, m, maxit - i, zn, 1.0, &level)) {
                const double nx = (run->ax * zx - run->ay * zy) + (run->bx * dcx - run->by * dcy);
                const double ny = (run->ax * zy + run->ay * zx) + (run->bx * dcy + run->by * dcx);
                zx = nx;
                zy = ny;
                m += 1LL << level;
                i += 1LL << level;
                skipped += 1ULL << level;
                continue;
            }
        }
        const double tx = (Zx + Zx) + zx, ty = (Zy + Zy) + zy;   // 2 Z + z
        const double nx = (zx * tx - zy * ty) + dcx;
        const double ny = (zx * ty + zy * tx) + dcy;
        zx = nx;
        zy = ny;
        m++;
        i++;
    }
}

// Runs while z is scaled. Returns true when the pixel has finished, false
// when z became plain.
bool scaled_run(Pixel& p) {
    const long long maxit = deep_view.maxit;
    const bool rebase = deep_view.rebase;
    const DeepOrbitPoint* Z = p.orbit->z;
    long long end = p.orbit->len - 1;
    double s = p.s, inv_s = p.inv_s, dcx = p.dcx, dcy = p.dcy;
    double zx = p.zx, zy = p.zy;
    long long i = p.i, m = p.m;
    const DeepBla* bla = p.bla;
    uint64_t skipped = p.skipped;
    for (;;) {
        double Zx = Z[m].x, Zy = Z[m].y;
        const double wx = Zx + zx * s, wy = Zy + zy * s;
        const double wn = wx * wx + wy * wy;
        if (!(i < maxit && BAILOUT_SQ > wn)) {
            p.i = i;
            p.wx = wx;
            p.wy = wy;
            p.skipped = skipped;
            return true;
        }
        if (m == end || wn < NEAR_ZERO_SQ) {
            p.zx = zx;
            p.zy = zy;
            p.i = i;
            p.m = m;
            p.bla = bla;
            p.skipped = skipped;
            scaled_rebase(p, m == end, rebase);
            if (p.k == 0) return false;
            Z = p.orbit->z;
            end = p.orbit->len - 1;
            m = p.m;
            zx = p.zx;
            zy = p.zy;
            s = p.s;
            inv_s = p.inv_s;
            dcx = p.dcx;
            dcy = p.dcy;
            bla = p.bla;
            Zx = Z[m].x;
            Zy = Z[m].y;
        }
        double nx, ny;
        long long steps = 1;
        const DeepBlaStep* run = nullptr;
        if (bla && (m & BLA_ALIGN) == 0) {
            int level;
            run = bla_find(bla, m, maxit - i, zx * zx + zy * zy, inv_s, &level);
            if (run) {
                nx = (run->ax * zx - run->ay * zy) + (run->bx * dcx - run->by * dcy);
                ny = (run->ax * zy + run->ay * zx) + (run->bx * dcy + run->by * dcx);
                steps = 1LL << level;
                skipped += uint64_t(steps);
            }
        }
        if (!run) {
            const double tx = (Zx + Zx) + zx * s, ty = (Zy + Zy) + zy * s;   // 2 Z + z
            nx = (zx * tx - zy * ty) + dcx;
            ny = (zx * ty + zy * tx) + dcy;
        }
        zx = nx;
        zy = ny;
        m += steps;
        i += steps;
        const double zn = zx * zx + zy * zy;
        if (!(zn >= SCALED_LO_SQ && zn <= SCALED_HI_SQ)) {
            p.zx = zx;
            p.zy = zy;
            p.i = i;
            p.m = m;
            p.bla = bla;
            p.skipped = skipped;
            pixel_scale(p);
            if (p.k == 0) return false;
            zx = p.zx;
            zy = p.zy;
            s = p.s;
            inv_s = p.inv_s;
            dcx = p.dcx;
            dcy = p.dcy;
        }
    }
}

}   // namespace

int deep_point(double ox, double oy, DeepCounts* counts) {
    const DeepView& v = deep_view;
    if (!v.ready) return CODE_LIMIT;
    Pixel p{};
    p.orbit = &v.view_orbit;
    p.bla = table_of(p.orbit);
    const double ex = ox * v.pixel.m, ey = oy * v.pixel.m;   // the offset in the plane, over 2^e
    if (v.julia) {
        p.zx = ex;
        p.zy = ey;
        p.k = -v.pixel.e;
        p.dc_exp = NO_EXP;
    } else {
        p.dmx = ex;
        p.dmy = ey;
        p.de = v.pixel.e;
        const double md = std::fmax(std::fabs(ex), std::fabs(ey));
        p.dc_exp = md != 0.0 ? exponent_of(md) + p.de : NO_EXP;
    }
    // With |dc| from 2^-480 on, z is never below 2^-500 for more than a step.
    p.tiny_sq = p.dc_exp >= PLAIN_EXP ? 0.0 : TINY_SQ;
    pixel_scale(p);
    while (!(p.k == 0 ? plain_run(p) : scaled_run(p))) {
    }
    if (counts) {
        counts->performed += uint64_t(p.i) - p.skipped;
        counts->skipped += p.skipped;
    }
    return escape_result(p.i, p.wx, p.wy, v.maxit);
}
