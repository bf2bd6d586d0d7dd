// plot/kernel_avx512.cpp: the escape-time formulas eight points to a vector,
// two vectors in flight, for processors with AVX-512 (this file alone is
// compiled for it; never with fused multiply-add). The loop is the AVX2
// kernel's with lane masks in mask registers: compares yield masks, a save is
// a masked move, and finished lanes are compressed out and the next points
// expanded in. Every lane does the scalar loop's operations in the scalar
// loop's order, so each result is the scalar one bit for bit.
#include "plot/kernel_batch.h"
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

namespace {

// The lane state; the loop keeps all of it in registers. prev is the count
// before the last step (i - 1 once a lane has stepped): a lane saves z when
// its count is a power of two from 16 on, which is when the scalar loop's
// check count (16, doubling each time the count meets it) is met.
struct Lanes8 {
    __m512d zx, zy, sx, sy, cx, cy;
    __m512i i, prev;
    __m256i at;   // the stream's tag of each lane's point; -1: idle
};

// See the AVX2 kernel's swap_lanes: the same hand-over, eight lanes wide.
template <bool JULIA>
__attribute__((always_inline)) inline int swap_lanes8(Batch& batch, Lanes8& v, int finished, int busy) {
    const __m512i maxit = _mm512_set1_epi64(batch.maxit);
    const __m512d mag = _mm512_add_pd(_mm512_mul_pd(v.zx, v.zx), _mm512_mul_pd(v.zy, v.zy));
    const __mmask8 inside = _mm512_mask_cmp_pd_mask(__mmask8(finished), _mm512_set1_pd(BAILOUT_SQ), mag, _CMP_GT_OQ);
    const __mmask8 cycled = _mm512_mask_cmpgt_epi64_mask(inside, maxit, v.i);
    v.i = _mm512_mask_mov_epi64(v.i, cycled, _mm512_add_epi64(maxit, _mm512_set1_epi64(1)));

    const __mmask8 done = __mmask8(finished & busy);
    if (done) {
        if (batch.waiting > WAITING_MAX - 8) hand_over(batch);
        const int w = batch.waiting;
        _mm512_storeu_si512(batch.i + w, _mm512_maskz_compress_epi64(done, v.i));
        _mm512_storeu_pd(batch.zx + w, _mm512_maskz_compress_pd(done, v.zx));
        _mm512_storeu_pd(batch.zy + w, _mm512_maskz_compress_pd(done, v.zy));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(batch.tag + w), _mm256_maskz_compress_epi32(done, v.at));
        batch.waiting = w + __builtin_popcount(unsigned(done));
    }

    const int fresh = fresh_lanes(batch, finished), idle = finished & ~fresh;
    if (fresh) {
        const __mmask8 m = __mmask8(fresh);
        const int from = batch.in_at;
        batch.in_at = from + __builtin_popcount(unsigned(fresh));
        const __m512d x = _mm512_maskz_expand_pd(m, _mm512_loadu_pd(batch.in_x + from));
        const __m512d y = _mm512_maskz_expand_pd(m, _mm512_loadu_pd(batch.in_y + from));
        const __m512d sx = _mm512_set1_pd(batch.seed_x), sy = _mm512_set1_pd(batch.seed_y);
        v.zx = _mm512_mask_mov_pd(v.zx, m, JULIA ? x : sx);
        v.zy = _mm512_mask_mov_pd(v.zy, m, JULIA ? y : sy);
        v.cx = _mm512_mask_mov_pd(v.cx, m, JULIA ? sx : x);
        v.cy = _mm512_mask_mov_pd(v.cy, m, JULIA ? sy : y);
        v.i = _mm512_mask_mov_epi64(v.i, m, _mm512_setzero_si512());
        v.sx = _mm512_mask_mov_pd(v.sx, m, _mm512_set1_pd(PERIOD_SAVED_INIT));
        v.sy = _mm512_mask_mov_pd(v.sy, m, _mm512_set1_pd(PERIOD_SAVED_INIT));
        v.at = _mm256_mask_expand_epi32(
            v.at, m, _mm256_loadu_si256(reinterpret_cast<const __m256i*>(batch.in_tag + from)));
    }
    if (idle) {   // z = c = 0 and i = maxit: it never runs again
        const __mmask8 m = __mmask8(idle);
        const __m512d zero = _mm512_setzero_pd();
        v.zx = _mm512_mask_mov_pd(v.zx, m, zero);
        v.zy = _mm512_mask_mov_pd(v.zy, m, zero);
        v.cx = _mm512_mask_mov_pd(v.cx, m, zero);
        v.cy = _mm512_mask_mov_pd(v.cy, m, zero);
        v.i = _mm512_mask_mov_epi64(v.i, m, maxit);
        v.at = _mm256_mask_mov_epi32(v.at, m, _mm256_set1_epi32(-1));
    }
    return (busy & ~finished) | fresh;
}

// The lanes that go on, as in the AVX2 kernel: i < maxit, 256 > |z|^2 and,
// with the cycle test, z is not the saved point.
template <bool CYCLE>
inline int running_lanes8(const Lanes8& v, __m512d xx, __m512d yy, __m512i maxit) {
    __mmask8 go = _mm512_cmp_pd_mask(_mm512_set1_pd(BAILOUT_SQ), _mm512_add_pd(xx, yy), _CMP_GT_OQ);
    go = _mm512_mask_cmpgt_epi64_mask(go, maxit, v.i);
    if (CYCLE)
        go = _kor_mask8(_mm512_mask_cmp_pd_mask(go, v.zx, v.sx, _CMP_NEQ_UQ),
                        _mm512_mask_cmp_pd_mask(go, v.zy, v.sy, _CMP_NEQ_UQ));
    return int(_cvtmask8_u32(go));
}

template <bool CYCLE>
inline void step8(Lanes8& v, __m512d xx, __m512d yy) {
    if (CYCLE) {
        const __mmask8 power = _mm512_testn_epi64_mask(v.i, v.prev);
        const __mmask8 due = _mm512_mask_cmpgt_epi64_mask(power, v.i, _mm512_set1_epi64(PERIOD_FIRST_CHECK - 1));
        v.sx = _mm512_mask_mov_pd(v.sx, due, v.zx);
        v.sy = _mm512_mask_mov_pd(v.sy, due, v.zy);
    }
    const __m512d nx = _mm512_add_pd(_mm512_sub_pd(xx, yy), v.cx);
    v.zy = _mm512_add_pd(_mm512_mul_pd(_mm512_set1_pd(2.0), _mm512_mul_pd(v.zy, v.zx)), v.cy);
    v.zx = nx;
    v.prev = v.i;
    v.i = _mm512_add_epi64(v.i, _mm512_set1_epi64(1));
}

template <bool JULIA, bool CYCLE>
void run8(Batch& batch) {
    const __m512i maxit = _mm512_set1_epi64(batch.maxit);
    const __m512d zero = _mm512_setzero_pd();
    Lanes8 a{zero, zero, zero, zero, zero, zero, maxit, maxit, _mm256_set1_epi32(-1)}, b = a;
    int busy_a = swap_lanes8<JULIA>(batch, a, 0xFF, 0);
    int busy_b = swap_lanes8<JULIA>(batch, b, 0xFF, 0);
    while ((busy_a | busy_b) != 0) {
        if (stop_due(batch)) break;   // finished points are still handed over
        const __m512d xxa = _mm512_mul_pd(a.zx, a.zx), yya = _mm512_mul_pd(a.zy, a.zy);
        const __m512d xxb = _mm512_mul_pd(b.zx, b.zx), yyb = _mm512_mul_pd(b.zy, b.zy);
        const int run_a = running_lanes8<CYCLE>(a, xxa, yya, maxit);
        const int run_b = running_lanes8<CYCLE>(b, xxb, yyb, maxit);
        if (run_a != busy_a || run_b != busy_b) {
            if (run_a != busy_a) busy_a = swap_lanes8<JULIA>(batch, a, busy_a & ~run_a, busy_a);
            if (run_b != busy_b) busy_b = swap_lanes8<JULIA>(batch, b, busy_b & ~run_b, busy_b);
            continue;
        }
        step8<CYCLE>(a, xxa, yya);
        step8<CYCLE>(b, xxb, yyb);
    }
    hand_over(batch);
}

template <bool JULIA>
void compute8(FormulaStream* stream) {
    Batch batch(stream);
    if (batch.maxit < PERIOD_MIN_MAXIT) run8<JULIA, false>(batch);
    else run8<JULIA, true>(batch);
}

}   // namespace

void plot_kernels_avx512_mandelbrot(FormulaStream* stream) { compute8<false>(stream); }
void plot_kernels_avx512_julia(FormulaStream* stream) { compute8<true>(stream); }
#endif
