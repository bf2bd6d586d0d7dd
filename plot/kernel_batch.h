// plot/kernel_batch.h: what the vector formula kernels share, each compiling
// it for its own instruction set: the points going in and out of the lanes,
// and the colours of finished points.
#pragma once
#if defined(__AVX2__)
#include <immintrin.h>

#include <cmath>

#include "plot/plot.h"
#include "plot/plot_internal.h"

namespace {

// Finished points wait here for their colour: a colour is one long chain of
// dependent library calls, and a run of independent chains lets the processor
// overlap them.
const int WAITING_MAX = 32;
const int TAKE_MAX = 16;        // points taken from the stream at once
const int LANES_MAX = 8;        // lanes per vector, at most

// Lanes move in and out a whole vector at a time, so both buffers have room
// for the lanes past their ends.
struct Batch {
    FormulaStream* stream;
    double         seed_x, seed_y;
    long long      maxit;
    __m256d        mix_a[3], mix_b[3];   // HUE_MIX by channel, a lane per hue
    double         in_x[TAKE_MAX + LANES_MAX] = {}, in_y[TAKE_MAX + LANES_MAX] = {};
    int            in_tag[TAKE_MAX + LANES_MAX] = {};
    int            in_at = 0, in_count = 0;
    int            waiting = 0;
    long long      until_look = KERNEL_STOP_CHECK;   // loop turns before the stop flag is read again
    int            tag[WAITING_MAX];
    alignas(32) long long i[WAITING_MAX];
    alignas(32) double zx[WAITING_MAX], zy[WAITING_MAX];

    explicit Batch(FormulaStream* s)
        : stream(s), seed_x(view_params.seed_x), seed_y(view_params.seed_y), maxit(view_params.maxit) {
        for (int c = 0; c < 3; c++) {
            mix_a[c] = _mm256_setr_pd(HUE_MIX[0].a[c], HUE_MIX[1].a[c], HUE_MIX[2].a[c], HUE_MIX[3].a[c]);
            mix_b[c] = _mm256_setr_pd(HUE_MIX[0].b[c], HUE_MIX[1].b[c], HUE_MIX[2].b[c], HUE_MIX[3].b[c]);
        }
    }
};

// Every KERNEL_STOP_CHECK turns of the loop: whether the stream's stop flag
// is set, in which case the lanes in flight are dropped.
inline bool stop_due(Batch& batch) {
    if (--batch.until_look != 0) return false;
    batch.until_look = KERNEL_STOP_CHECK;
    return batch.stream->stop && batch.stream->stop->load(std::memory_order_relaxed);
}

// v's 32-bit elements rearranged by index.
inline __m256d permute(__m256d v, __m256i index) {
    return _mm256_castsi256_pd(_mm256_permutevar8x32_epi32(_mm256_castpd_si256(v), index));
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

// escape_result for the waiting points: the scalar operations lane by lane,
// in the scalar order and precision (float where it rounds to float), with
// the library logarithm per lane; only the branches became masks. The work
// goes in stages over the whole batch, each ending in a run of independent
// library calls that the processor overlaps (a point's own three are a chain).
// Only the lanes whose colour needs them get logarithms; the others carry
// whatever the stages make of their unlogged values, and at the end take
// black or their code.
struct Colouring {
    alignas(32) double arg[WAITING_MAX];   // the logarithms' arguments, then their values
    alignas(32) double nu[WAITING_MAX];
};

// The library logarithm of the marked elements of a.
inline void log_lanes(double* a, unsigned mask) {
    for (; mask != 0; mask &= mask - 1) {
        const int k = __builtin_ctz(mask);
        a[k] = std::log(a[k]);
    }
}

inline __m256i escaped_lanes(const Batch& batch, int k) {
    const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(batch.i + k));
    return _mm256_cmpgt_epi64(_mm256_set1_epi64x(batch.maxit), i);
}

// The points that escaped too late to be known black.
inline __m256i late_lanes(const Batch& batch, int k) {
    const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(batch.i + k));
    return _mm256_and_si256(escaped_lanes(batch, k), _mm256_cmpgt_epi64(i, _mm256_set1_epi64x(BLACK_COUNT_MAX)));
}

inline unsigned lane_bits(__m256i lanes, int k) {
    return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(lanes))) << k;
}

// Stage 1: |z|^2. Returns the lanes that escaped: their counts need the
// logarithms.
inline unsigned colour_magnitudes(const Batch& batch, Colouring& c, int n) {
    unsigned escaped = 0;
    for (int k = 0; k < n; k += 4) {
        const __m256d zx = _mm256_load_pd(batch.zx + k), zy = _mm256_load_pd(batch.zy + k);
        _mm256_store_pd(c.arg + k, _mm256_add_pd(_mm256_mul_pd(zx, zx), _mm256_mul_pd(zy, zy)));
        escaped |= lane_bits(escaped_lanes(batch, k), k);
    }
    return escaped;
}

// Stage 2: log(m) / ln 2 in the late lanes (the others keep m).
inline void colour_octaves(Colouring& c, int n, unsigned late) {
    for (int k = 0; k < n; k += 4) {
        const __m256d v = _mm256_load_pd(c.arg + k);
        const __m256d mask = _mm256_castsi256_pd(_mm256_setr_epi64x(-int64_t((late >> k) & 1), -int64_t((late >> (k + 1)) & 1),
                                                                    -int64_t((late >> (k + 2)) & 1), -int64_t((late >> (k + 3)) & 1)));
        _mm256_store_pd(c.arg + k, _mm256_blendv_pd(v, _mm256_div_pd(v, _mm256_set1_pd(LN2)), mask));
    }
}

// The lanes that escaped too late to be known black, as bits.
inline unsigned late_bits(const Batch& batch, int n) {
    unsigned late = 0;
    for (int k = 0; k < n; k += 4) late |= lane_bits(late_lanes(batch, k), k);
    return late;
}

// Stage 3: nu = i - log(t) / ln 2 + offset, rounded to float: the counts of
// the escaped points, as escape_count makes them, and the codes of the others
// as counts. The colour map gets nu (-1 for the points known black) and the
// next argument, nu + 1. Returns the lanes whose colour needs it.
// early_count for four lanes, from their |z|^2.
typedef double    LogVd4 __attribute__((vector_size(32)));
typedef long long LogVi4 __attribute__((vector_size(32)));
inline __m256d early_counts(__m256d di, __m256d m) {
    auto log2v = [](LogVd4 x) {
        // A small integer e as a double, exactly: 2^52 + (e + 1023) from its bits, less 2^52 + 1023.
        auto to_real = [](LogVi4 e) {
            return (LogVd4)((e + 1023) | 0x4330000000000000LL) - (4503599627370496.0 + 1023.0);
        };
        return log2_fast_lanes<LogVd4, LogVi4>(x, to_real, [](LogVd4 v) { return (LogVi4)v; },
                                               [](LogVi4 b) { return (LogVd4)b; });
    };
    const LogVd4 nu = LogVd4(di) - log2v(log2v(LogVd4(m))) + SMOOTH_OFFSET;
    const __m256d overflowed = _mm256_cmp_pd(m, _mm256_set1_pd(INFINITY), _CMP_NLT_UQ);
    return _mm256_blendv_pd(__m256d(nu), _mm256_set1_pd(-INFINITY), overflowed);
}

inline unsigned colour_counts(const Batch& batch, Colouring& c, int n, float* counts) {
    unsigned coloured = 0;
    const __m256d one = _mm256_set1_pd(1.0);
    // i < 2^52 in every lane (the spare ones hold maxit): or-ing i into the
    // mantissa of 2^52 and taking 2^52 away is the exact conversion.
    const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
    const __m128 limit = _mm_set1_ps(count_of_code(CODE_LIMIT)), cycle = _mm_set1_ps(count_of_code(CODE_CYCLE));
    for (int k = 0; k < n; k += 4) {
        const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(batch.i + k));
        const __m256d di = _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(i), two52), two52);
        const __m256i late_mask = late_lanes(batch, k);
        const __m256d late = _mm256_castsi256_pd(late_mask);
        const __m256d arg = _mm256_load_pd(c.arg + k);   // logged for the late lanes, |z|^2 for the others
        const __m256d late_nu =
            _mm256_add_pd(_mm256_sub_pd(di, _mm256_div_pd(arg, _mm256_set1_pd(LN2))), _mm256_set1_pd(SMOOTH_OFFSET));
        const bool early = _mm256_movemask_pd(_mm256_castsi256_pd(_mm256_andnot_si256(late_mask, escaped_lanes(batch, k)))) != 0;
        const __m256d nu = early ? _mm256_blendv_pd(early_counts(di, arg), late_nu, late) : late_nu;
        const __m128 nuf = _mm256_cvtpd_ps(nu);
        const __m128i escaped = low_halves(escaped_lanes(batch, k));
        const __m128i at_limit = low_halves(_mm256_cmpeq_epi64(i, _mm256_set1_epi64x(batch.maxit)));
        const __m128 code = _mm_blendv_ps(cycle, limit, _mm_castsi128_ps(at_limit));
        _mm_storeu_ps(counts + k, _mm_blendv_ps(code, nuf, _mm_castsi128_ps(escaped)));
        const __m256i bright = _mm256_cvtepi32_epi64(
            _mm_castps_si128(_mm_cmp_ps(nuf, _mm_set1_ps(BLACK_NU_BELOW), _CMP_GE_OQ)));
        const __m256i valid = _mm256_and_si256(bright, late_lanes(batch, k));
        const __m256d wide = _mm256_cvtps_pd(nuf);
        _mm256_store_pd(c.nu + k, _mm256_blendv_pd(_mm256_set1_pd(-1.0), wide, _mm256_castsi256_pd(valid)));
        _mm256_store_pd(c.arg + k, _mm256_add_pd(wide, one));
        coloured |= lane_bits(valid, k);
    }
    return coloured;
}

// Stage 4: smooth_colour(nu) from log(nu + 1), and the codes of the points
// that did not escape. Counts below BLACK_NU_BELOW give black without it.
inline __m128i colour_map(const Batch& batch, const Colouring& c, int k) {
    const __m256d one = _mm256_set1_pd(1.0);
    const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(batch.i + k));
    const __m256i maxit = _mm256_set1_epi64x(batch.maxit);
    const __m128i escaped = low_halves(escaped_lanes(batch, k));
    const __m128i limit = low_halves(_mm256_cmpeq_epi64(i, maxit));
    const __m128i code = _mm_blendv_epi8(_mm_set1_epi32(CODE_CYCLE), _mm_set1_epi32(CODE_LIMIT), limit);

    const __m128 nuf = _mm256_cvtpd_ps(_mm256_load_pd(c.nu + k));
    const __m128i valid = _mm_castps_si128(_mm_cmp_ps(nuf, _mm_set1_ps(BLACK_NU_BELOW), _CMP_GE_OQ));
    const __m256d log_x = _mm256_load_pd(c.arg + k);
    const __m128 p = _mm256_cvtpd_ps(_mm256_sub_pd(_mm256_mul_pd(_mm256_set1_pd(2.0), log_x), _mm256_set1_pd(4.0)));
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
    // Each lane picks its hue's weights out of the mix vectors: the two
    // halves of double h are 32-bit elements 2h and 2h + 1. Black lanes may
    // hold any hue; they pick hue 0.
    const __m256i twice = _mm256_slli_epi64(_mm256_cvtepu32_epi64(_mm_andnot_si128(black, hue)), 1);
    const __m256i pick = _mm256_or_si256(twice, _mm256_slli_epi64(_mm256_add_epi64(twice, _mm256_set1_epi64x(1)), 32));
    __m128i channel[3];
    for (int ch = 0; ch < 3; ch++) {
        const __m256d a = permute(batch.mix_a[ch], pick), b = permute(batch.mix_b[ch], pick);
        channel[ch] = _mm256_cvttpd_epi32(_mm256_add_pd(_mm256_mul_pd(a, hi), _mm256_mul_pd(b, lo)));
    }
    const __m128i colour = _mm_andnot_si128(
        black, _mm_add_epi32(_mm_add_epi32(_mm_slli_epi32(channel[0], 16), _mm_slli_epi32(channel[1], 8)), channel[2]));
    return _mm_blendv_epi8(code, colour, escaped);
}

// Colours the waiting points and hands them to the stream.
__attribute__((noinline)) void hand_over(Batch& batch) {
    if (batch.waiting == 0) return;
    const int n = (batch.waiting + 3) & ~3;
    for (int k = batch.waiting; k < n; k++) {   // the last group's spare lanes
        batch.i[k] = batch.maxit;
        batch.zx[k] = batch.zy[k] = 0.0;
    }
    alignas(16) int result[WAITING_MAX];
    alignas(16) float counts[WAITING_MAX];
    Colouring c;
    const unsigned escaped = colour_magnitudes(batch, c, n);
    if (const unsigned late = escaped & late_bits(batch, n)) {
        log_lanes(c.arg, late);
        colour_octaves(c, n, late);
        log_lanes(c.arg, late);
        log_lanes(c.arg, colour_counts(batch, c, n, counts));
        for (int k = 0; k < n; k += 4)
            _mm_store_si128(reinterpret_cast<__m128i*>(result + k), colour_map(batch, c, k));
    } else {   // black points and codes only: no map, and the counts of the escaped ones at once
        for (int k = 0; k < n; k += 4) {
            if ((escaped >> k) & 15) {
                const __m256i i = _mm256_load_si256(reinterpret_cast<const __m256i*>(batch.i + k));
                const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
                const __m256d di = _mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(i), two52), two52);
                _mm_store_ps(counts + k, _mm256_cvtpd_ps(early_counts(di, _mm256_load_pd(c.arg + k))));
            }
            for (int l = k; l < k + 4; l++) {
                const long long i = batch.i[l];
                result[l] = i < batch.maxit ? 0 : i == batch.maxit ? CODE_LIMIT : CODE_CYCLE;
                if (result[l] != 0) counts[l] = count_of_code(result[l]);
            }
        }
    }
    batch.stream->give(batch.stream, batch.tag, result, counts, batch.waiting);
    batch.waiting = 0;
}

// Moves the points left in the input buffer to its front and takes more.
inline void top_up_once(Batch& batch) {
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

// Makes the input buffer hold n points if the stream has them; returns how
// many it holds.
inline int top_up(Batch& batch, int n) {
    for (int held = batch.in_count - batch.in_at; held < n;) {
        top_up_once(batch);
        const int now = batch.in_count;
        if (now == held) break;   // the stream has no more
        held = now;
    }
    return batch.in_count - batch.in_at;
}

// The lowest n marked lanes of mask.
inline int lowest_lanes(int mask, int n) {
    int out = 0;
    for (; n > 0 && mask != 0; n--) {
        out |= mask & -mask;
        mask &= mask - 1;
    }
    return out;
}

// The finished lanes that get a point: all of them while the stream has
// points, else the lowest ones that the points left fill.
inline int fresh_lanes(Batch& batch, int finished) {
    const int n = __builtin_popcount(unsigned(finished));
    const int held = top_up(batch, n);
    return held >= n ? finished : lowest_lanes(finished, held);
}

}   // namespace
#endif
