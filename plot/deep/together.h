// plot/deep/together.h: the deep kernels' vectors, and pixels in step with
// one another, for the files that compile the vector kernels for their own
// instruction set (kernel_*.cpp, AVX2 at least).
//
// Neighbouring pixels at a deep view follow the reference together for most
// of their iterations: their differences from it are nearly in proportion, so
// the plain loop makes the same choices for all of them (the same runs, the
// steps between, the rebases at the same index). A vector's worth of pixels
// started at the same place go on as one: one choice for all of them, one
// reference point for all their steps, each pixel's arithmetic its own and
// in the plain loop's order. Every choice of that loop turns on |z|^2 against a
// bound, so the largest and the smallest |z|^2 choose for all. Where the
// pixels would choose differently, the fewer of them leave the group (as do
// pixels that finish or rebase alone), each where the plain loop goes on
// from exactly as if it had run alone, so every result is the plain loop's
// bit for bit; the group goes on while two pixels remain.
#pragma once
#include <immintrin.h>

#include "plot/deep/pixel.h"
#include "plot/plot_internal.h"

// GCC 12's own AVX-512 shuffle intrinsics trip its uninitialized warnings
// wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

template <int N> struct DeepVectors;
template <> struct DeepVectors<4> { using vd = DeepVd4; using vi = DeepVi4; };
template <> struct DeepVectors<8> { using vd = DeepVd8; using vi = DeepVi8; };

// What the vectors need of the instruction set: lane masks as bits, the
// smallest and the largest lane (of values that are never NaN), and the
// reference points of the lanes, each at its own address, as a vector of x
// and one of y. (Loads and shuffles: gathers are slow on many processors.)
template <int N> struct DeepIsa;

#if defined(__AVX2__)
template <> struct DeepIsa<4> {
    static unsigned bits(DeepVi4 v) { return unsigned(_mm256_movemask_pd(__m256d(v))); }
    static double min(DeepVd4 v) {
        const __m128d h = _mm_min_pd(_mm256_castpd256_pd128(__m256d(v)), _mm256_extractf128_pd(__m256d(v), 1));
        return _mm_cvtsd_f64(_mm_min_sd(h, _mm_unpackhi_pd(h, h)));
    }
    static double max(DeepVd4 v) {
        const __m128d h = _mm_max_pd(_mm256_castpd256_pd128(__m256d(v)), _mm256_extractf128_pd(__m256d(v), 1));
        return _mm_cvtsd_f64(_mm_max_sd(h, _mm_unpackhi_pd(h, h)));
    }
    static void pairs(const long long* at, DeepVd4& x, DeepVd4& y) {
        auto p = [&](int l) { return _mm_loadu_pd(reinterpret_cast<const double*>(at[l])); };
        const __m256d a = _mm256_set_m128d(p(2), p(0)), b = _mm256_set_m128d(p(3), p(1));
        x = DeepVd4(_mm256_unpacklo_pd(a, b));
        y = DeepVd4(_mm256_unpackhi_pd(a, b));
    }
};
#endif
#if defined(__AVX512F__) && defined(__AVX512DQ__)
template <> struct DeepIsa<8> {
    static unsigned bits(DeepVi8 v) { return unsigned(_mm512_movepi64_mask(__m512i(v))); }
    static double min(DeepVd8 v) { return _mm512_reduce_min_pd(__m512d(v)); }
    static double max(DeepVd8 v) { return _mm512_reduce_max_pd(__m512d(v)); }
    static void pairs(const long long* at, DeepVd8& x, DeepVd8& y) {
        auto p = [&](int l) { return _mm_loadu_pd(reinterpret_cast<const double*>(at[l])); };
        // a = x0 y0 x2 y2 x4 y4 x6 y6, b the odd lanes' pairs likewise.
        auto four = [&](int l) {
            const __m256d lo = _mm256_set_m128d(p(l + 2), p(l));
            const __m256d hi = _mm256_set_m128d(p(l + 6), p(l + 4));
            return _mm512_insertf64x4(_mm512_castpd256_pd512(lo), hi, 1);
        };
        const __m512d a = four(0), b = four(1);
        x = DeepVd8(_mm512_unpacklo_pd(a, b));
        y = DeepVd8(_mm512_unpackhi_pd(a, b));
    }
};
#endif

// Takes pixels *p[0..n) (n <= G) on together for at most `turns` turns, from
// where they stand if all are plain and at the same place of the same orbit;
// returns the turns taken. A pixel that finishes, or rebases where the others
// do not, leaves the group, as do the fewer where they would choose
// differently; the others go on while two remain.
template <int G>
long long deep_together(DeepPixel* const* p, int n, long long turns) {
    using vd = typename DeepVectors<G>::vd;
    using vi = typename DeepVectors<G>::vi;
    auto any = [](vi v) { return DeepIsa<G>::bits(v) != 0; };
    auto hmin = [](vd v) { return DeepIsa<G>::min(v); };
    auto hmax = [](vd v) { return DeepIsa<G>::max(v); };
    if (n < 2 || n > G) return 0;
    const DeepPixel& a = *p[0];
    for (int l = 0; l < n; l++)
        if (!deep_same_place(*p[l], a)) return 0;
    const long long maxit = deep_view.maxit;
    const bool rebase = deep_view.rebase;
    const DeepOn crit = deep_on(deep_view.crit);
    const double r_max_sq = deep_runs_reach_sq();
    DeepOn on = {a.orbit, a.orbit->z, a.orbit->len - 1, a.bla};
    // Lanes past n repeat the first pixel.
    vd zx, zy, dcx, dcy, tiny_sq;
    for (int l = 0; l < G; l++) {
        const DeepPixel& q = *p[l < n ? l : 0];
        zx[l] = q.zx;
        zy[l] = q.zy;
        dcx[l] = q.dcx;
        dcy[l] = q.dcy;
        tiny_sq[l] = q.tiny_sq;
    }
    const vd bailout = vd{} + BAILOUT_SQ;
    const vi rebasing = vi{} + (rebase ? -1LL : 0LL);
    long long m = a.m, i = a.i, taken = 0;
    uint64_t skipped = 0;
    bool stepped = a.stepped;
    vd zn;
    double lo = 0.0, hi = 0.0;                  // the smallest and the largest |z|^2
    auto norms = [&] {
        zn = zx * zx + zy * zy;
        lo = hmin(zn);
        hi = hmax(zn);
    };
    // The pixels still in the group, by lane; the others left it (or never
    // were: lanes past n), and repeat a lane that is in it.
    unsigned in = (1u << n) - 1;
    vi iota;
    for (int l = 0; l < G; l++) iota[l] = l;
    // The pixels of `lanes` (bits) from the group, where the plain loop goes
    // on from.
    auto put = [&](unsigned lanes) {
        for (unsigned b = lanes; b; b &= b - 1) {
            const int l = __builtin_ctz(b);
            DeepPixel& q = *p[l];
            q.zx = zx[l];
            q.zy = zy[l];
            q.m = m;
            q.i = i;
            q.stepped = stepped;
            q.skipped += skipped;
            q.orbit = on.orbit;
            q.bla = on.bla;
        }
    };
    // The lanes in `leave` (a mask) go on alone from where the group stands
    // (a turn's start, or its checks, with nothing stepped since); false when
    // fewer than two remain. Whichever pixels leave, each goes on as it
    // would have alone, so a choice of who leaves only ever costs time.
    auto part = [&](vi leave) {
        const unsigned out = DeepIsa<G>::bits(leave) & in;
        put(out);
        in &= ~out;
        if (out == 0 || __builtin_popcount(in) < 2) return false;   // (none leaving: all do, as a last resort)
        const int k = __builtin_ctz(in);
        const vi stay = -(((vi{} + (long long)in) >> iota) & 1);
        zx = stay ? zx : vd{} + zx[k];
        zy = stay ? zy : vd{} + zy[k];
        dcx = stay ? dcx : vd{} + dcx[k];
        dcy = stay ? dcy : vd{} + dcy[k];
        tiny_sq = stay ? tiny_sq : vd{} + tiny_sq[k];
        norms();
        return true;
    };
    // Where the pixels would choose differently, those in `took` or the
    // others, whichever are fewer, go on alone.
    auto split = [&](vi choose) {
        const int t = __builtin_popcount(DeepIsa<G>::bits(choose) & in);
        return part(2 * t >= __builtin_popcount(in) ? ~choose : choose);
    };
    auto apply = [&](const DeepBlaRun& run, const DeepBlaQuad& quad, long long steps) {
        apply_run(run, quad, zx, zy, dcx, dcy, ~vi(zx * zx + zy * zy <= run.rl * run.rl));
        m += steps;
        i += steps;
        skipped += uint64_t(steps);
    };
    // The run to the next stop from m: 1 when it holds every z (taken), 0
    // when it holds none, -1 when it holds some (their lanes in took).
    vi took;
    auto skip = [&] {
        const DeepBlaSkip& e = on.bla->skip[m];
        const double r = e.r;
        if (!(e.to - m <= maxit - i) || !(lo <= r * r)) return 0;
        if (!(hi <= r * r)) {
            took = vi(zn <= r * r);
            return -1;
        }
        apply(e.run, on.bla->skip_quad[m], e.to - m);
        return 1;
    };
    while (taken < turns) {
        // The common turn: every z beyond the reach of the runs from m, none
        // finishing, rebasing or too small, so each pixel's turn is a step.
        for (; taken < turns && i < maxit && m != on.end; taken++) {
            const double Zx = on.Z[m].x, Zy = on.Z[m].y;
            const vd wx = Zx + zx, wy = Zy + zy;
            const vd wn = wx * wx + wy * wy;
            const vd n2 = zx * zx + zy * zy;
            const double reach = on.bla ? on.bla->reach_sq[m] : -1.0;   // NaN: no run from m
            if (any(~vi(bailout > wn) | (rebasing & vi(wn < n2)) | vi(n2 < tiny_sq) | vi(n2 <= reach))) break;
            deep_step(Zx, Zy, zx, zy, dcx, dcy, zx, zy);
            m++;
            i++;
            stepped = true;
        }
        if (taken == turns) break;
        // The plain loop's turn in full. A run holds only a z within reach
        // (every radius is at most the reach), so where some z are beyond
        // it, the runs still choose for all.
        norms();
        if (stepped && on.bla && lo <= r_max_sq) {
            const int all = skip();
            if (all < 0) {
                if (!split(took)) break;
                continue;
            }
            if (all) norms();
        }
        // From here on a pixel left alone goes on from the checks, with
        // nothing stepped since.
        stepped = false;
        double Zx = on.Z[m].x, Zy = on.Z[m].y;
        const vd wx = Zx + zx, wy = Zy + zy;
        const vd wn = wx * wx + wy * wy;
        if (!(i < maxit)) break;
        // Pixels that finish, or rebase while others do not, go on alone;
        // the others take the turn again from the checks (with nothing
        // stepped, that is where it starts).
        const vi finished = ~vi(bailout > wn);
        const vi moved = deep_rebases(rebasing, wn, zn, m == on.end ? ~vi{} : vi{});
        // A pixel that finishes here has its result: the plain loop from
        // here would only find it again.
        for (unsigned b = DeepIsa<G>::bits(finished) & in; b; b &= b - 1) {
            const int l = __builtin_ctz(b);
            p[l]->wx = wx[l];
            p[l]->wy = wy[l];
            p[l]->done = true;
        }
        if (any(finished) || (any(moved) && any(~moved))) {
            if (!part(any(finished) ? finished : moved)) break;
            continue;
        }
        if (any(moved)) {   // together
            deep_rebase(crit, on, m, zx, zy, wx, wy);
            norms();
            Zx = Zy = 0.0;
        }
        if (any(vi(zn < tiny_sq))) break;
        if (on.bla && lo <= r_max_sq) {
            // The smallest and the largest z choose for all where they
            // choose alike; else the pixels part at the radius between them.
            DeepMove small, large;
            deep_choose_two(on.bla, m, maxit - i, lo, hi, &small, &large);
            if (!deep_same_move(small, large)) {
                const DeepBlaSkip& e = on.bla->skip[m];
                const double at = lo <= e.r * e.r && e.r * e.r < hi ? e.r : large.fail;
                if (!split(vi(zn <= at * at))) break;
                continue;
            }
            if (large.kind != DEEP_MOVE_STEP) {
                const bool level = large.kind == DEEP_MOVE_LEVEL;
                const DeepBlaRun& run = level ? on.bla->level[large.level][large.at] : on.bla->skip[m].run;
                const DeepBlaQuad& quad = level ? on.bla->quad[large.level][large.at] : on.bla->skip_quad[m];
                apply(run, quad, level ? 1LL << large.level : on.bla->skip[m].to - m);
                taken++;
                continue;
            }
        }
        deep_step(Zx, Zy, zx, zy, dcx, dcy, zx, zy);
        m++;
        i++;
        stepped = true;
        taken++;
    }
    put(in);
    return taken;
}

}   // namespace

#pragma GCC diagnostic pop
