// plot/deep_bla.cpp: the bilinear approximation tables: runs of 2^l steps
// merged pairwise, level by level, with the radius within which each holds;
// and from every index the run to the next stop, built backwards.
//
// One step from index m, z' = 2 Z_m z + z^2 + dc, drops z^2 against A z with
// A = 2 Z_m; the part dropped is |z| / |A| of the part kept. A radius of
// r = EPS |A| bounds that share by EPS at every step of a run, and the error
// it leaves in z is a few EPS of z at most. While z follows the linear map,
// z is nearly proportional to the pixel's offset dc from the reference, so a
// relative error in z is the error of moving the pixel by that share of its
// offset: at EPS = 2^-23 and 400 pixels from the centre, 1/20000 of a pixel
// per run. Pixels take from a few runs to a few thousand; the worst measured
// (the 1e-100 benchmark view, 100,000 iterations per pixel at 800 pixels wide)
// moves by 1/50 of a pixel, far below what a colour or a supersample can
// show. Sixteen times this EPS moves that view's pixels by a sixth of one;
// the test pictures, with fewer runs, by a hundred-thousandth.
//
// Merging run 1 (A1, B1, r1) and then run 2 (A2, B2, r2):
//   z1 = A1 z + B1 dc,  z2 = A2 z1 + B2 dc = (A2 A1) z + (A2 B1 + B2) dc,
// valid while |z| <= r1 and |z1| <= r2; |z1| <= |A1| |z| + |B1| |dc|max, so
//   r = min(r1, (r2 - |B1| |dc|max) / |A1|),
// and no radius when r2 < |B1| |dc|max. A radius of 0 still serves z = 0
// exactly (a Mandelbrot pixel's first steps).
#include <cmath>
#include <cstdlib>
#include <initializer_list>

#include "plot/deep.h"

namespace {

constexpr double BLA_EPS = 0x1p-23;
// A and B stay below 2^400, so that a scaled difference (up to 2^64) times
// them stays in range: a run that grows more is never made, and a pixel takes
// several shorter ones instead.
constexpr double COEFF_MAX = 0x1p400;
// Radii below this (from reference points near 0) serve only z = 0: the
// scaled loop could not tell a smaller |z| from it.
constexpr double RADIUS_MIN = 0x1p-900;

inline double clean_radius(double r) { return r > 0.0 && r < RADIUS_MIN ? 0.0 : r; }

inline DeepBlaStep single_step(const DeepBla& t, const DeepOrbitPoint& Z) {
    const double ax = Z.x + Z.x, ay = Z.y + Z.y;
    const double r = BLA_EPS * t.radius_scale * std::hypot(ax, ay);
    return DeepBlaStep{ax, ay, t.julia ? 0.0 : 1.0, 0.0, clean_radius(r)};
}

// Run s1, then run s2.
inline DeepBlaStep merge(const DeepBlaStep& s1, const DeepBlaStep& s2, double dc_max) {
    DeepBlaStep out;
    out.ax = s2.ax * s1.ax - s2.ay * s1.ay;
    out.ay = s2.ax * s1.ay + s2.ay * s1.ax;
    out.bx = (s2.ax * s1.bx - s2.ay * s1.by) + s2.bx;
    out.by = (s2.ax * s1.by + s2.ay * s1.bx) + s2.by;
    const double a1 = std::hypot(s1.ax, s1.ay);
    const double room = s2.r - std::hypot(s1.bx, s1.by) * dc_max;   // NaN stays NaN
    double r = NAN;
    if (room >= 0.0) r = a1 > 0.0 ? room / a1 : INFINITY;
    r = std::isnan(r) || std::isnan(s1.r) ? NAN : std::fmin(s1.r, r);
    if (!(std::fmax(std::fmax(std::fabs(out.ax), std::fabs(out.ay)), std::fmax(std::fabs(out.bx), std::fabs(out.by))) <=
          COEFF_MAX))
        r = NAN;
    out.r = clean_radius(r);
    return out;
}

void bla_free(DeepBla* t) {
    std::free(t->store);
    std::free(t->skip);
    std::free(t->reach_sq);
    *t = DeepBla{};
}

// Sizes t for its orbit: level l has one run per whole 2^l steps the orbit
// holds (its last point is where steps end).
bool bla_alloc(DeepBla* t, const DeepOrbit* o, bool julia, double dc_max, double radius_scale) {
    bla_free(t);
    t->orbit = o;
    t->julia = julia;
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
    // The vector kernels read 16 bytes at the radius: room for the last one's.
    t->store = static_cast<DeepBlaStep*>(std::malloc(size_t(total) * sizeof(DeepBlaStep) + 16));
    t->skip = static_cast<DeepBlaSkip*>(std::malloc(size_t(steps + 1) * sizeof(DeepBlaSkip)));
    t->reach_sq = static_cast<double*>(std::malloc(size_t(steps + 1) * sizeof(double)));
    if (!t->store || !t->skip || !t->reach_sq) {
        bla_free(t);
        return false;
    }
    long long at = 0;
    for (int l = DEEP_BLA_FIRST_LEVEL; l <= t->top; l++) {
        t->level[l] = t->store + at;
        at += t->count[l];
    }
    return true;
}

// Whether the runs to the next stop end at index m: the reference comes
// near 0 there (its step has a small radius, and pixels whose z outgrew it
// stop being linear there), or m is the end of a block.
constexpr double STOP_NEAR_SQ = 0x1p-8;         // |Z_m| < 1/16
inline bool is_stop(const DeepOrbitPoint& Z, long long m) {
    return m % DEEP_BLA_SKIP_BLOCK == 0 || Z.x * Z.x + Z.y * Z.y < STOP_NEAR_SQ;
}

// The runs to the next stop from every index in [first, last), where last is
// a stop or the end; built backwards, each run its first step followed by
// the next index's run. Where merging leaves no radius (or coefficients too
// large), the run ends after its first step instead.
void build_skips(DeepBla* t, long long first, long long last) {
    const DeepOrbitPoint* Z = t->orbit->z;
    DeepBlaStep next{};
    long long to = last;
    for (long long m = last - 1; m >= first; m--) {
        DeepBlaStep run = single_step(*t, Z[m]);
        if (m + 1 == last || is_stop(Z[m + 1], m + 1)) {
            to = m + 1;
        } else {
            const DeepBlaStep merged = merge(run, next, t->dc_max);
            if (std::isnan(merged.r)) to = m + 1;
            else run = merged;
        }
        next = run;
        t->skip[m] = DeepBlaSkip{run.ax, run.ay, run.bx, run.by, run.r, to};
        // A run of the levels from m starts with the first level's (built
        // before this), and none holds more than it.
        const long long j = m >> DEEP_BLA_FIRST_LEVEL;
        double reach = run.r;
        if ((m & ((1LL << DEEP_BLA_FIRST_LEVEL) - 1)) == 0 && j < t->count[DEEP_BLA_FIRST_LEVEL])
            reach = std::fmax(reach, t->level[DEEP_BLA_FIRST_LEVEL][j].r);   // fmax passes over NaN
        t->reach_sq[m] = reach * reach;
    }
}

}   // namespace

void deep_bla_build_range(DeepBla* t, int level, long long first, long long last) {
    if (level > t->top || level < DEEP_BLA_FIRST_LEVEL) return;
    if (last > t->count[level]) last = t->count[level];
    DeepBlaStep* out = t->level[level];
    if (level == DEEP_BLA_FIRST_LEVEL) {
        const DeepOrbitPoint* Z = t->orbit->z;
        for (long long j = first; j < last; j++) {
            const long long m = j << level;
            DeepBlaStep run = single_step(*t, Z[m]);
            for (long long k = 1; k < (1LL << level); k++) run = merge(run, single_step(*t, Z[m + k]), t->dc_max);
            out[j] = run;
        }
        return;
    }
    const DeepBlaStep* below = t->level[level - 1];
    for (long long j = first; j < last; j++) out[j] = merge(below[2 * j], below[2 * j + 1], t->dc_max);
    if (level == DEEP_BLA_SKIP_LEVEL)
        for (long long j = first; j < last; j++) build_skips(t, j << level, (j + 1) << level);
}

bool deep_bla_alloc() {
    DeepView& v = deep_view;
    v.bla_ready = false;
    // The largest offset of a pixel or a supersample from the centre.
    const double reach = std::hypot(v.screen_w / 2 + 1.0, v.screen_h / 2 + 1.0);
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
        t->skip[steps] = DeepBlaSkip{0.0, 0.0, 0.0, 0.0, NAN, steps};
        t->reach_sq[steps] = NAN;
        double r = 0.0;   // fmax passes over NaN
        for (long long m = 0; m < steps; m++) r = std::fmax(r, t->skip[m].r);
        for (long long j = 0; j < t->count[DEEP_BLA_FIRST_LEVEL]; j++) r = std::fmax(r, t->level[DEEP_BLA_FIRST_LEVEL][j].r);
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
