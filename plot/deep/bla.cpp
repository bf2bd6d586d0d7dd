// plot/deep/bla.cpp: the approximation tables: runs of 2^l steps merged
// pairwise, level by level, each a map of the second degree in z and dc with
// the radius within which it holds; and from every index the run to the next
// stop, built backwards.
//
// One step from index m, z' = 2 Z_m z + z^2 + dc, is itself of the second
// degree, so a run is exact up to what merging drops: the terms of the third
// and fourth degree of the composition, which stay below (|z| / |2 Z|)^2 of
// the linear part at each step while |z| <= EPS |2 Z_m|: 2^-42 or less with
// EPS = 2^-21. A run of the first degree (z^2 dropped, 2^-23 of a step kept
// as the share) moved a pixel's z, and the pixel's place with it, by a few
// 1e-5 of a pixel per run (z follows the pixel's offset from the reference
// nearly in proportion, some 50 pixels away in a typical deep view): enough
// to change the count of pixels near the boundary, where a billionth of a
// pixel changes it, and 1% of the spiral's pixels by more than 4 in a
// colour channel. Within rl = EPS^2 |2 Z_m| the second-degree part is itself
// below that share and the linear part alone is applied.
//
// Merging run 1 (A1 .. E1, r1) and then run 2 (A2 .. E2, r2), with
// z1 = A1 z + B1 dc + C1 z^2 + D1 z dc + E1 dc^2:
//   A = A2 A1,  B = A2 B1 + B2,  C = A2 C1 + C2 A1^2,
//   D = A2 D1 + 2 C2 A1 B1 + D2 A1,  E = A2 E1 + C2 B1^2 + D2 B1 + E2,
// valid while |z| <= r1 and |z1| <= r2, where
//   |z1| <= |A1| |z| + |B1| |dc|max + |C1| |z|^2 + |D1| |z| |dc|max + |E1| |dc|max^2;
// r is the root of that bound, and there is no radius when even z = 0 leaves
// it above r2. A radius of 0 still serves z = 0 exactly (a Mandelbrot
// pixel's first steps). rl is merged the same way.
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "plot/deep/deep.h"

namespace {

// The share dropped at each step, EPS^2, adds up over the runs a pixel takes,
// and chaotic pixels (those near the limit, whose count changes when they
// move by a billionth of a pixel) amplify it over the iterations after it;
// both grow with the limit. So from a limit of EPS_ITERATIONS on, EPS shrinks
// in proportion to it. At such limits the smaller radii cost no time: pixels
// in step part less often (the benchmark's 1e-100 view at 300,000 is 13%
// faster for it, the copies at 100,000 to 300,000 within 3%).
constexpr double EPS = 0x1p-21;
constexpr double EPS_ITERATIONS = 20000.0;
inline double eps_for(long long maxit) {
    return maxit > EPS_ITERATIONS ? EPS * (EPS_ITERATIONS / double(maxit)) : EPS;
}
// A and B stay below 2^400, so that a scaled difference (up to 2^64) times
// them stays in range: a run that grows more is never made, and a pixel takes
// several shorter ones instead. C, D and E, which multiply squares, stay
// below 2^900.
constexpr double COEFF_MAX = 0x1p400;
constexpr double QUAD_MAX = 0x1p900;
// Radii below this (from reference points near 0) serve only z = 0: the
// scaled loop could not tell a smaller |z| from it.
constexpr double RADIUS_MIN = 0x1p-900;

inline double clean_radius(double r) { return r > 0.0 && r < RADIUS_MIN ? 0.0 : r; }

// A run with its radius, as the tables are built.
struct Run {
    DeepBlaRun  f;
    DeepBlaQuad q;
    double      r;
};

struct Cx {
    double x, y;
};
inline Cx mul(Cx a, Cx b) { return Cx{a.x * b.x - a.y * b.y, a.x * b.y + a.y * b.x}; }
inline Cx add(Cx a, Cx b) { return Cx{a.x + b.x, a.y + b.y}; }
inline Cx twice(Cx a) { return Cx{a.x + a.x, a.y + a.y}; }
// |a|, by the square root where the squares stay in range (hypot costs several
// times as much, and merging takes five).
inline double size(Cx a) {
    const double m = std::fmax(std::fabs(a.x), std::fabs(a.y));
    return m > 0x1p-500 && m < 0x1p500 ? std::sqrt(a.x * a.x + a.y * a.y) : std::hypot(a.x, a.y);
}

inline Run single_step(const DeepBla& t, const DeepOrbitPoint& Z) {
    const double ax = Z.x + Z.x, ay = Z.y + Z.y;
    // A radius scale (tests) scales EPS, and the share dropped as its square.
    const double a = size(Cx{ax, ay}), eps = t.eps * t.radius_scale;
    const DeepBlaRun f = {ax, ay, t.julia ? 0.0 : 1.0, 0.0, clean_radius(eps * eps * a)};
    return Run{f, DeepBlaQuad{1.0, 0.0, 0.0, 0.0, 0.0, 0.0}, clean_radius(eps * a)};
}

// Run s1, then run s2.
inline Run merge(const Run& s1, const Run& s2, double dc_max) {
    const DeepBlaRun &f1 = s1.f, &f2 = s2.f;
    const DeepBlaQuad &q1 = s1.q, &q2 = s2.q;
    const Cx A1{f1.ax, f1.ay}, B1{f1.bx, f1.by}, C1{q1.cx, q1.cy}, D1{q1.dx, q1.dy}, E1{q1.ex, q1.ey};
    const Cx A2{f2.ax, f2.ay}, B2{f2.bx, f2.by}, C2{q2.cx, q2.cy}, D2{q2.dx, q2.dy}, E2{q2.ex, q2.ey};
    const Cx A = mul(A2, A1), B = add(mul(A2, B1), B2);
    const Cx C = add(mul(A2, C1), mul(C2, mul(A1, A1)));
    const Cx D = add(add(mul(A2, D1), twice(mul(C2, mul(A1, B1)))), mul(D2, A1));
    const Cx E = add(add(mul(A2, E1), mul(C2, mul(B1, B1))), add(mul(D2, B1), E2));
    // The largest |z| whose bound on |z1| stays within r2 (NaN for none).
    const double a1 = size(A1), b1 = size(B1), c1 = size(C1), d1 = size(D1), e1 = size(E1);
    auto within = [&](double r1, double r2) -> double {
        const double room = r2 - (b1 * dc_max + e1 * dc_max * dc_max);
        if (!(room >= 0.0) || std::isnan(r1)) return NAN;
        const double b = a1 + d1 * dc_max;
        const double r = b > 0.0 || c1 > 0.0 ? 2.0 * room / (b + std::sqrt(b * b + 4.0 * c1 * room)) : INFINITY;
        return std::fmin(r1, r);
    };
    Run out;
    out.f = {A.x, A.y, B.x, B.y, clean_radius(within(f1.rl, f2.rl))};
    out.q = {C.x, C.y, D.x, D.y, E.x, E.y};
    out.r = within(s1.r, s2.r);
    if (!(std::fmax(std::fmax(std::fabs(A.x), std::fabs(A.y)), std::fmax(std::fabs(B.x), std::fabs(B.y))) <= COEFF_MAX))
        out.r = NAN;
    for (double q : {C.x, C.y, D.x, D.y, E.x, E.y})
        if (!(std::fabs(q) <= QUAD_MAX)) out.r = NAN;
    out.r = clean_radius(out.r);
    return out;
}

void bla_free(DeepBla* t) {
    std::free(t->store);
    std::free(t->quad_store);
    std::free(t->radius_store);
    std::free(t->skip);
    std::free(t->skip_quad);
    std::free(t->reach_sq);
    *t = DeepBla{};
}

// Sizes t for its orbit: level l has one run per whole 2^l steps the orbit
// holds (its last point is where steps end).
bool bla_alloc(DeepBla* t, const DeepOrbit* o, bool julia, double dc_max, double radius_scale) {
    bla_free(t);
    t->orbit = o;
    t->julia = julia;
    t->eps = eps_for(deep_view.maxit);
    t->dc_max = dc_max;
    t->radius_scale = radius_scale;
    const long long steps = o->len - 1;
    long long total = 0;
    for (int l = DEEP_BLA_FIRST_LEVEL; l < DEEP_BLA_LEVELS_MAX && (steps >> l) > 0; l++) {
        t->count[l] = steps >> l;
        total += t->count[l];
        t->top = l;
    }
    if (total == 0) return true;
    t->store = static_cast<DeepBlaRun*>(std::malloc(size_t(total) * sizeof(DeepBlaRun)));
    t->quad_store = static_cast<DeepBlaQuad*>(std::malloc(size_t(total) * sizeof(DeepBlaQuad)));
    t->radius_store = static_cast<double*>(std::malloc(size_t(total) * sizeof(double)));
    t->skip = static_cast<DeepBlaSkip*>(std::malloc(size_t(steps + 1) * sizeof(DeepBlaSkip)));
    t->skip_quad = static_cast<DeepBlaQuad*>(std::malloc(size_t(steps + 1) * sizeof(DeepBlaQuad)));
    t->reach_sq = static_cast<double*>(std::malloc(size_t(steps + 1) * sizeof(double)));
    if (!t->store || !t->quad_store || !t->radius_store || !t->skip || !t->skip_quad || !t->reach_sq) {
        bla_free(t);
        return false;
    }
    long long at = 0;
    for (int l = DEEP_BLA_FIRST_LEVEL; l <= t->top; l++) {
        t->level[l] = t->store + at;
        t->quad[l] = t->quad_store + at;
        t->radius[l] = t->radius_store + at;
        at += t->count[l];
    }
    return true;
}

// Whether the runs to the next stop end at index m: the reference comes
// near 0 there (its step has a small radius, and pixels whose z outgrew it
// stop following it closely there), or m is the end of a block.
constexpr double STOP_NEAR_SQ = 0x1p-20;        // |Z_m| < 1/1024
inline bool is_stop(const DeepOrbitPoint& Z, long long m) {
    return m % DEEP_BLA_SKIP_BLOCK == 0 || Z.x * Z.x + Z.y * Z.y < STOP_NEAR_SQ;
}

// The runs to the next stop from every index in [first, last), where last is
// a stop or the end; built backwards, each run its first step followed by
// the next index's run. Where merging leaves no radius (or coefficients too
// large), the run ends after its first step instead.
void build_skips(DeepBla* t, long long first, long long last) {
    const DeepOrbitPoint* Z = t->orbit->z;
    Run next{};
    long long to = last;
    for (long long m = last - 1; m >= first; m--) {
        Run run = single_step(*t, Z[m]);
        if (m + 1 == last || is_stop(Z[m + 1], m + 1)) {
            to = m + 1;
        } else {
            const Run merged = merge(run, next, t->dc_max);
            if (std::isnan(merged.r)) to = m + 1;
            else run = merged;
        }
        next = run;
        t->skip[m] = DeepBlaSkip{run.r, to, run.f};
        t->skip_quad[m] = run.q;
        // A run of the levels from m starts with the first level's (built
        // before this), and none holds more than it.
        const long long j = m >> DEEP_BLA_FIRST_LEVEL;
        double reach = run.r;
        if ((m & ((1LL << DEEP_BLA_FIRST_LEVEL) - 1)) == 0 && j < t->count[DEEP_BLA_FIRST_LEVEL])
            reach = std::fmax(reach, t->radius[DEEP_BLA_FIRST_LEVEL][j]);   // fmax passes over NaN
        t->reach_sq[m] = reach * reach;
    }
}

}   // namespace

void deep_bla_build_range(DeepBla* t, int level, long long first, long long last) {
    if (level > t->top || level < DEEP_BLA_FIRST_LEVEL) return;
    if (last > t->count[level]) last = t->count[level];
    DeepBlaRun* out = t->level[level];
    DeepBlaQuad* out_q = t->quad[level];
    double* out_r = t->radius[level];
    if (level == DEEP_BLA_FIRST_LEVEL) {
        const DeepOrbitPoint* Z = t->orbit->z;
        for (long long j = first; j < last; j++) {
            const long long m = j << level;
            Run run = single_step(*t, Z[m]);
            for (long long k = 1; k < (1LL << level); k++) run = merge(run, single_step(*t, Z[m + k]), t->dc_max);
            out[j] = run.f;
            out_q[j] = run.q;
            out_r[j] = run.r;
        }
        return;
    }
    const DeepBlaRun* below = t->level[level - 1];
    const DeepBlaQuad* below_q = t->quad[level - 1];
    const double* below_r = t->radius[level - 1];
    for (long long j = first; j < last; j++) {
        const Run a = {below[2 * j], below_q[2 * j], below_r[2 * j]};
        const Run b = {below[2 * j + 1], below_q[2 * j + 1], below_r[2 * j + 1]};
        const Run run = merge(a, b, t->dc_max);
        out[j] = run.f;
        out_q[j] = run.q;
        out_r[j] = run.r;
    }
    if (level == DEEP_BLA_SKIP_LEVEL)
        for (long long j = first; j < last; j++) build_skips(t, j << level, (j + 1) << level);
}

bool deep_bla_alloc() {
    DeepView& v = deep_view;
    v.bla_ready = false;
    // The largest offset of a pixel or a supersample from the reference.
    const double reach = std::hypot(v.screen_w / 2 + 1.0 + std::fabs(v.centre_dx),
                                    v.screen_h / 2 + 1.0 + std::fabs(v.centre_dy));
    DeepReal dc = deep_real_from_double(reach * v.pixel.m);
    dc.e += v.pixel.e;
    const double dc_max = deep_real_to_double(dc);
    bool ok = bla_alloc(&v.view_bla, &v.view_orbit, v.julia, dc_max, v.bla_radius_scale);
    if (v.crit == &v.crit_orbit) ok = bla_alloc(&v.crit_bla, &v.crit_orbit, v.julia, dc_max, v.bla_radius_scale) && ok;
    else bla_free(&v.crit_bla);
    if (!ok) deep_bla_free();
    return ok;
}

void deep_bla_finish() {
    for (DeepBla* t : {&deep_view.view_bla, &deep_view.crit_bla}) {
        if (t->top < 0) continue;
        // The blocks past the last whole one, and the end that has no run.
        const long long steps = t->orbit->len - 1;
        const long long blocks = t->top >= DEEP_BLA_SKIP_LEVEL ? t->count[DEEP_BLA_SKIP_LEVEL] : 0;
        build_skips(t, blocks * DEEP_BLA_SKIP_BLOCK, steps);
        t->skip[steps] = DeepBlaSkip{NAN, steps, DeepBlaRun{}};
        t->skip_quad[steps] = DeepBlaQuad{};
        t->reach_sq[steps] = NAN;
        double r = 0.0;   // fmax passes over NaN
        for (long long m = 0; m < steps; m++) r = std::fmax(r, t->skip[m].r);
        for (long long j = 0; j < t->count[DEEP_BLA_FIRST_LEVEL]; j++) r = std::fmax(r, t->radius[DEEP_BLA_FIRST_LEVEL][j]);
        t->r_max = r;
    }
    deep_view.bla_ready = deep_view.view_bla.top >= 0 || deep_view.crit_bla.top >= 0;
}

void deep_bla_build() {
    if (!deep_bla_alloc()) return;
    for (DeepBla* t : {&deep_view.view_bla, &deep_view.crit_bla})
        for (int l = DEEP_BLA_FIRST_LEVEL; l <= t->top; l++) deep_bla_build_range(t, l, 0, t->count[l]);
    deep_bla_finish();
}

void deep_bla_free() {
    bla_free(&deep_view.view_bla);
    bla_free(&deep_view.crit_bla);
    deep_view.bla_ready = false;
}
