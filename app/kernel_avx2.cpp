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

// Four lanes of the loop state.
struct Lanes {
    __m256d zx, zy, cx, cy, sx, sy;
    __m256i i, check;
};

struct Batch {
    FormulaStream* stream;
    bool          is_julia;
    double        seed_x, seed_y;
    long long     maxit;
    int           at[8];        // the point's tag per lane; -1: no point (idle lane)
};

// The scalar formula's result for a finished lane.
inline int finish(long long i, double zx, double zy, long long maxit) {
    if (i == maxit) return CODE_LIMIT;
    if (i > maxit) return CODE_CYCLE;
    double m = zx * zx + zy * zy;
    double nu = static_cast<double>(i) - std::log(std::log(m) / LN2) / LN2 + SMOOTH_OFFSET;
    return smooth_colour(static_cast<float>(nu));
}

// Stores lanes a and b, finishes every busy lane that stopped (its mask bit
// clear), gives it the next point or leaves it idle, and reloads. Idle lanes
// hold z = c = 0 and i = maxit, so they never run again. Returns the busy lanes.
int refill(Batch& batch, Lanes* v, int* busy_mask, const int* running) {
    alignas(32) double zx[8], zy[8], cx[8], cy[8], sx[8], sy[8];
    alignas(32) long long it[8], check[8];
    for (int k = 0; k < 2; k++) {
        _mm256_store_pd(zx + 4 * k, v[k].zx);
        _mm256_store_pd(zy + 4 * k, v[k].zy);
        _mm256_store_pd(cx + 4 * k, v[k].cx);
        _mm256_store_pd(cy + 4 * k, v[k].cy);
        _mm256_store_pd(sx + 4 * k, v[k].sx);
        _mm256_store_pd(sy + 4 * k, v[k].sy);
        _mm256_store_si256(reinterpret_cast<__m256i*>(it + 4 * k), v[k].i);
        _mm256_store_si256(reinterpret_cast<__m256i*>(check + 4 * k), v[k].check);
    }
    int busy = 0;
    for (int l = 0; l < 8; l++) {
        const bool running_now = (running[l / 4] >> (l % 4)) & 1;
        if (batch.at[l] >= 0 && !running_now) {
            batch.stream->done(batch.stream, batch.at[l], finish(it[l], zx[l], zy[l], batch.maxit));
            batch.at[l] = -1;
        }
        double px, py;
        int tag;
        if (batch.at[l] < 0 && batch.stream->next(batch.stream, &px, &py, &tag)) {
            batch.at[l] = tag;
            if (batch.is_julia) {
                zx[l] = px; zy[l] = py;
                cx[l] = batch.seed_x; cy[l] = batch.seed_y;
            } else {
                zx[l] = batch.seed_x; zy[l] = batch.seed_y;
                cx[l] = px; cy[l] = py;
            }
            it[l] = 0;
            check[l] = PERIOD_FIRST_CHECK;
            sx[l] = sy[l] = PERIOD_SAVED_INIT;
        }
        if (batch.at[l] < 0) {
            zx[l] = zy[l] = cx[l] = cy[l] = 0.0;
            it[l] = batch.maxit;
        } else {
            busy++;
        }
    }
    for (int k = 0; k < 2; k++) {
        v[k].zx = _mm256_load_pd(zx + 4 * k);
        v[k].zy = _mm256_load_pd(zy + 4 * k);
        v[k].cx = _mm256_load_pd(cx + 4 * k);
        v[k].cy = _mm256_load_pd(cy + 4 * k);
        v[k].sx = _mm256_load_pd(sx + 4 * k);
        v[k].sy = _mm256_load_pd(sy + 4 * k);
        v[k].i = _mm256_load_si256(reinterpret_cast<const __m256i*>(it + 4 * k));
        v[k].check = _mm256_load_si256(reinterpret_cast<const __m256i*>(check + 4 * k));
        int mask = 0;
        for (int l = 0; l < 4; l++) mask |= (batch.at[4 * k + l] >= 0) << l;
        busy_mask[k] = mask;
    }
    return busy;
}

// Which lanes go on: i < maxit and 256 > |z|^2 (false for NaN), as in the loop head.
inline __m256i running_lanes(const Lanes& v, __m256d xx, __m256d yy, __m256i maxit) {
    const __m256d mag = _mm256_add_pd(xx, yy);
    const __m256d go = _mm256_cmp_pd(_mm256_set1_pd(BAILOUT_SQ), mag, _CMP_GT_OQ);
    return _mm256_and_si256(_mm256_cmpgt_epi64(maxit, v.i), _mm256_castpd_si256(go));
}

// One pass of the loop body on lanes that all run (idle lanes stay at zero).
template <bool CYCLE>
inline void step(Lanes& v, __m256d xx, __m256d yy, __m256i maxit) {
    if (CYCLE) {
        const __m256d same = _mm256_and_pd(_mm256_cmp_pd(v.zx, v.sx, _CMP_EQ_OQ),
                                           _mm256_cmp_pd(v.zy, v.sy, _CMP_EQ_OQ));
        v.i = _mm256_blendv_epi8(v.i, maxit, _mm256_castpd_si256(same));
        const __m256i due = _mm256_cmpeq_epi64(v.i, v.check);
        v.check = _mm256_blendv_epi8(v.check, _mm256_add_epi64(v.check, v.check), due);
        v.sx = _mm256_blendv_pd(v.sx, v.zx, _mm256_castsi256_pd(due));
        v.sy = _mm256_blendv_pd(v.sy, v.zy, _mm256_castsi256_pd(due));
    }
    const __m256d nx = _mm256_add_pd(_mm256_sub_pd(xx, yy), v.cx);
    v.zy = _mm256_add_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_mul_pd(v.zy, v.zx)), v.cy);
    v.zx = nx;
    v.i = _mm256_add_epi64(v.i, _mm256_set1_epi64x(1));
}

// The lane state lives in locals between refills, so the compiler may keep
// it in registers (an array whose address reaches refill() would be stored
// and reloaded every step).
template <bool CYCLE>
void run(Batch& batch) {
    Lanes v[2] = {};
    for (int l = 0; l < 8; l++) batch.at[l] = -1;
    int busy_mask[2] = {0, 0};
    const int none[2] = {0, 0};
    const __m256i maxit = _mm256_set1_epi64x(batch.maxit);
    int busy = refill(batch, v, busy_mask, none);
    Lanes a = v[0], b = v[1];
    int busy_a = busy_mask[0], busy_b = busy_mask[1];
    while (busy > 0) {
        const __m256d xxa = _mm256_mul_pd(a.zx, a.zx), yya = _mm256_mul_pd(a.zy, a.zy);
        const __m256d xxb = _mm256_mul_pd(b.zx, b.zx), yyb = _mm256_mul_pd(b.zy, b.zy);
        const int run_a = _mm256_movemask_pd(_mm256_castsi256_pd(running_lanes(a, xxa, yya, maxit)));
        const int run_b = _mm256_movemask_pd(_mm256_castsi256_pd(running_lanes(b, xxb, yyb, maxit)));
        if (run_a != busy_a || run_b != busy_b) {
            const int running[2] = {run_a, run_b};
            v[0] = a;
            v[1] = b;
            busy = refill(batch, v, busy_mask, running);
            a = v[0];
            b = v[1];
            busy_a = busy_mask[0];
            busy_b = busy_mask[1];
            continue;
        }
        step<CYCLE>(a, xxa, yya, maxit);
        step<CYCLE>(b, xxb, yyb, maxit);
    }
}

void compute(FormulaStream* stream, bool is_julia) {
    Batch batch{};
    batch.stream = stream;
    batch.is_julia = is_julia;
    batch.seed_x = view_params.seed_x;
    batch.seed_y = view_params.seed_y;
    batch.maxit = view_params.maxit;
    if (batch.maxit < PERIOD_MIN_MAXIT) run<false>(batch);
    else run<true>(batch);
}

}   // namespace

void plot_kernels_avx2_mandelbrot(FormulaStream* stream) { compute(stream, false); }
void plot_kernels_avx2_julia(FormulaStream* stream) { compute(stream, true); }
#endif
