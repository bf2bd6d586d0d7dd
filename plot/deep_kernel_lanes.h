// plot/deep_kernel_lanes.h: the deep kernel N pixels at a time, for the files
// that compile it for one instruction set each (deep_kernel_avx2.cpp,
// deep_kernel_avx512.cpp). The lanes do the plain loop's steps with the plain
// loop's operations in its order, so every result is the scalar kernel's bit
// for bit; whatever is rare goes to the scalar code for that lane alone: a
// finished pixel and the next one's start, rebasing's bookkeeping, a
// difference too small for plain doubles (the scaled loop runs in scalar),
// and each approximation run found. A lane whose pixel finished takes the
// next one of the stream at once.
#pragma once
#include <immintrin.h>

#include <cstddef>

#include "plot/deep_pixel.h"

namespace {

// Vectors of N doubles and of N 64-bit integers (comparisons give these).
typedef double    DeepVd4 __attribute__((vector_size(32)));
typedef long long DeepVi4 __attribute__((vector_size(32)));
typedef double    DeepVd8 __attribute__((vector_size(64)));
typedef long long DeepVi8 __attribute__((vector_size(64)));
template <int N> struct DeepVectors;
template <> struct DeepVectors<4> { using vd = DeepVd4; using vi = DeepVi4; };
template <> struct DeepVectors<8> { using vd = DeepVd8; using vi = DeepVi8; };

// What the vectors need of the instruction set: lane masks as bits, and the
// reference points of the lanes, each at its own address, as a vector of x
// and one of y. (Loads and shuffles: gathers are slow on many processors.)
template <int N> struct DeepIsa;
#if defined(__AVX2__)
template <> struct DeepIsa<4> {
    static unsigned bits(DeepVi4 v) { return unsigned(_mm256_movemask_pd(__m256d(v))); }
    static void points(const long long* at, DeepVd4& x, DeepVd4& y) {
        auto p = [&](int l) { return _mm_loadu_pd(reinterpret_cast<const double*>(at[l])); };
        const __m256d a = _mm256_set_m128d(p(2), p(0)), b = _mm256_set_m128d(p(3), p(1));
        x = DeepVd4(_mm256_unpacklo_pd(a, b));
        y = DeepVd4(_mm256_unpackhi_pd(a, b));
    }
};
#endif
#if defined(__AVX512F__) && defined(__AVX512DQ__)
// GCC 12's own insert intrinsic trips its maybe-uninitialized warning.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
template <> struct DeepIsa<8> {
    static unsigned bits(DeepVi8 v) { return unsigned(_mm512_movepi64_mask(__m512i(v))); }
    static void points(const long long* at, DeepVd8& x, DeepVd8& y) {
        auto p = [&](int l) { return _mm_loadu_pd(reinterpret_cast<const double*>(at[l])); };
        // a = x0 y0 x2 y2 x4 y4 x6 y6, b the odd lanes' points likewise.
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
#pragma GCC diagnostic pop
#endif

template <int N>
struct DeepLanes {
    using vd = typename DeepVectors<N>::vd;
    using vi = typename DeepVectors<N>::vi;
    static constexpr int BUFFER = 16;

    FormulaStream* stream;
    long long      maxit;
    bool           rebase;
    const DeepOrbit* crit;
    const DeepBla*   crit_bla;
    DeepCounts     counts;
    // The hot part of each lane's pixel lives in the vectors; the rest, and
    // all of it while scalar code runs, in px.
    vd             zx, zy, dcx, dcy, tiny;
    vi             i, m, end;
    vi             orbit_at;                    // the address of the lane's orbit points
    vi             runs_at, runs;               // its table's first level: address and count (0: none)
    DeepPixel      px[N];
    int            tag[N];
    unsigned       busy = 0;                    // lanes holding a pixel
    vi             live = {};                   // the same, -1 per lane
    double         in_x[BUFFER], in_y[BUFFER];
    int            in_tag[BUFFER], in_at = 0, in_count = 0;
    int            out_tag[BUFFER], out_result[BUFFER], out_count = 0;

    static unsigned bits(vi v) { return DeepIsa<N>::bits(v); }

    // The lane's orbit and table addresses, after a start or a rebase.
    void follow(int l) {
        const DeepPixel& p = px[l];
        orbit_at[l] = reinterpret_cast<long long>(p.orbit->z);
        end[l] = p.orbit->len - 1;
        const bool has = p.bla && p.bla->top >= DEEP_BLA_FIRST_LEVEL;
        runs_at[l] = has ? reinterpret_cast<long long>(p.bla->level[DEEP_BLA_FIRST_LEVEL]) : 0;
        runs[l] = has ? p.bla->count[DEEP_BLA_FIRST_LEVEL] : 0;
    }

    void spill(int l) {
        px[l].zx = zx[l];
        px[l].zy = zy[l];
        px[l].i = i[l];
        px[l].m = m[l];
    }

    void load(int l) {
        const DeepPixel& p = px[l];
        zx[l] = p.zx;
        zy[l] = p.zy;
        dcx[l] = p.dcx;
        dcy[l] = p.dcy;
        tiny[l] = p.tiny_sq;
        i[l] = p.i;
        m[l] = p.m;
        follow(l);
    }

    void give_all() {
        if (out_count > 0) stream->give(stream, out_tag, out_result, out_count);
        out_count = 0;
    }

    void finish(int l) {
        if (out_count == BUFFER) give_all();
        out_tag[out_count] = tag[l];
        out_result[out_count++] = deep_pixel_result(px[l], &counts);
    }

    // Gives lane l the next pixel of the stream, past the starts that finish
    // in the scalar scaled loop; an idle lane when the stream has none.
    void refill(int l) {
        for (;;) {
            if (in_at == in_count) {
                in_at = 0;
                in_count = stream->take(stream, in_x, in_y, in_tag, BUFFER);
            }
            if (in_count == 0) {
                busy &= ~(1u << l);
                live[l] = 0;
                zx[l] = zy[l] = dcx[l] = dcy[l] = tiny[l] = 0.0;
                i[l] = maxit;                   // never goes on
                m[l] = end[l] = runs[l] = runs_at[l] = 0;
                orbit_at[l] = reinterpret_cast<long long>(deep_view.view_orbit.z);
                return;
            }
            tag[l] = in_tag[in_at];
            deep_pixel_start(px[l], in_x[in_at], in_y[in_at]);
            in_at++;
            busy |= 1u << l;
            live[l] = -1;
            if (settle(l)) return;
        }
    }

    // Runs the scaled loop in scalar while the lane's pixel is scaled. True
    // when the lane holds a plain pixel again (loaded), false when it finished.
    bool settle(int l) {
        DeepPixel& p = px[l];
        while (p.k != 0) {
            if (deep_pixel_scaled_run(p)) {
                finish(l);
                return false;
            }
        }
        load(l);
        return true;
    }

    // Lane l redoes its iteration in scalar from the state it had (the
    // vectors already hold the plain step's result, which this replaces),
    // and goes on in scalar while runs skip its iterations.
    void redo(int l, double x, double y, long long count, long long index) {
        px[l].zx = x;
        px[l].zy = y;
        px[l].i = count;
        px[l].m = index;
        switch (deep_pixel_plain_linear(px[l])) {
        case DEEP_FINISHED:
            finish(l);
            refill(l);
            break;
        case DEEP_SCALED:
            if (!settle(l)) refill(l);
            break;
        default:
            load(l);
        }
    }

    void run() {
        const vi maxit_v = vi{} + maxit, align = vi{} + BLA_ALIGN;
        const vd bailout = vd{} + BAILOUT_SQ;
        static_assert(sizeof(DeepOrbitPoint) == 16);
        for (int l = 0; l < N; l++) refill(l);
        while (busy) {
            // Every lane takes the plain step; the few lanes with anything
            // else to do this iteration redo it in scalar. So no lane's z
            // waits for a test of its own value.
            alignas(64) long long at[N];
            *reinterpret_cast<vi*>(at) = orbit_at + (m << 4);
            vd Zx, Zy;
            DeepIsa<N>::points(at, Zx, Zy);
            const vd wx = Zx + zx, wy = Zy + zy;
            const vd wn = wx * wx + wy * wy;
            const vd zn = zx * zx + zy * zy;
            vi other = ~((i < maxit_v) & (bailout > wn)) | vi(zn < tiny) | vi(m == end);
            if (rebase) other |= vi(wn < zn);
            // A run from an aligned index needs its first level's radius to
            // hold z (the scalar lookup then finds the longest). Lane by lane:
            // a vector put together from scalars waits on its parts.
            const vi j = m >> DEEP_BLA_FIRST_LEVEL;
            const vi aligned = vi((m & align) == 0) & vi(j < runs) & vi(maxit_v - i > align) & ~other;
            unsigned others = bits(other);
            if (unsigned lanes = bits(aligned)) {
                alignas(64) double zns[N];
                alignas(64) long long js[N], ats[N];
                *reinterpret_cast<vd*>(zns) = zn;
                *reinterpret_cast<vi*>(js) = j;
                *reinterpret_cast<vi*>(ats) = runs_at;
                for (; lanes; lanes &= lanes - 1) {
                    const int l = __builtin_ctz(lanes);
                    const double r = reinterpret_cast<const DeepBlaStep*>(ats[l])[js[l]].r;
                    if (zns[l] <= r * r) others |= 1u << l;
                }
            }
            const vd tx = (Zx + Zx) + zx, ty = (Zy + Zy) + zy;   // 2 Z + z
            const vd x = zx, y = zy;
            const vi count = i, index = m;
            zx = (zx * tx - zy * ty) + dcx;
            zy = (x * ty + zy * tx) + dcy;
            m -= live;   // live is -1 in the lanes holding a pixel
            i -= live;
            if (const unsigned lanes = others & busy)
                for (int l = 0; l < N; l++)
                    if ((lanes >> l) & 1) redo(l, x[l], y[l], count[l], index[l]);
        }
        give_all();
        deep_counts_add(counts);
    }
};

// The kernel itself: the scalar one when the view is not prepared.
template <int N>
void deep_lanes_kernel(FormulaStream* s) {
    if (!deep_view.ready) {
        deep_kernel(s);
        return;
    }
    DeepLanes<N> lanes;
    lanes.stream = s;
    lanes.maxit = deep_view.maxit;
    lanes.rebase = deep_view.rebase;
    lanes.crit = deep_view.crit;
    lanes.crit_bla = deep_table_of(deep_view.crit);
    lanes.run();
}

}   // namespace
