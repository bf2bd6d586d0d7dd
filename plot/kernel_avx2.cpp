// plot/kernel_avx2.cpp: the escape-time formulas four points to a vector, two
// vectors in flight, for processors with AVX2 (this file alone is compiled with
// -mavx2; never with fused multiply-add). Every lane does the scalar loop's
// operations in the scalar loop's order, so each result is the scalar one bit
// for bit: the same products and sums, the same cycle test with its own saved
// point, the same 64-bit count. A lane whose point has finished takes the next
// point of the stream; the colour of an escaped point is made by the same
// library calls as in the scalar formula.
#include "plot/kernel_batch.h"
#if defined(__AVX2__)

namespace {

// What every step reads and changes: z, the count, and the cycle test's
// saved point. The loop keeps it in registers: no call ever gets its address.
// A lane saves z when its count is a power of two from 16 on: those are the
// counts at which the scalar loop's check count is met (it starts at 16 and
// doubles each time the count meets it), so no check count need be kept.
struct Lanes {
    __m256d zx, zy;
    __m256i i;
    __m256d sx, sy;
};

// The rest of the lane state stays in memory, where the step reads it as
// operands: c. at[] holds the stream's tag of each lane's point; -1 marks an
// idle lane, which holds z = c = 0 and i >= maxit, so it never runs again.
struct LaneConsts {
    __m256d cx, cy;
    int     at[4];
};

// Per lane mask (bit l for lane l): the 32-bit indices that gather the
// marked lanes of a vector to its front (pack) and that spread a vector's
// front to the marked lanes (unpack), for 64-bit lanes (wide) and 32-bit ones.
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

inline __m256i moves(const int (&table)[16][8], int mask) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(table[mask]));
}

// Lane mask k as a vector: all ones in lane l when bit l of k is set.
inline __m256i lane_mask(int k) {
    return _mm256_set_epi64x(-int64_t((k >> 3) & 1), -int64_t((k >> 2) & 1), -int64_t((k >> 1) & 1),
                             -int64_t(k & 1));
}

inline __m256d blend(__m256d a, __m256d b, __m256i mask) {
    return _mm256_blendv_pd(a, b, _mm256_castsi256_pd(mask));
}

// The finished lanes hand their points over and take the next ones, without
// a branch per lane: the points of the busy ones among them are packed into
// the waiting list and the next points unpacked into their places, a vector
// at a time. Lanes left without a point (the stream is ending) go idle.
// Returns the busy lanes.
template <bool JULIA>
__attribute__((always_inline)) inline int swap_lanes(Batch& batch, Lanes& v, LaneConsts& k, int finished, int busy) {
    const __m256i maxit = _mm256_set1_epi64x(batch.maxit);
    // A finished lane that neither escaped nor reached the limit met its
    // saved point: the scalar loop ends such a count past the limit.
    const __m256d mag = _mm256_add_pd(_mm256_mul_pd(v.zx, v.zx), _mm256_mul_pd(v.zy, v.zy));
    const __m256i cycled = _mm256_and_si256(
        _mm256_and_si256(_mm256_castpd_si256(_mm256_cmp_pd(_mm256_set1_pd(BAILOUT_SQ), mag, _CMP_GT_OQ)),
                         _mm256_cmpgt_epi64(maxit, v.i)),
        lane_mask(finished));
    v.i = _mm256_blendv_epi8(v.i, _mm256_add_epi64(maxit, _mm256_set1_epi64x(1)), cycled);
    const __m256i at = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k.at)));

    const int done = finished & busy;
    if (done) {
        if (batch.waiting > WAITING_MAX - 4) hand_over(batch);
        const int w = batch.waiting;
        const __m256i pack_wide = moves(LANE_MOVES.pack_wide, done);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(batch.i + w), _mm256_permutevar8x32_epi32(v.i, pack_wide));
        _mm256_storeu_pd(batch.zx + w, permute(v.zx, pack_wide));
        _mm256_storeu_pd(batch.zy + w, permute(v.zy, pack_wide));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.tag + w),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(at, moves(LANE_MOVES.pack, done))));
        batch.waiting = w + __builtin_popcount(unsigned(done));
    }

    const int fresh = fresh_lanes(batch, finished), idle = finished & ~fresh;
    __m256i tags = at;
    if (fresh) {
        const int from = batch.in_at;
        batch.in_at = from + __builtin_popcount(unsigned(fresh));
        const __m256i unpack_wide = moves(LANE_MOVES.unpack_wide, fresh);
        const __m256d x = permute(_mm256_loadu_pd(batch.in_x + from), unpack_wide);
        const __m256d y = permute(_mm256_loadu_pd(batch.in_y + from), unpack_wide);
        const __m256i m = lane_mask(fresh);
        const __m256d sx = _mm256_set1_pd(batch.seed_x), sy = _mm256_set1_pd(batch.seed_y);
        v.zx = blend(v.zx, JULIA ? x : sx, m);
        v.zy = blend(v.zy, JULIA ? y : sy, m);
        v.i = _mm256_andnot_si256(m, v.i);
        v.sx = blend(v.sx, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
        v.sy = blend(v.sy, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
        k.cx = blend(k.cx, JULIA ? sx : x, m);
        k.cy = blend(k.cy, JULIA ? sy : y, m);
        const __m256i in = _mm256_permutevar8x32_epi32(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.in_tag + from))),
            moves(LANE_MOVES.unpack, fresh));
        tags = _mm256_castsi128_si256(
            _mm_blendv_epi8(_mm256_castsi256_si128(tags), _mm256_castsi256_si128(in), low_halves(m)));
    }
    if (idle) {   // z = c = 0 and i = maxit: it never runs again
        const __m256i m = lane_mask(idle);
        const __m256d zero = _mm256_setzero_pd();
        v.zx = blend(v.zx, zero, m);
        v.zy = blend(v.zy, zero, m);
        v.i = _mm256_blendv_epi8(v.i, maxit, m);
        k.cx = blend(k.cx, zero, m);
        k.cy = blend(k.cy, zero, m);
        tags = _mm256_castsi128_si256(
            _mm_blendv_epi8(_mm256_castsi256_si128(tags), _mm_set1_epi32(-1), low_halves(m)));
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k.at), _mm256_castsi256_si128(tags));
    return (busy & ~finished) | fresh;
}

// Which lanes go on: i < maxit and 256 > |z|^2 (false for NaN), as in the
// loop head, and (with the cycle test) z is not the saved point: the scalar
// loop's body would set the count to the limit and end the loop.
template <bool CYCLE>
inline int running_lanes(const Lanes& v, __m256d xx, __m256d yy, __m256i maxit) {
    const __m256d mag = _mm256_add_pd(xx, yy);
    __m256i go = _mm256_and_si256(_mm256_cmpgt_epi64(maxit, v.i),
                                  _mm256_castpd_si256(_mm256_cmp_pd(_mm256_set1_pd(BAILOUT_SQ), mag, _CMP_GT_OQ)));
    if (CYCLE) {
        const __m256d apart = _mm256_or_pd(_mm256_cmp_pd(v.zx, v.sx, _CMP_NEQ_UQ), _mm256_cmp_pd(v.zy, v.sy, _CMP_NEQ_UQ));
        go = _mm256_and_si256(go, _mm256_castpd_si256(apart));
    }
    return _mm256_movemask_pd(_mm256_castsi256_pd(go));
}

// One pass of the loop body on lanes that all run (idle lanes never run).
// The save runs without branches: lanes are out of step, so a branch on it
// would be mispredicted several times per point.
template <bool CYCLE>
inline void step(Lanes& v, const LaneConsts& k, __m256d xx, __m256d yy) {
    if (CYCLE) {
        const __m256i one = _mm256_set1_epi64x(1);
        const __m256i power = _mm256_cmpeq_epi64(_mm256_and_si256(v.i, _mm256_sub_epi64(v.i, one)), _mm256_setzero_si256());
        const __m256i due = _mm256_and_si256(power, _mm256_cmpgt_epi64(v.i, _mm256_set1_epi64x(PERIOD_FIRST_CHECK - 1)));
        v.sx = blend(v.sx, v.zx, due);
        v.sy = blend(v.sy, v.zy, due);
    }
    const __m256d nx = _mm256_add_pd(_mm256_sub_pd(xx, yy), k.cx);
    v.zy = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(v.zy, v.zx)), k.cy);
    v.zx = nx;
    v.i = _mm256_add_epi64(v.i, _mm256_set1_epi64x(1));
}

// Lanes whose point finished (escaped, reached the limit or found a cycle)
// take the next point before the step; the others step on.
template <bool JULIA, bool CYCLE>
void run(Batch& batch) {
    const __m256i maxit = _mm256_set1_epi64x(batch.maxit);
    LaneConsts ka, kb;
    ka.cx = ka.cy = _mm256_setzero_pd();
    for (int& at : ka.at) at = -1;
    kb = ka;
    const __m256d zero = _mm256_setzero_pd();
    Lanes a{zero, zero, maxit, zero, zero}, b = a;
    int busy_a = swap_lanes<JULIA>(batch, a, ka, 0xF, 0);
    int busy_b = swap_lanes<JULIA>(batch, b, kb, 0xF, 0);
    while ((busy_a | busy_b) != 0) {
        if (stop_due(batch)) break;   // finished points are still handed over
        const __m256d xxa = _mm256_mul_pd(a.zx, a.zx), yya = _mm256_mul_pd(a.zy, a.zy);
        const __m256d xxb = _mm256_mul_pd(b.zx, b.zx), yyb = _mm256_mul_pd(b.zy, b.zy);
        const int run_a = running_lanes<CYCLE>(a, xxa, yya, maxit);
        const int run_b = running_lanes<CYCLE>(b, xxb, yyb, maxit);
        if (run_a != busy_a || run_b != busy_b) {
            if (run_a != busy_a) busy_a = swap_lanes<JULIA>(batch, a, ka, busy_a & ~run_a, busy_a);
            if (run_b != busy_b) busy_b = swap_lanes<JULIA>(batch, b, kb, busy_b & ~run_b, busy_b);
            continue;
        }
        step<CYCLE>(a, ka, xxa, yya);
        step<CYCLE>(b, kb, xxb, yyb);
    }
    hand_over(batch);
}

template <bool JULIA>
void compute(FormulaStream* stream) {
    Batch batch(stream);
    if (batch.maxit < PERIOD_MIN_MAXIT) run<JULIA, false>(batch);
    else run<JULIA, true>(batch);
}

}   // namespace

void plot_kernels_avx2_mandelbrot(FormulaStream* stream) { compute<false>(stream); }
void plot_kernels_avx2_julia(FormulaStream* stream) { compute<true>(stream); }
#endif
