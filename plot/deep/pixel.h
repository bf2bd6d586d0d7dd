// plot/deep/pixel.h: one deep pixel's state and the steps the scalar and the
// vector deep kernels share (point.cpp, kernel_*.cpp only).
#pragma once
#include <atomic>
#include <cmath>
#include <cstdint>
#include <initializer_list>

#include "plot/deep/deep.h"

// One pixel between steps: z is plain (k = 0) or scaled by 2^k.
struct DeepPixel {
    double           zx, zy;                    // z * 2^k
    long long        k;                         // 0: plain doubles
    double           s;                         // 2^-k (0 when below the doubles)
    double           dcx, dcy;                  // dc * 2^k
    double           dmx, dmy;                  // dc = (dmx, dmy) * 2^de
    long long        de, dc_exp;                // dc_exp: |dc| < 2^dc_exp (very negative for 0)
    double           tiny_sq;                   // the plain loop scales below this |z|^2
    double           inv_s;                     // 2^k (the largest double above the doubles)
    long long        i, m;
    const DeepOrbit* orbit;
    const DeepBla*   bla;                       // the orbit's table, or null
    uint64_t         skipped;                   // iterations taken as runs
    bool             stepped;                   // the plain loop's last move was a step
    bool             done;                      // finished where pixels in step stood: i, w are its result
    double           wx, wy;                    // the full value at the end
    long long        budget;                    // turns the runs may take before they pause
};

// Each including file compiles these for its own instruction set.
namespace {

// Vectors of N doubles and of N 64-bit integers (comparisons give these).
typedef double    DeepVd4 __attribute__((vector_size(32)));
typedef long long DeepVi4 __attribute__((vector_size(32)));
typedef double    DeepVd8 __attribute__((vector_size(64)));
typedef long long DeepVi8 __attribute__((vector_size(64)));

constexpr bool FORCE_LINEAR = false;
// Whether a condition holds for one pixel, or for any lane of a vector.
inline bool deep_any(bool b) { return b; }
inline bool deep_any(DeepVi4 v) { return (v[0] | v[1] | v[2] | v[3]) != 0; }
inline bool deep_any(DeepVi8 v) { return ((v[0] | v[1]) | (v[2] | v[3]) | (v[4] | v[5]) | (v[6] | v[7])) != 0; }

// The table that goes with an orbit, when the tables are built and the
// orbit has one (an orbit of fewer than four steps has none).
inline const DeepBla* deep_table_of(const DeepOrbit* o) {
    const DeepView& v = deep_view;
    if (!v.bla_ready) return nullptr;
    const DeepBla* t = o == &v.view_orbit ? &v.view_bla : &v.crit_bla;
    return t->top >= 0 ? t : nullptr;
}

// ---- Rebasing: the rule and the move, for every path -------------------------

// A pixel goes on against the orbit of 0, from its index 0, where its full
// value w has come closer to 0 than its difference z (|w|^2 < |z|^2, with
// rebasing on), or where its orbit ends: Z_0 = 0 there, so w becomes its
// difference and nothing needs detecting. For one pixel (M = bool), or a
// vector of them (M a mask of lanes).
template <typename T, typename M>
inline M deep_rebases(M rebasing, T wn, T zn, M at_end) {
    return (rebasing & M(wn < zn)) | at_end;
}

// The orbit a pixel follows: what rebasing changes besides z and the index.
struct DeepOn {
    const DeepOrbit*      orbit;
    const DeepOrbitPoint* Z;                    // orbit->z
    long long             end;                  // orbit->len - 1
    const DeepBla*        bla;                  // the orbit's table, or null
};
inline DeepOn deep_on(const DeepOrbit* o) { return DeepOn{o, o->z, o->len - 1, deep_table_of(o)}; }

// The move itself, onto crit (deep_on(deep_view.crit)) at index 0.
template <typename T>
inline void deep_rebase(const DeepOn& crit, DeepOn& on, long long& m, T& zx, T& zy, T wx, T wy) {
    on = crit;
    m = 0;
    zx = wx;
    zy = wy;
}

// The longest run from index m, at most left steps, whose radius holds the
// largest z of pixels in step: hi = its |z|^2 times f^2 (f = 2^k for a
// scaled z, 1 for a plain one). Radii shrink as runs grow, so the shortest
// is tried first. Null when none holds. *apart says whether the smallest z
// (lo likewise) would climb further: *r is then the radius that holds it
// and not the largest.
inline const DeepBlaRun* deep_bla_find_two(const DeepBla* t, long long m, long long left, double lo, double hi,
                                          double f, int* level, const DeepBlaQuad** quad, bool* apart, double* r) {
    *apart = false;
    int l = DEEP_BLA_FIRST_LEVEL;
    long long j = m >> l;
    if (l > t->top || j >= t->count[l] || (1LL << l) > left) return nullptr;
    *r = t->radius[l][j] * f;
    if (!(hi <= *r * *r)) {
        *apart = lo <= *r * *r;
        return nullptr;
    }
    while (l < t->top && (j & 1) == 0 && (2LL << l) <= left && (j >> 1) < t->count[l + 1]) {
        const double next = t->radius[l + 1][j >> 1] * f;
        if (!(hi <= next * next)) {
            *apart = lo <= next * next;
            *r = next;
            break;
        }
        l++;
        j >>= 1;
    }
    *level = l;
    *quad = &t->quad[l][j];
    return &t->level[l][j];
}

// The same for one z (zn = |z|^2 f^2).
inline const DeepBlaRun* deep_bla_find(const DeepBla* t, long long m, long long left, double zn, double f, int* level,
                                      const DeepBlaQuad** quad) {
    bool apart;
    double r;
    return deep_bla_find_two(t, m, left, zn, zn, f, level, quad, &apart, &r);
}

// One step of the plain loop, z' = z (2 Z + z) + dc, for one pixel or a
// vector of them (Z one reference point for all, or one each): one product
// fewer on the chain from z to z' than 2 Z z + z^2 + dc.
template <typename R, typename T>
inline void deep_step(R Zx, R Zy, T zx, T zy, T dcx, T dcy, T& nx, T& ny) {
    const T tx = (Zx + Zx) + zx, ty = (Zy + Zy) + zy;   // 2 Z + z
    nx = (zx * tx - zy * ty) + dcx;
    ny = (zx * ty + zy * tx) + dcy;
}

// A run maps z to A z + B dc + C z^2 + D z dc + E dc^2 (a run of 2^l steps,
// or one to the next stop; for one pixel, or for a vector of them). Where
// |z| <= rl for every pixel the second-degree part q is never read.
// quadratic: whether to add it (a bool, or a mask per lane); s: the scale
// of a scaled z (z~ = z 2^k, s = 2^-k), 1 for a plain one.
// The second-degree part of a run added to its linear part l, where quadratic
// says so: out of line, as most runs need none.
template <typename T, typename M>
__attribute__((noinline)) void add_second_degree(const DeepBlaQuad& q, T zx, T zy, T dcx, T dcy, M quadratic, double s,
                                                 T& lx, T& ly) {
    const T sx = zx * zx - zy * zy, sy = (zx + zx) * zy;               // z^2
    const T px = zx * dcx - zy * dcy, py = zx * dcy + zy * dcx;        // z dc
    const T ex = dcx * dcx - dcy * dcy, ey = (dcx + dcx) * dcy;        // dc^2
    const double cx = q.cx * s, cy = q.cy * s, dx = q.dx * s, dy = q.dy * s, fx = q.ex * s, fy = q.ey * s;
    const T nx = lx + (((cx * sx - cy * sy) + (dx * px - dy * py)) + (fx * ex - fy * ey));
    const T ny = ly + (((cx * sy + cy * sx) + (dx * py + dy * px)) + (fx * ey + fy * ex));
    lx = quadratic ? nx : lx;
    ly = quadratic ? ny : ly;
}

template <typename T, typename M>
inline __attribute__((always_inline)) void apply_run(const DeepBlaRun& run, const DeepBlaQuad& q, T& zx, T& zy, T dcx,
                                                     T dcy, M quadratic, double s = 1.0) {
    T lx = (run.ax * zx - run.ay * zy) + (run.bx * dcx - run.by * dcy);
    T ly = (run.ax * zy + run.ay * zx) + (run.bx * dcy + run.by * dcx);
    if (deep_any(quadratic)) add_second_degree(q, zx, zy, dcx, dcy, quadratic, s, lx, ly);
    zx = lx;
    zy = ly;
}

constexpr long long BLA_ALIGN = (1LL << DEEP_BLA_FIRST_LEVEL) - 1;

// The plain loop's move at index m (an iteration's start, after its checks)
// for a z within reach of the runs, zn = |z|^2: at an aligned index, the
// longest run of the levels that holds z, unless the run to the next stop
// holds it too and goes as far (near a minibrot the level runs end between
// the close approaches, where one run to the next stop crosses a whole
// period); else the run to the next stop; else a step. fail is the radius
// at which z stopped climbing the levels (0 when it never started).
enum { DEEP_MOVE_LEVEL, DEEP_MOVE_SKIP, DEEP_MOVE_STEP };
struct DeepMove {
    int       kind;
    int       level;                            // of a run of the levels, 0 for none
    long long at;                               // its index in the level
    double    fail;
};

// Climbs the levels from m for z (zn): the level and index of the longest
// run that holds it (level 0 for none), and the radius where it stopped.
inline __attribute__((always_inline)) void deep_climb(const DeepBla* t, long long m, long long left, double zn,
                                                      DeepMove* move) {
    move->level = 0;
    move->fail = 0.0;
    int l = DEEP_BLA_FIRST_LEVEL;
    long long j = m >> l;
    if ((m & BLA_ALIGN) != 0 || l > t->top || j >= t->count[l] || (1LL << l) > left) return;
    // Radii shrink as runs grow: z climbs while its run holds it.
    for (;;) {
        const double r = t->radius[l][j];
        if (!(zn <= r * r)) {
            move->fail = r;
            return;
        }
        move->level = l;
        move->at = j;
        if (!(l < t->top && (j & 1) == 0 && (2LL << l) <= left && (j >> 1) < t->count[l + 1])) return;
        l++;
        j >>= 1;
    }
}

// The move for a z whose level is known: the run to the next stop where it
// holds z and goes at least as far.
inline __attribute__((always_inline)) void deep_settle(const DeepBla* t, long long m, long long left, double zn,
                                                       DeepMove* move) {
    const DeepBlaSkip& e = t->skip[m];
    const long long steps = e.to - m;
    const bool skip = steps <= left && zn <= e.r * e.r;
    move->kind = move->level && !(skip && steps >= (1LL << move->level)) ? DEEP_MOVE_LEVEL
                 : skip                                                  ? DEEP_MOVE_SKIP
                                                                         : DEEP_MOVE_STEP;
}

inline __attribute__((always_inline)) DeepMove deep_choose(const DeepBla* t, long long m, long long left, double zn) {
    DeepMove move;
    deep_climb(t, m, left, zn, &move);
    deep_settle(t, m, left, zn, &move);
    return move;
}

// The moves of the smallest and the largest z of pixels in step (lo <= hi
// are their |z|^2), in one climb of the levels.
inline __attribute__((always_inline)) void deep_choose_two(const DeepBla* t, long long m, long long left, double lo,
                                                           double hi, DeepMove* small, DeepMove* large) {
    deep_climb(t, m, left, lo, small);
    *large = *small;
    // The largest z climbs no higher than the smallest: it stops at the
    // smallest's failing radius, or below.
    if (small->level && !(hi <= t->radius[small->level][small->at] * t->radius[small->level][small->at]))
        deep_climb(t, m, left, hi, large);
    deep_settle(t, m, left, lo, small);
    deep_settle(t, m, left, hi, large);
}
// Whether two moves are the same for every z between theirs.
inline bool deep_same_move(const DeepMove& a, const DeepMove& b) {
    return a.kind == b.kind && (a.kind != DEEP_MOVE_LEVEL || a.level == b.level);
}


// The square of the largest radius of a run to the next stop or of the first
// level in either table: no run holds a z beyond it (-1 without tables).
inline double deep_runs_reach_sq() {
    const DeepView& v = deep_view;
    if (!v.bla_ready) return -1.0;
    const double r = std::fmax(v.view_bla.r_max, v.crit_bla.r_max);
    return r * r;
}

}   // namespace

// Starts a pixel at (ox, oy) pixels from the centre (plain or scaled), with
// a budget that never runs out.
void deep_pixel_start(DeepPixel& p, double ox, double oy);
// Chooses plain or scaled for z as it stands.
void deep_pixel_scale(DeepPixel& p);
// Run while z is plain (k = 0) or scaled; true when the pixel has finished,
// false when it changed between the two or the budget ran out. Each turn of
// a loop (a step or a run, and the run to the next stop that may follow)
// takes one from the budget; at 0 the loop pauses at the start of an
// iteration, and goes on from there exactly as if it had not paused.
bool deep_pixel_plain_run(DeepPixel& p);
bool deep_pixel_scaled_run(DeepPixel& p);
// The plain loop from the start of an iteration, for one iteration and then
// while z is within reach of a run: DEEP_STEPPED at the start of an
// iteration with z beyond every run (or without tables), or the end of the
// pixel, or z became scaled, or the budget ran out.
enum { DEEP_STEPPED, DEEP_FINISHED, DEEP_SCALED, DEEP_PAUSED };
int  deep_pixel_plain_linear(DeepPixel& p);
// Whether a pixel is plain and where b is: what pixels in step share.
inline bool deep_same_place(const DeepPixel& a, const DeepPixel& b) {
    return a.k == 0 && a.orbit == b.orbit && a.m == b.m && a.i == b.i && a.stepped == b.stepped;
}
// Pixels in step (together.h) as the AVX2 and the AVX-512 kernels take
// them, for tests: only where the processor has the instructions.
long long deep_together_avx2(DeepPixel* const* p, int n, long long turns);
long long deep_together_avx512(DeepPixel* const* p, int n, long long turns);
// The finished pixel's result; adds its iterations to counts (may be null).
float deep_pixel_count(const DeepPixel& p, DeepCounts* counts);
int   deep_pixel_result(const DeepPixel& p, DeepCounts* counts);   // its cell
// deep_point_count, which looks at stop (may be null) once the turns in
// *until_look are used up, and every KERNEL_STOP_CHECK turns after, and gives
// CODE_UNVISITED's count, counting nothing, when it is set; *until_look
// keeps the turns left for the next pixel.
float deep_point_stoppable(double ox, double oy, DeepCounts* counts, const std::atomic<bool>* stop,
                           long long* until_look);
// Adds a kernel call's counts to the totals deep_counts_take reads.
void deep_counts_add(const DeepCounts& c);
