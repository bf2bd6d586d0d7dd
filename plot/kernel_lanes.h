// plot/kernel_lanes.h: the escape-time formulas N points to a vector, two
// vectors in flight, for the files that compile them for one instruction set
// each (kernel_avx2.cpp, kernel_avx512.cpp; never with fused multiply-add).
// Every lane does the scalar loop's operations in the scalar loop's order, so
// each result is the scalar one bit for bit: the same products and sums, the
// same cycle test with its own saved point, the same 64-bit count. A lane
// whose point has finished takes the next point of the stream, and finished
// points get their counts and colours in batches (kernel_batch.h). What
// differs between instruction sets is the small adapter, KernelIsa<N>: lane
// masks as bits and back, and packing lanes into a list and spreading a list
// into lanes.
#pragma once
#include "plot/kernel_batch.h"
#if defined(__AVX2__)
#include <immintrin.h>

// GCC 12's own AVX-512 shuffle intrinsics trip its uninitialized warnings
// wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

// Lanes of doubles (vd), of 64-bit counts (vl) and of 32-bit tags (vi).
//   bits(m)              the lanes of mask m as bits (bit l for lane l)
//   lanes(k), tag_lanes  bits k as a mask of 64-bit and of 32-bit lanes
//   pack(out, k, v)      the marked lanes of v to out[0..), in order (writes N elements)
//   unpack(in, k)        in[0..) to the marked lanes, in order (reads N elements)
template <int N> struct KernelIsa;

// Per lane mask of four lanes: the 32-bit indices that gather the marked
// lanes of a vector to its front (pack) and that spread a vector's front to
// the marked lanes (unpack), for 64-bit lanes (wide) and 32-bit ones.
struct LaneMoves {
    int pack_wide[16][8], unpack_wide[16][8], pack[16][8], unpack[16][8];
};
constexpr LaneMoves make_lane_moves() {
    LaneMoves t{};
    for (int mask = 0; mask < 16; mask++) {
        int n = 0;
        for (int l = 0; l < 4; l++) {
            if (!((mask >> l) & 1)) continue;
            t.pack_wide[mask][2 * n] = 2 * l;
            t.pack_wide[mask][2 * n + 1] = 2 * l + 1;
            t.pack[mask][n] = l;
            t.unpack_wide[mask][2 * l] = 2 * n;
            t.unpack_wide[mask][2 * l + 1] = 2 * n + 1;
            t.unpack[mask][l] = n;
            n++;
        }
    }
    return t;
}
alignas(32) constexpr LaneMoves LANE_MOVES = make_lane_moves();

template <> struct KernelIsa<4> {
    using vd = ColourVd4;
    using vl = ColourVl4;
    using vi = ColourVi4;
    static __m256i moves(const int (&table)[16][8], unsigned k) {
        return _mm256_load_si256(reinterpret_cast<const __m256i*>(table[k]));
    }

    static unsigned bits(vl m) { return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(__m256i(m)))); }
    static vl lanes(unsigned k) {
        return vl(_mm256_set_epi64x(-int64_t((k >> 3) & 1), -int64_t((k >> 2) & 1), -int64_t((k >> 1) & 1),
                                    -int64_t(k & 1)));
    }
    static vi tag_lanes(unsigned k) {
        return vi(_mm_set_epi32(-int((k >> 3) & 1), -int((k >> 2) & 1), -int((k >> 1) & 1), -int(k & 1)));
    }
    static void pack(double* out, unsigned k, vd v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(__m256i(v), moves(LANE_MOVES.pack_wide, k)));
    }
    static void pack(long long* out, unsigned k, vl v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                            _mm256_permutevar8x32_epi32(__m256i(v), moves(LANE_MOVES.pack_wide, k)));
    }
    static void pack(int* out, unsigned k, vi v) {
        const __m256i all = _mm256_castsi128_si256(__m128i(v));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(all, moves(LANE_MOVES.pack, k))));
    }
    static vd unpack(const double* in, unsigned k) {
        const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in));
        return vd(_mm256_permutevar8x32_epi32(v, moves(LANE_MOVES.unpack_wide, k)));
    }
    static vi unpack(const int* in, unsigned k) {
        const __m256i v = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in)));
        return vi(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, moves(LANE_MOVES.unpack, k))));
    }
};

#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)
typedef double    KernelVd8 __attribute__((vector_size(64)));
typedef long      KernelVl8 __attribute__((vector_size(64)));
typedef int       KernelVi8 __attribute__((vector_size(32)));

// Compares yield mask registers, and lanes are compressed out and expanded in.
template <> struct KernelIsa<8> {
    using vd = KernelVd8;
    using vl = KernelVl8;
    using vi = KernelVi8;
    static unsigned bits(vl m) { return unsigned(_mm512_movepi64_mask(__m512i(m))); }
    static vl lanes(unsigned k) { return vl(_mm512_movm_epi64(__mmask8(k))); }
    static vi tag_lanes(unsigned k) { return vi(_mm256_movm_epi32(__mmask8(k))); }
    static void pack(double* out, unsigned k, vd v) { _mm512_storeu_pd(out, _mm512_maskz_compress_pd(__mmask8(k), __m512d(v))); }
    static void pack(long long* out, unsigned k, vl v) {
        _mm512_storeu_si512(out, _mm512_maskz_compress_epi64(__mmask8(k), __m512i(v)));
    }
    static void pack(int* out, unsigned k, vi v) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_maskz_compress_epi32(__mmask8(k), __m256i(v)));
    }
    static vd unpack(const double* in, unsigned k) { return vd(_mm512_maskz_expand_pd(__mmask8(k), _mm512_loadu_pd(in))); }
    static vi unpack(const int* in, unsigned k) {
        return vi(_mm256_maskz_expand_epi32(__mmask8(k), _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in))));
    }
};
#endif

template <int N>
struct KernelLanes {
    using Isa = KernelIsa<N>;
    using vd = typename Isa::vd;
    using vl = typename Isa::vl;
    using vi = typename Isa::vi;
    static constexpr unsigned ALL = (1u << N) - 1;

    // What every step reads and changes: z, the count, and the cycle test's
    // saved point. The loop keeps it in registers: no call ever gets its
    // address. A lane saves z when its count is a power of two from 16 on:
    // those are the counts at which the scalar loop's check count is met (it
    // starts at 16 and doubles each time the count meets it), so no check
    // count need be kept.
    struct Lanes {
        vd zx, zy;
        vl i;
        vd sx, sy;
    };
    // The rest of the lane state, which the step only reads: c, and the
    // stream's tag of each lane's point. -1 marks an idle lane, which holds
    // z = c = 0 and i >= maxit, so it never runs again.
    struct Consts {
        vd cx, cy;
        vi at;
    };

    static vd splat(double x) { return vd{} + x; }
    static vl splat(long long x) { return vl{} + static_cast<long>(x); }

    // The finished lanes hand their points over and take the next ones,
    // without a branch per lane: the points of the busy ones among them are
    // packed into the waiting list and the next points unpacked into their
    // places, a vector at a time. Lanes left without a point (the stream is
    // ending) go idle. Returns the busy lanes.
    template <bool JULIA>
    __attribute__((always_inline)) static inline unsigned swap(Batch& batch, Lanes& v, Consts& k, unsigned finished,
                                                               unsigned busy) {
        const vl maxit = splat(batch.maxit);
        // A finished lane that neither escaped nor reached the limit met its
        // saved point: the scalar loop ends such a count past the limit.
        const vd mag = v.zx * v.zx + v.zy * v.zy;
        const vl cycled = vl(splat(BAILOUT_SQ) > mag) & vl(v.i < maxit) & Isa::lanes(finished);
        v.i = cycled ? maxit + 1 : v.i;

        const unsigned done = finished & busy;
        if (done) {
            if (batch.waiting > WAITING_MAX - N) hand_over(batch);
            const int w = batch.waiting;
            Isa::pack(batch.i + w, done, v.i);
            Isa::pack(batch.zx + w, done, v.zx);
            Isa::pack(batch.zy + w, done, v.zy);
            Isa::pack(batch.tag + w, done, k.at);
            batch.waiting = w + __builtin_popcount(done);
        }

        const unsigned fresh = unsigned(fresh_lanes(batch, int(finished))), idle = finished & ~fresh;
        if (fresh) {
            const int from = batch.in_at;
            batch.in_at = from + __builtin_popcount(fresh);
            const vd x = Isa::unpack(batch.in_x + from, fresh), y = Isa::unpack(batch.in_y + from, fresh);
            const vd sx = splat(batch.seed_x), sy = splat(batch.seed_y);
            const vl m = Isa::lanes(fresh);
            v.zx = m ? (JULIA ? x : sx) : v.zx;
            v.zy = m ? (JULIA ? y : sy) : v.zy;
            v.i = m ? vl{} : v.i;
            v.sx = m ? splat(PERIOD_SAVED_INIT) : v.sx;
            v.sy = m ? splat(PERIOD_SAVED_INIT) : v.sy;
            k.cx = m ? (JULIA ? sx : x) : k.cx;
            k.cy = m ? (JULIA ? sy : y) : k.cy;
            k.at = Isa::tag_lanes(fresh) ? Isa::unpack(batch.in_tag + from, fresh) : k.at;
        }
        if (idle) {   // z = c = 0 and i = maxit: it never runs again
            const vl m = Isa::lanes(idle);
            v.zx = m ? vd{} : v.zx;
            v.zy = m ? vd{} : v.zy;
            v.i = m ? maxit : v.i;
            k.cx = m ? vd{} : k.cx;
            k.cy = m ? vd{} : k.cy;
            k.at = Isa::tag_lanes(idle) ? vi{} - 1 : k.at;
        }
        return (busy & ~finished) | fresh;
    }

    // Which lanes go on: i < maxit and 256 > |z|^2 (false for NaN), as in the
    // loop head, and (with the cycle test) z is not the saved point: the
    // scalar loop's body would set the count to the limit and end the loop.
    template <bool CYCLE>
    static inline unsigned running(const Lanes& v, vd xx, vd yy, vl maxit) {
        vl go = vl(v.i < maxit) & vl(splat(BAILOUT_SQ) > xx + yy);
        if (CYCLE) go &= vl(v.zx != v.sx) | vl(v.zy != v.sy);
        return Isa::bits(go);
    }

    // One pass of the loop body on lanes that all run (idle lanes never
    // run). The save runs without branches: lanes are out of step, so a
    // branch on it would be mispredicted several times per point.
    template <bool CYCLE>
    static inline void step(Lanes& v, const Consts& k, vd xx, vd yy) {
        if (CYCLE) {
            const vl due = vl((v.i & (v.i - 1)) == 0) & vl(v.i > PERIOD_FIRST_CHECK - 1);
            v.sx = due ? v.zx : v.sx;
            v.sy = due ? v.zy : v.sy;
        }
        const vd nx = (xx - yy) + k.cx;
        v.zy = 2.0 * (v.zy * v.zx) + k.cy;
        v.zx = nx;
        v.i = v.i + 1;
    }

    // Lanes whose point finished (escaped, reached the limit or found a
    // cycle) take the next point before the step; the others step on.
    template <bool JULIA, bool CYCLE>
    static void run(Batch& batch) {
        const vl maxit = splat(batch.maxit);
        Consts ka{vd{}, vd{}, vi{} - 1}, kb = ka;
        Lanes a{vd{}, vd{}, maxit, vd{}, vd{}}, b = a;
        unsigned busy_a = swap<JULIA>(batch, a, ka, ALL, 0);
        unsigned busy_b = swap<JULIA>(batch, b, kb, ALL, 0);
        while ((busy_a | busy_b) != 0) {
            if (stop_due(batch)) break;   // finished points are still handed over
            const vd xxa = a.zx * a.zx, yya = a.zy * a.zy;
            const vd xxb = b.zx * b.zx, yyb = b.zy * b.zy;
            const unsigned run_a = running<CYCLE>(a, xxa, yya, maxit);
            const unsigned run_b = running<CYCLE>(b, xxb, yyb, maxit);
            if (run_a != busy_a || run_b != busy_b) {
                if (run_a != busy_a) busy_a = swap<JULIA>(batch, a, ka, busy_a & ~run_a, busy_a);
                if (run_b != busy_b) busy_b = swap<JULIA>(batch, b, kb, busy_b & ~run_b, busy_b);
                continue;
            }
            step<CYCLE>(a, ka, xxa, yya);
            step<CYCLE>(b, kb, xxb, yyb);
        }
        hand_over(batch);
    }

    template <bool JULIA>
    static void compute(FormulaStream* stream) {
        Batch batch(stream);
        if (batch.maxit < PERIOD_MIN_MAXIT) run<JULIA, false>(batch);
        else run<JULIA, true>(batch);
    }
};

}   // namespace

#pragma GCC diagnostic pop
#endif
