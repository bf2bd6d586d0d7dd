// app/kernel_avx2.cpp: the escape-time formulas four points to a vector, two
// vectors in flight, for processors with AVX2 (this file alone is compiled with
// -mavx2; never with fused multiply-add). Every lane does the scalar loop's
// operations in the scalar loop's order, so each result is the scalar one bit
// for bit: the same products and sums, the same cycle test with its own saved
// point and check count, the same 64-bit count. A lane whose point has finished
// takes the next point of the stream; the colour of an escaped point is made by
// the same library calls as in the scalar formula.
#if defined(__AVX2__)
#include <immintrin.h>

#include <cmath>

#include "app/app.h"

namespace {

const double LN2 = 0.693147180559945309417232121458;

// What every step changes: z and the count. The loop keeps it in registers,
// so it passes by value (an address reaching a call would keep it in memory).
struct Lanes {
    __m256d zx, zy;
    __m256i i;
};

// The rest of the lane state stays in memory, where the step reads it as
// operands: c, and the cycle test's saved point and next check count (which
// the step rewrites through blends). at[] holds the stream's tag of each
// lane's point; -1 marks an idle lane, which holds z = c = 0 and i >= maxit,
// so it never runs again.
struct LaneConsts {
    __m256d cx, cy, sx, sy;
    __m256i check;
    int     at[4];
};

// Finished points wait here for their colour: a colour is one long chain of
// dependent library calls, and a run of independent chains lets the processor
// overlap them.
const int WAITING_MAX = 32;
const int TAKE_MAX = 16;        // points taken from the stream at once

struct Batch {
    FormulaStream* stream;
    double         seed_x, seed_y;
    long long      maxit;
    double         in_x[TAKE_MAX], in_y[TAKE_MAX];
    int            in_tag[TAKE_MAX];
    int            in_at = 0, in_count = 0;
    int            waiting = 0;
    int            tag[WAITING_MAX];
    long long      i[WAITING_MAX];
    double         zx[WAITING_MAX], zy[WAITING_MAX];
};

// The scalar formula's result for a finished lane.
inline int finish(long long i, double zx, double zy, long long maxit) {
    if (i == maxit) return CODE_LIMIT;
    if (i > maxit) return CODE_CYCLE;
    double m = zx * zx + zy * zy;
    double nu = static_cast<double>(i) - std::log(std::log(m) / LN2) / LN2 + SMOOTH_OFFSET;
    return smooth_colour(static_cast<float>(nu));
}

// Colours the waiting points and hands them to the stream.
__attribute__((noinline)) void hand_over(Batch& batch) {
    int result[WAITING_MAX];
    for (int k = 0; k < batch.waiting; k++) result[k] = finish(batch.i[k], batch.zx[k], batch.zy[k], batch.maxit);
    if (batch.waiting > 0) batch.stream->give(batch.stream, batch.tag, result, batch.waiting);
    batch.waiting = 0;
}

// The next point of the stream, taken a few at a time.
inline bool next_point(Batch& batch, double* x, double* y, int* tag) {
    if (batch.in_at == batch.in_count) {
        batch.in_count = batch.stream->take(batch.stream, batch.in_x, batch.in_y, batch.in_tag, TAKE_MAX);
        batch.in_at = 0;
        if (batch.in_count == 0) return false;
    }
    const int n = batch.in_at++;
    *x = batch.in_x[n];
    *y = batch.in_y[n];
    *tag = batch.in_tag[n];
    return true;
}

// Lane mask k as a vector: all ones in lane l when bit l of k is set.
inline __m256i lane_mask(int k) {
    return _mm256_set_epi64x(-int64_t((k >> 3) & 1), -int64_t((k >> 2) & 1), -int64_t((k >> 1) & 1),
                             -int64_t(k & 1));
}

inline __m256d blend(__m256d a, __m256d b, __m256i mask) {
    return _mm256_blendv_pd(a, b, _mm256_castsi256_pd(mask));
}

// Hands the finished lanes' results to the stream and gives each the next
// point, or leaves it idle; the other lanes are not touched. Returns the busy
// lanes.
template <bool JULIA>
int refill(Batch& batch, Lanes& v, LaneConsts& k, int finished) {
    alignas(32) double zx[4], zy[4], px[4] = {}, py[4] = {};
    alignas(32) long long it[4];
    _mm256_store_pd(zx, v.zx);
    _mm256_store_pd(zy, v.zy);
    _mm256_store_si256(reinterpret_cast<__m256i*>(it), v.i);
    int fresh = 0, idle = 0;
    for (int l = 0; l < 4; l++) {
        if (!((finished >> l) & 1)) continue;
        if (k.at[l] >= 0) {
            if (batch.waiting == WAITING_MAX) hand_over(batch);
            const int w = batch.waiting++;
            batch.tag[w] = k.at[l];
            batch.i[w] = it[l];
            batch.zx[w] = zx[l];
            batch.zy[w] = zy[l];
        }
        int tag;
        if (next_point(batch, &px[l], &py[l], &tag)) {
            k.at[l] = tag;
            fresh |= 1 << l;
        } else {
            k.at[l] = -1;
            idle |= 1 << l;
        }
    }
    if (fresh) {
        const __m256i m = lane_mask(fresh);
        const __m256d x = _mm256_load_pd(px), y = _mm256_load_pd(py);
        const __m256d sx = _mm256_set1_pd(batch.seed_x), sy = _mm256_set1_pd(batch.seed_y);
        v.zx = blend(v.zx, JULIA ? x : sx, m);
        v.zy = blend(v.zy, JULIA ? y : sy, m);
        v.i = _mm256_andnot_si256(m, v.i);
        k.cx = blend(k.cx, JULIA ? sx : x, m);
        k.cy = blend(k.cy, JULIA ? sy : y, m);
        k.sx = blend(k.sx, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
        k.sy = blend(k.sy, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
        k.check = _mm256_blendv_epi8(k.check, _mm256_set1_epi64x(PERIOD_FIRST_CHECK), m);
    }
    if (idle) {
        const __m256i m = lane_mask(idle);
        const __m256d zero = _mm256_setzero_pd();
        v.zx = blend(v.zx, zero, m);
        v.zy = blend(v.zy, zero, m);
        v.i = _mm256_blendv_epi8(v.i, _mm256_set1_epi64x(batch.maxit), m);
        k.cx = blend(k.cx, zero, m);
        k.cy = blend(k.cy, zero, m);
    }
    int busy = 0;
    for (int l = 0; l < 4; l++) busy |= (k.at[l] >= 0) << l;
    return busy;
}

// Which lanes go on: i < maxit and 256 > |z|^2 (false for NaN), as in the loop head.
inline int running_lanes(const Lanes& v, __m256d xx, __m256d yy, __m256i maxit) {
    const __m256d mag = _mm256_add_pd(xx, yy);
    const __m256d go = _mm256_cmp_pd(_mm256_set1_pd(BAILOUT_SQ), mag, _CMP_GT_OQ);
    return _mm256_movemask_pd(
        _mm256_castsi256_pd(_mm256_and_si256(_mm256_cmpgt_epi64(maxit, v.i), _mm256_castpd_si256(go))));
}

// One pass of the loop body on lanes that all run (idle lanes never run).
// The cycle test runs without branches: a lane meets its saved point once and
// saves only now and then, but the lanes are out of step, so a branch on
// either would be mispredicted several times per point.
template <bool CYCLE>
inline void step(Lanes& v, LaneConsts& k, __m256d xx, __m256d yy, __m256i maxit) {
    if (CYCLE) {
        // A met saved point ends the count at the limit; a due lane saves z
        // and doubles its check.
        const __m256d same = _mm256_and_pd(_mm256_cmp_pd(v.zx, k.sx, _CMP_EQ_OQ),
                                           _mm256_cmp_pd(v.zy, k.sy, _CMP_EQ_OQ));
        v.i = _mm256_blendv_epi8(v.i, maxit, _mm256_castpd_si256(same));
        const __m256i due = _mm256_cmpeq_epi64(v.i, k.check);
        k.check = _mm256_blendv_epi8(k.check, _mm256_add_epi64(k.check, k.check), due);
        k.sx = blend(k.sx, v.zx, due);
        k.sy = blend(k.sy, v.zy, due);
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
    ka.cx = ka.cy = ka.sx = ka.sy = _mm256_setzero_pd();
    ka.check = _mm256_setzero_si256();
    for (int& at : ka.at) at = -1;
    kb = ka;
    Lanes a{_mm256_setzero_pd(), _mm256_setzero_pd(), maxit}, b = a;
    // Refills go through copies, so a and b never have their address taken.
    Lanes t = a;
    int busy_a = refill<JULIA>(batch, t, ka, 0xF);
    a = t;
    t = b;
    int busy_b = refill<JULIA>(batch, t, kb, 0xF);
    b = t;
    while ((busy_a | busy_b) != 0) {
        const __m256d xxa = _mm256_mul_pd(a.zx, a.zx), yya = _mm256_mul_pd(a.zy, a.zy);
        const __m256d xxb = _mm256_mul_pd(b.zx, b.zx), yyb = _mm256_mul_pd(b.zy, b.zy);
        const int run_a = running_lanes(a, xxa, yya, maxit);
        const int run_b = running_lanes(b, xxb, yyb, maxit);
        if (run_a != busy_a || run_b != busy_b) {
            if (run_a != busy_a) {
                t = a;
                busy_a = refill<JULIA>(batch, t, ka, busy_a & ~run_a);
                a = t;
            }
            if (run_b != busy_b) {
                t = b;
                busy_b = refill<JULIA>(batch, t, kb, busy_b & ~run_b);
                b = t;
            }
            continue;
        }
        step<CYCLE>(a, ka, xxa, yya, maxit);
        step<CYCLE>(b, kb, xxb, yyb, maxit);
    }
    hand_over(batch);
}

template <bool JULIA>
void compute(FormulaStream* stream) {
    Batch batch;
    batch.stream = stream;
    batch.seed_x = view_params.seed_x;
    batch.seed_y = view_params.seed_y;
    batch.maxit = view_params.maxit;
    if (batch.maxit < PERIOD_MIN_MAXIT) run<JULIA, false>(batch);
    else run<JULIA, true>(batch);
}

}   // namespace

void plot_kernels_avx2_mandelbrot(FormulaStream* stream) { compute<false>(stream); }
void plot_kernels_avx2_julia(FormulaStream* stream) { compute<true>(stream); }
#endif
