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
#include "app/plot_internal.h"

namespace {

// What every step reads and changes: z, the count, and the cycle test's
// saved point. The loop keeps it in registers, so it passes by value (an
// address reaching a call would keep it in memory). A lane saves z when its
// count is a power of two from 16 on: those are the counts at which the
// scalar loop's check count is met (it starts at 16 and doubles each time the
// count meets it), so no check count need be kept.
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

// Finished points wait here for their colour: a colour is one long chain of
// dependent library calls, and a run of independent chains lets the processor
// overlap them.
const int WAITING_MAX = 32;
const int TAKE_MAX = 16;        // points taken from the stream at once

// Lanes move in and out four at a time (whole vectors), so both buffers
// have room for the three lanes past their ends.
struct Batch {
    FormulaStream* stream;
    double         seed_x, seed_y;
    long long      maxit;
    double         in_x[TAKE_MAX + 3] = {}, in_y[TAKE_MAX + 3] = {};
    int            in_tag[TAKE_MAX + 3] = {};
    int            in_at = 0, in_count = 0;
    int            waiting = 0;
    int            tag[WAITING_MAX];
    alignas(32) long long i[WAITING_MAX];
    alignas(32) double zx[WAITING_MAX], zy[WAITING_MAX];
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
inline __m256d permute(__m256d v, __m256i index) {
    return _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), index));
}

// The library logarithm of each lane.
inline __m256d log_lanes(__m256d v) {
    alignas(32) double a[4];
    _mm256_store_pd(a, v);
    for (double& x : a) x = std::log(x);
    return _mm256_load_pd(a);
}

// The helpers' comparisons, lane by lane: dmax(a, b) is b >= a ? b : a and
// dmin(a, b) is b > a ? a : b, NaNs and ties included.
inline __m256d max_lanes(__m256d a, __m256d b) {
    return _mm256_blendv_pd(a, b, _mm256_cmp_pd(b, a, _CMP_GE_OQ));
}
inline __m256d min_lanes(__m256d a, __m256d b) {
    return _mm256_blendv_pd(b, a, _mm256_cmp_pd(b, a, _CMP_GT_OQ));
}

// C's n / 4 and n % 4 (both truncating) of 32-bit lanes.
inline __m128i quarter(__m128i n) {
    return _mm_srai_epi32(_mm_add_epi32(n, _mm_and_si128(_mm_srai_epi32(n, 31), _mm_set1_epi32(3))), 2);
}
inline __m128i rest4(__m128i n) { return _mm_sub_epi32(n, _mm_slli_epi32(quarter(n), 2)); }

// The low halves of four 64-bit lanes.
inline __m128i low_halves(__m256i v) {
    return _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6)));
}

// escape_result for four finished lanes: the scalar operations lane by lane,
// in the scalar order and precision (float where it rounds to float), with
// the library logarithm per lane; only the branches became masks. Lanes that
// did not escape feed the logarithms harmless values and take their code.
inline __m128i escape_results(__m256i i, __m256d zx, __m256d zy, __m256i maxit) {
    const __m256d one = _mm256_set1_pd(1.0), ln2 = _mm256_set1_pd(LN2);
    const __m256i escaped64 = _mm256_cmpgt_epi64(maxit, i);
    const __m128i limit = low_halves(_mm256_cmpeq_epi64(i, maxit));
    const __m128i code = _mm_blendv_epi8(_mm_set1_epi32(CODE_CYCLE), _mm_set1_epi32(CODE_LIMIT), limit);
    if (_mm256_testz_si256(escaped64, escaped64)) return code;   // inside points skip the logarithms
    const __m256d m = _mm256_blendv_pd(_mm256_set1_pd(BAILOUT_SQ),
                                       _mm256_add_pd(_mm256_mul_pd(zx, zx), _mm256_mul_pd(zy, zy)),
                                       _mm256_castsi256_pd(escaped64));
    // 0 <= i < 2^52 here: or-ing i into the mantissa of 2^52 and taking 2^52
    // away is the exact conversion.
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
    const __m256d di = _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(i), two52), two52);
    const __m256d t = _mm256_div_pd(log_lanes(m), ln2);
    const __m256d nu = _mm256_add_pd(_mm256_sub_pd(di, _mm256_div_pd(log_lanes(t), ln2)), _mm256_set1_pd(SMOOTH_OFFSET));

    // smooth_colour(float(nu)).
    const __m128 nuf = _mm256_cvtpd_ps(nu);
    const __m128i valid = _mm_castps_si128(_mm_cmp_ps(nuf, _mm_setzero_ps(), _CMP_GE_OQ));
    const __m256d x = _mm256_blendv_pd(one, _mm256_add_pd(_mm256_cvtps_pd(nuf), one),
                                       _mm256_castsi256_pd(_mm256_cvtepi32_epi64(valid)));
    const __m128 p = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), log_lanes(x)), _mm256_set1_pd(4.0)));
    const __m128i hue = rest4(quarter(_mm_cvttps_epi32(p)));
    const __m128i black = _mm_or_si128(_mm_andnot_si128(valid, _mm_set1_epi32(-1)), _mm_cmpgt_epi32(_mm_setzero_si128(), hue));
    const __m256d pd = _mm256_cvtps_pd(p);
    const __m256d trunc = _mm256_round_pd(_mm256_div_pd(pd, _mm256_set1_pd(4.0)), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC);
    const __m256d q = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_sub_pd(pd, _mm256_mul_pd(_mm256_set1_pd(4.0), trunc))));
    const __m256d f = _mm256_cvtps_pd(_mm256_cvtpd_ps(min_lanes(q, _mm256_sub_pd(_mm256_set1_pd(4.0), q))));
    auto level = [](__m256d v) {
        const __m256d clamped = min_lanes(max_lanes(_mm256_mul_pd(_mm256_set1_pd(256.0), v), _mm256_setzero_pd()),
                                          _mm256_set1_pd(255.0));
        return _mm256_cvtepi32_pd(_mm256_cvttpd_epi32(clamped));
    };
    const __m256d lo = level(_mm256_sub_pd(f, one)), hi = level(f);
    // Black lanes may hold any hue: they read row 0 of the table.
    const __m128i row = _mm_mullo_epi32(_mm_andnot_si128(black, hue), _mm_set1_epi32(6));
    const double* const table = &HUE_MIX[0].a[0];
    __m128i channel[3];
    for (int c = 0; c < 3; c++) {
        const __m256d all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1)), zero = _mm256_setzero_pd();
        const __m256d a = _mm256_mask_i32gather_pd(zero, table + c, row, all, 8);
        const __m256d b = _mm256_mask_i32gather_pd(zero, table + 3 + c, row, all, 8);
        channel[c] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(a, hi), _mm256_mul_pd(b, lo)));
    }
    const __m128i colour = _mm_andnot_si128(
        black, _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(channel[0], 16), _mm_slli_epi32(channel[1], 8)), channel[2]));

    return _mm_blendv_epi8(code, colour, low_halves(escaped64));
}

// Colours the waiting points, four at a time, and hands them to the stream.
__attribute__((noinline)) void hand_over(Batch& batch) {
    if (batch.waiting == 0) return;
    alignas(16) int result[WAITING_MAX];
    const __m256i maxit = _mm256_set1_epi64x(batch.maxit);
    for (int k = batch.waiting; k % 4 != 0; k++) {   // the last group's spare lanes
        batch.i[k] = batch.maxit;
        batch.zx[k] = batch.zy[k] = 0.0;
    }
    for (int k = 0; k < batch.waiting; k += 4) {
        const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(batch.i + k));
        const __m128i r = escape_results(i, _mm256_load_pd(batch.zx + k), _mm256_load_pd(batch.zy + k), maxit);
        _mm_store_si128(reinterpret_cast<__m128i*>(result + k), r);
    }
    batch.stream->give(batch.stream, batch.tag, result, batch.waiting);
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
        v.sx = blend(v.sx, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
        v.sy = blend(v.sy, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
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

// Moves the points left in the input buffer to its front and takes more.
inline void top_up(Batch& batch) {
    const int left = batch.in_count - batch.in_at;
    for (int k = 0; k < left; k++) {
        batch.in_x[k] = batch.in_x[batch.in_at + k];
        batch.in_y[k] = batch.in_y[batch.in_at + k];
        batch.in_tag[k] = batch.in_tag[batch.in_at + k];
    }
    batch.in_at = 0;
    batch.in_count = left + batch.stream->take(batch.stream, batch.in_x + left, batch.in_y + left,
                                               batch.in_tag + left, TAKE_MAX - left);
}

// refill for the usual case, without a branch per lane: the finished lanes
// are packed into the waiting list and the next points unpacked into their
// places, a vector at a time. Only when the input buffer runs short for good
// (the stream is ending) does refill take over. Returns the busy lanes.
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
    const int n = __builtin_popcount(unsigned(finished));
    if (batch.in_count - batch.in_at < n) {
        top_up(batch);
        if (batch.in_count < n) {
            Lanes t = v;
            busy = refill<JULIA>(batch, t, k, finished);
            v = t;
            return busy;
        }
    }
    if (batch.waiting > WAITING_MAX - 4) hand_over(batch);
    const int w = batch.waiting;
    const __m256i pack_wide = moves(LANE_MOVES.pack_wide, finished);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(batch.i + w), _mm256_permutevar8x32_epi32(v.i, pack_wide));
    _mm256_storeu_pd(batch.zx + w, permute(v.zx, pack_wide));
    _mm256_storeu_pd(batch.zy + w, permute(v.zy, pack_wide));
    const __m256i at = _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(k.at)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(batch.tag + w),
                     _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(at, moves(LANE_MOVES.pack, finished))));
    batch.waiting = w + n;

    const int from = batch.in_at;
    batch.in_at = from + n;
    const __m256i unpack_wide = moves(LANE_MOVES.unpack_wide, finished);
    const __m256d x = permute(_mm256_loadu_pd(batch.in_x + from), unpack_wide);
    const __m256d y = permute(_mm256_loadu_pd(batch.in_y + from), unpack_wide);
    const __m256i tags = _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(batch.in_tag + from))),
        moves(LANE_MOVES.unpack, finished));
    const __m256i m = lane_mask(finished);
    const __m256d sx = _mm256_set1_pd(batch.seed_x), sy = _mm256_set1_pd(batch.seed_y);
    v.zx = blend(v.zx, JULIA ? x : sx, m);
    v.zy = blend(v.zy, JULIA ? y : sy, m);
    v.i = _mm256_andnot_si256(m, v.i);
    k.cx = blend(k.cx, JULIA ? sx : x, m);
    k.cy = blend(k.cy, JULIA ? sy : y, m);
    v.sx = blend(v.sx, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
    v.sy = blend(v.sy, _mm256_set1_pd(PERIOD_SAVED_INIT), m);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(k.at),
                     _mm_blendv_epi8(_mm256_castsi256_si128(at), _mm256_castsi256_si128(tags), low_halves(m)));
    return busy;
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
