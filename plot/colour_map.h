// plot/colour_map.h: counts to colours, written once for every width: the
// count an escaped orbit ends with, the specified map, the palettes (log and
// linear scales, the spread) and the cells the grid keeps. Each is one
// template over a small adapter per instruction set (ColourIsa<1> for scalar
// code, ColourIsa<4> where AVX2 is compiled in), doing the same operations in
// the same order and precision at every width, so every kernel, the plain
// plot and the recolouring get the same bits from the same counts.
#pragma once
#include <bit>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "plot/plot.h"
#if defined(__AVX2__)
#include <immintrin.h>
#endif

constexpr double LN2 = 0.693147180559945309417232121458;

// ---- The points known to be black ---------------------------------------------------

// Many escaped points are black in the specified map whatever their
// logarithms give. The colour map gives black to every count below e^2 - 1 (6.389...),
// and to NaN and infinite ones. At the escape |z|^2 >= BAILOUT_SQ, so a point
// that escaped at count i has a smooth count of at most
// i + SMOOTH_OFFSET - log2(log2(BAILOUT_SQ)) (a few units in the last place
// over, from rounding): every point that escaped within BLACK_COUNT_MAX steps
// is black, and its count (which the other maps take) comes from log2_fast,
// far cheaper than the library's logarithms. Past that, a count below
// BLACK_NU_BELOW is black too (2 log(nu + 1) - 4 stays below -0.002 there,
// clear of the float rounding), and the colour map needs no logarithm for it.
constexpr double BLACK_COUNTS_BELOW = 6.38905609893065;   // e^2 - 1

// log2(log2(v)) for v = 2^(2^k): the loop halves exactly.
constexpr double log2_log2(double v) {
    double bits = 0.0;
    for (; v > 1.0; v /= 2.0) bits += 1.0;
    double octaves = 0.0;
    for (; bits > 1.0; bits /= 2.0) octaves += 1.0;
    return octaves;
}
constexpr double ESCAPE_COUNT_LEAD = SMOOTH_OFFSET - log2_log2(BAILOUT_SQ);   // the count's most over i
constexpr long long BLACK_COUNT_MAX = static_cast<long long>(BLACK_COUNTS_BELOW - ESCAPE_COUNT_LEAD - 1e-6);
constexpr float     BLACK_NU_BELOW = static_cast<float>(BLACK_COUNTS_BELOW - 0.009);
constexpr double two_to_two_to(double k) {
    double bits = 1.0, v = 1.0;
    for (; k > 0.0; k -= 1.0) bits *= 2.0;
    for (; bits > 0.0; bits -= 1.0) v *= 2.0;
    return v;
}
static_assert(two_to_two_to(log2_log2(BAILOUT_SQ)) == BAILOUT_SQ,
              "the escape count's lead is exact only for a bailout of the form 2^(2^k)");
static_assert(BLACK_COUNT_MAX + ESCAPE_COUNT_LEAD < BLACK_NU_BELOW,
              "a point known black by its count must also be black by its smooth count");

// ---- Logarithms without the library ---------------------------------------------------

// For doubles, and for vectors of them (T) with integer vectors (I) of the
// same lanes: x = 2^e f with f in [sqrt(1/2), sqrt(2)), for finite x >= 1.
template <typename T, typename I>
inline T log_reduce(T x, I* e_out, I (*bits_of)(T), T (*real_of)(I)) {
    const I bits = bits_of(x);
    I e = ((bits >> 52) & 0x7FF) - 1023;
    T f = real_of((bits & 0xFFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
    const auto high = f > 1.4142135623730951;   // sqrt(2), rounded down
    f = high ? f * 0.5 : f;
    *e_out = e + (high ? I{} + 1 : I{});
    return f;
}

// log2(x) for finite x >= 1, to within 2e-9, far below what a float count
// keeps of it: log2(f) = 2 atanh(t) / ln 2 with t = (f - 1) / (f + 1),
// |t| < 0.172, by its series to t^9. The same operations in the same order
// at every width, so every kernel gets the same bits.
template <typename T, typename I>
inline T log2_fast_lanes(T x, T (*to_real)(I), I (*bits_of)(T), T (*real_of)(I)) {
    I e;
    const T f = log_reduce(x, &e, bits_of, real_of);
    const T t = (f - 1.0) / (f + 1.0), t2 = t * t;
    T p = t2 * (1.0 / 9.0) + 1.0 / 7.0;
    p = p * t2 + 1.0 / 5.0;
    p = p * t2 + 1.0 / 3.0;
    p = p * t2 + 1.0;
    return to_real(e) + (t * p) * 2.8853900817779268;   // 2 / ln 2
}
inline double log2_fast(double x) {
    return log2_fast_lanes<double, long long>(
        x, [](long long e) { return double(e); }, [](double v) { return std::bit_cast<long long>(v); },
        [](long long b) { return std::bit_cast<double>(b); });
}

// ln(x) for finite x >= 1, within LOG_NEAR_ERROR (9.1e-13) of the
// library's: the series to t^15 leaves 1.2e-14, the exponent's e ln 2 and
// the roundings up to 1.4e-13 near the largest doubles, and the library is
// within 0.52 units in the last place, 6e-14 there. The vector lanes take it
// where that margin cannot change the float a count or a colour rounds to.
constexpr double LOG_NEAR_ERROR = 0x1p-40;
template <typename T, typename I>
inline T log_near_lanes(T x, T (*to_real)(I), I (*bits_of)(T), T (*real_of)(I)) {
    I e;
    const T f = log_reduce(x, &e, bits_of, real_of);
    const T t = (f - 1.0) / (f + 1.0), t2 = t * t;
    // The series in pairs of terms, so that its latency is a few steps.
    const T t4 = t2 * t2, t8 = t4 * t4;
    const T a = t2 * (1.0 / 3.0) + 1.0, b = t2 * (1.0 / 7.0) + 1.0 / 5.0;
    const T c = t2 * (1.0 / 11.0) + 1.0 / 9.0, d = t2 * (1.0 / 15.0) + 1.0 / 13.0;
    const T p = (a + t4 * b) + t8 * (c + t4 * d);
    return to_real(e) * LN2 + (t * p) * 2.0;
}

// The count of a point that escaped at i <= BLACK_COUNT_MAX with |z|^2 = m:
// black in the specified map, and log2_fast for the others.
inline float early_count(long long i, double m) {
    if (!(m < INFINITY)) return -INFINITY;
    return static_cast<float>(static_cast<double>(i) - log2_fast(log2_fast(m)) + SMOOTH_OFFSET);
}

// ---- The adapters ----------------------------------------------------------------------

// The specified map's colours by hue and by k = trunc(256 f) for f in
// [0, 2] (below): hi = min(k, 255) and lo = k - 256 clamped to 0..255, and
// per hue each channel is trunc(a * hi + b * lo) with a, b in {0, 1} or the
// mix weights (a weight of 0 or 1 leaves hi or lo exactly).
struct HueMix { double a[3], b[3]; };
constexpr HueMix HUE_MIX[4] = {
    {{0.0, 0.0, 1.0}, {1.0, 1.0, 0.0}},
    {{0.0, 0.6, 0.0}, {1.0, 0.4, 1.0}},
    {{1.0, 0.2, 0.0}, {0.0, 0.8, 1.0}},
    {{0.7, 0.0, 0.8}, {0.3, 1.0, 0.2}},
};
constexpr int CLASSIC_LEVELS = 513;
struct ClassicColours { int at[4 * CLASSIC_LEVELS]; };
constexpr ClassicColours make_classic_colours() {
    ClassicColours t{};
    for (int hue = 0; hue < 4; hue++)
        for (int k = 0; k < CLASSIC_LEVELS; k++) {
            const double hi = k < 255 ? k : 255, lo = k - 256 < 0 ? 0 : k - 256 > 255 ? 255 : k - 256;
            const HueMix& m = HUE_MIX[hue];
            int rgb = 0;
            for (int ch = 0; ch < 3; ch++) rgb = rgb * 256 + int(m.a[ch] * hi + m.b[ch] * lo);
            t.at[hue * CLASSIC_LEVELS + k] = rgb;
        }
    return t;
}
inline constexpr ClassicColours CLASSIC_COLOURS = make_classic_colours();
static_assert(CLASSIC_COLOURS.at[0] == 0, "black lanes take hue 0's first colour");

// What the maps need of an instruction set, N lanes at a time: lanes of
// doubles (vd), 64-bit integers (vl), floats (vf) and 32-bit integers (vi);
// comparisons give masks of the lanes' own width (md for vd and vl, mf for
// vf and vi; bool for scalars), and `m ? a : b` picks lane by lane. The
// conversions round as the scalar casts do; truncation to int gives INT_MIN
// where the value does not fit (NaN included), as the processor's does.
//   wide, thin        float <-> double        trunc_i, trunc_l   to int, truncating
//   real_i, real_l    int, long -> double     trunc, floor       to an integer, as doubles
//   narrow, widen     masks between widths    any                some lane is marked
//   gather            table[index], lane by lane
//   ln_first          ln(x) as a chain of logarithms takes it first: the
//                     library's (scalar), or within LOG_NEAR_ERROR of it
//                     (vectors; NaN where that does not hold)
//   sure              the float chain(ln, ln(x)) rounds to with the library's
//                     ln, in the marked lanes, from l = ln_first(x); the chain
//                     takes its further logarithms from ln
template <int N> struct ColourIsa;

template <> struct ColourIsa<1> {
    static constexpr int LANES = 1;
    using vd = double;
    using vl = long long;
    using vf = float;
    using vi = int;
    using md = bool;
    using mf = bool;
    static vd splat_d(double x) { return x; }
    static vl splat_l(long long x) { return x; }
    static vf splat_f(float x) { return x; }
    static vi splat_i(int x) { return x; }
    static vd wide(vf x) { return x; }
    static vf thin(vd x) { return static_cast<float>(x); }
    static vi trunc_i(vf x) { return x > -2147483649.0f && x < 2147483648.0f ? static_cast<int>(x) : INT_MIN; }
    static vi trunc_i(vd x) { return x > -2147483649.0 && x < 2147483648.0 ? static_cast<int>(x) : INT_MIN; }
    static vd real_i(vi x) { return x; }
    static vd real_l(vl x) { return static_cast<double>(x); }
    static vd trunc(vd x) { return std::trunc(x); }
    static vf trunc(vf x) { return std::trunc(x); }
    static vd floor(vd x) { return std::floor(x); }
    static mf narrow(md m) { return m; }
    static md widen(mf m) { return m; }
    static bool any(bool m) { return m; }
    static vi gather(const int* table, vi k) { return table[k]; }
    static vf gather(const float* table, vi k) { return table[k]; }
    static vi bits_of(vf x) { return std::bit_cast<int>(x); }
    static vf real_of(vi x) { return std::bit_cast<float>(x); }
    static vd ln_first(vd x) { return std::log(x); }
    template <class Chain>
    static vf sure(mf, vd, vd l, Chain chain) {
        return static_cast<float>(chain([](double x) { return std::log(x); }, l));
    }
    static vd log2_fast(vd x) { return ::log2_fast(x); }
};

#if defined(__AVX2__)
typedef double    ColourVd4 __attribute__((vector_size(32)));
typedef long      ColourVl4 __attribute__((vector_size(32)));   // long: what comparing doubles gives
typedef float     ColourVf4 __attribute__((vector_size(16)));
typedef int       ColourVi4 __attribute__((vector_size(16)));

template <> struct ColourIsa<4> {
    static constexpr int LANES = 4;
    using vd = ColourVd4;
    using vl = ColourVl4;
    using vf = ColourVf4;
    using vi = ColourVi4;
    using md = ColourVl4;
    using mf = ColourVi4;
    static vd splat_d(double x) { return vd{} + x; }
    static vl splat_l(long long x) { return vl{} + static_cast<long>(x); }
    static vf splat_f(float x) { return vf{} + x; }
    static vi splat_i(int x) { return vi{} + x; }
    static vd wide(vf x) { return vd(_mm256_cvtps_pd(__m128(x))); }
    static vf thin(vd x) { return vf(_mm256_cvtpd_ps(__m256d(x))); }
    static vi trunc_i(vf x) { return vi(_mm_cvttps_epi32(__m128(x))); }
    static vi trunc_i(vd x) { return vi(_mm256_cvttpd_epi32(__m256d(x))); }
    static vd real_i(vi x) { return vd(_mm256_cvtepi32_pd(__m128i(x))); }
    // Exact for 0 <= x < 2^52: x in the mantissa of 2^52, less 2^52.
    static vd real_l(vl x) {
        const __m256d two52 = _mm256_set1_pd(4503599627370496.0);
        return vd(_mm256_sub_pd(_mm256_or_pd(_mm256_castsi256_pd(__m256i(x)), two52), two52));
    }
    static vd trunc(vd x) { return vd(_mm256_round_pd(__m256d(x), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)); }
    static vf trunc(vf x) { return vf(_mm_round_ps(__m128(x), _MM_FROUND_TO_ZERO | _MM_FROUND_NO_EXC)); }
    static vd floor(vd x) { return vd(_mm256_round_pd(__m256d(x), _MM_FROUND_TO_NEG_INF | _MM_FROUND_NO_EXC)); }
    static mf narrow(md m) {   // the low halves of the 64-bit lanes
        return mf(_mm256_castsi256_si128(_mm256_permutevar8x32_epi32(__m256i(m), _mm256_setr_epi32(0, 2, 4, 6, 0, 2, 4, 6))));
    }
    static md widen(mf m) { return md(_mm256_cvtepi32_epi64(__m128i(m))); }
    static bool any(md m) { return _mm256_movemask_pd(_mm256_castsi256_pd(__m256i(m))) != 0; }
    static bool any(mf m) { return _mm_movemask_ps(_mm_castsi128_ps(__m128i(m))) != 0; }
    static unsigned bits(md m) { return unsigned(_mm256_movemask_pd(_mm256_castsi256_pd(__m256i(m)))); }
    static unsigned bits(mf m) { return unsigned(_mm_movemask_ps(_mm_castsi128_ps(__m128i(m)))); }
    static vi gather(const int* table, vi k) { return vi(_mm_i32gather_epi32(table, __m128i(k), 4)); }
    static vf gather(const float* table, vi k) { return vf(_mm_i32gather_ps(table, __m128i(k), 4)); }
    static vi bits_of(vf x) { return vi(_mm_castps_si128(__m128(x))); }
    static vf real_of(vi x) { return vf(_mm_castsi128_ps(__m128i(x))); }
    // A small integer e as a double, exactly: 2^52 + (e + 1023) from its
    // bits, less 2^52 + 1023.
    static vd exponent(vl e) { return vd((e + 1023) | 0x4330000000000000LL) - (4503599627370496.0 + 1023.0); }
    static vl vbits(vd v) { return vl(v); }
    static vd vreal(vl b) { return vd(b); }
    static vd log2_fast(vd x) { return log2_fast_lanes<vd, vl>(x, exponent, vbits, vreal); }
    // log_near where it holds, NaN elsewhere (which no bound contains).
    static vd ln_first(vd x) {
        const md held = x >= splat_d(1.0) && x < splat_d(INFINITY);
        return held ? log_near_lanes<vd, vl>(x, exponent, vbits, vreal) : splat_d(NAN);
    }
    // Every step of the chains is monotonic in each ln it takes, so with ln
    // replaced by log_near less and plus LOG_NEAR_ERROR, which bound the
    // library's ln at every point, the two floats bound the library's (the
    // true ln is monotonic, so the ln of a bound is bounded too); where they
    // are the same float, it is that float. The few other lanes take the
    // library's ln.
    template <class Chain>
    static vf sure(mf marked, vd x, vd l, Chain chain) {
        const vf lo = thin(chain([](vd v) { return ln_first(v) - LOG_NEAR_ERROR; }, l - LOG_NEAR_ERROR));
        const vf hi = thin(chain([](vd v) { return ln_first(v) + LOG_NEAR_ERROR; }, l + LOG_NEAR_ERROR));
        const mf unsure = marked & ~mf(lo == hi);   // NaNs are never equal
        if (__builtin_expect(!any(unsure), 1)) return lo;
        auto library = [lanes = bits(unsure)](vd v) {
            for (unsigned b = lanes; b != 0; b &= b - 1) {
                const int k = __builtin_ctz(b);
                v[k] = std::log(v[k]);
            }
            return v;
        };
        const vf exact = thin(chain(library, library(x)));
        return unsure ? exact : lo;
    }
};
#endif

// ---- Counts to colours ------------------------------------------------------------------

// Each map below is a few stages, each a template over the adapter: a run
// takes a stage over several groups of lanes before the next (RUN_GROUPS),
// so that the groups' long chains of dependent steps go on side by side.
constexpr int RUN_GROUPS = 8;
#define COLOUR_INLINE inline __attribute__((always_inline))

// A finished orbit's count, from its count i and its |z|^2 m at the end:
// the limit or cycle code (as counts), or the smooth count of an escaped
// point, nu = i - log2(log2(m)) + SMOOTH_OFFSET in float, by log2_fast for
// the points known to be black (early) and by the library's logarithms for
// the others (late). In three stages: the first logarithm (ln(m) for the
// late ones, log2_fast(m) for the early ones), the early counts, and all.
template <class Isa>
COLOUR_INLINE typename Isa::vd escape_ln(typename Isa::vl i, typename Isa::vd m, long long maxit) {
    using md = typename Isa::md;
    const md escaped = i < Isa::splat_l(maxit), late = escaped && i > Isa::splat_l(BLACK_COUNT_MAX);
    const typename Isa::vd ln = Isa::any(late) ? Isa::ln_first(m) : m;
    return Isa::any(escaped && !late) ? (late ? ln : Isa::log2_fast(m)) : ln;
}
template <class Isa>
COLOUR_INLINE typename Isa::vf escape_early(typename Isa::vl i, typename Isa::vd m, typename Isa::vd l) {
    using vd = typename Isa::vd;
    if (!Isa::any(i <= Isa::splat_l(BLACK_COUNT_MAX))) return Isa::splat_f(0.0f);
    const vd fast = Isa::real_l(i) - Isa::log2_fast(l) + SMOOTH_OFFSET;
    return Isa::thin(m < Isa::splat_d(INFINITY) ? fast : Isa::splat_d(-INFINITY));
}
template <class Isa>
COLOUR_INLINE typename Isa::vf escape_counts_of(typename Isa::vl i, typename Isa::vd m, long long maxit,
                                                typename Isa::vd l, typename Isa::vf early_nu) {
    using vd = typename Isa::vd;
    using vf = typename Isa::vf;
    using md = typename Isa::md;
    const md escaped = i < Isa::splat_l(maxit);
    const md late = escaped && i > Isa::splat_l(BLACK_COUNT_MAX);
    vf nu = early_nu;
    if (Isa::any(late)) {
        const vd di = Isa::real_l(i);
        const vf counts = Isa::sure(Isa::narrow(late), m, l, [&](auto ln, vd octaves) {
            return di - ln(octaves / LN2) / LN2 + SMOOTH_OFFSET;
        });
        nu = Isa::narrow(late) ? counts : nu;
    }
    const md at_limit = i == Isa::splat_l(maxit);
    return Isa::narrow(escaped) ? nu
           : Isa::narrow(at_limit) ? Isa::splat_f(count_of_code(CODE_LIMIT))
                                   : Isa::splat_f(count_of_code(CODE_CYCLE));
}
template <class Isa>
inline typename Isa::vf escape_counts(typename Isa::vl i, typename Isa::vd m, long long maxit) {
    const typename Isa::vd l = escape_ln<Isa>(i, m, maxit);
    return escape_counts_of<Isa>(i, m, maxit, l, escape_early<Isa>(i, m, l));
}

// The lanes' codes (code_of_count): CODE_*, or 0 for an escaped point.
template <class Isa>
COLOUR_INLINE typename Isa::vi codes_of_counts(typename Isa::vf count) {
    using vi = typename Isa::vi;
    const vi bits = Isa::bits_of(count);
    const auto nan = (bits & 0x7F800000) == Isa::splat_i(0x7F800000) && (bits & 0x007FFFFF) != Isa::splat_i(0);
    return nan ? -(bits & 0xFF) : Isa::splat_i(0);
}

// The specified map: p = 2 ln(nu + 1) - 4 in float; its hue is (p / 4) % 4
// by truncating integer division, f = min(q, 4 - q) for q = p mod 4 (in
// float), and the colour is the hue's for k = trunc(256 f) (CLASSIC_COLOURS;
// a NaN f, from p = infinity, takes k = 512). Black for negative counts, NaNs
// and p below 0; counts below BLACK_NU_BELOW need no logarithm: they take
// p = -4. In three stages: ln(nu + 1), p, the colour.
template <class Isa>
COLOUR_INLINE typename Isa::vd classic_ln(typename Isa::vf nu) {
    return Isa::any(nu >= Isa::splat_f(BLACK_NU_BELOW)) ? Isa::ln_first(Isa::wide(nu) + 1.0) : Isa::splat_d(0.0);
}
template <class Isa>
COLOUR_INLINE typename Isa::vf classic_p(typename Isa::vf nu, typename Isa::vd l) {
    const auto valid = nu >= Isa::splat_f(BLACK_NU_BELOW);
    if (!Isa::any(valid)) return Isa::splat_f(-4.0f);
    const typename Isa::vf p = Isa::sure(valid, Isa::wide(nu) + 1.0, l, [](auto, auto ln_x) { return 2.0 * ln_x - 4.0; });
    return valid ? p : Isa::splat_f(-4.0f);
}
template <class Isa>
COLOUR_INLINE typename Isa::vi classic_of_p(typename Isa::vf p) {
    using vf = typename Isa::vf;
    using vi = typename Isa::vi;
    // Black for p < 0 (p in (-1, 0) gives k = 0, black in every hue); past
    // that, (trunc(p) / 4) % 4 is a shift and a mask (as for the INT_MIN of
    // p = infinity, whose hue is 0).
    const auto black = !(p >= Isa::splat_f(0.0f));
    if (!Isa::any(!black)) return Isa::splat_i(0);
    const vi hue = (Isa::trunc_i(p) >> 2) & 3;
    // p mod 4 without the library's fmod: p / 4 and 4 trunc(p / 4) are exact,
    // and so is the difference (less than 4, on p's own grid); so are 4 - q
    // and min(q, 4 - q) before their one rounding to float.
    const vf q = p - 4.0f * Isa::trunc(p * 0.25f);
    const vf four_q = Isa::splat_f(4.0f) - q;
    const vf f = four_q > q ? q : four_q;                        // NaN: 4 - q
    const vf zero = Isa::splat_f(0.0f), top = Isa::splat_f(float(CLASSIC_LEVELS - 1));
    const vf up = zero >= 256.0f * f ? zero : 256.0f * f;       // NaN stays
    const vi k = Isa::trunc_i(top > up ? up : top);              // NaN: the top
    const vi at = black ? Isa::splat_i(0) : hue * CLASSIC_LEVELS + k;   // colour 0 for hue 0, k 0
    return Isa::gather(CLASSIC_COLOURS.at, at);
}
template <class Isa>
inline typename Isa::vi classic_colours(typename Isa::vf nu) {
    return classic_of_p<Isa>(classic_p<Isa>(nu, classic_ln<Isa>(nu)));
}

// The grid's cells of counts (cell_of_count): the code, or the specified
// map's colour.
template <class Isa>
inline typename Isa::vi cells_of_counts(typename Isa::vf count) {
    const typename Isa::vi code = codes_of_counts<Isa>(count);
    return code != Isa::splat_i(0) ? code : classic_colours<Isa>(count);
}

// The colouring as the maps take it, resolved once for a run of counts
// (colour_map_now, in colour.cpp): the palette's table and the spread's fit.
constexpr int PALETTE_STEPS = 1024;
constexpr int SPREAD_BINS = 4096;
struct ColourMap {
    bool         classic = true;
    const int*   table = nullptr;               // PALETTE_STEPS colours
    bool         log_scale = true, spread = false;
    double       density = 1.0, offset = 0.0;
    const float* below = nullptr;               // the spread's: SPREAD_BINS + 1 shares, or null
    double       lo = 0.0, step = 1.0;          // bin k holds log2(nu + 1) in lo + [k, k + 1) step
};
ColourMap colour_map_now();

// log2(max(nu, 0) + 1), the log scale's and the spread's measure.
template <class Isa>
COLOUR_INLINE typename Isa::vd log_counts(typename Isa::vd nu) {
    const typename Isa::vd zero = Isa::splat_d(0.0);
    return Isa::log2_fast((nu > zero ? nu : zero) + 1.0);
}

// A palette: where along its cycle a count falls (its measure over the
// density, or the spread's rank of it, plus the offset), the fraction of the
// cycle to one of PALETTE_STEPS colours. Black for NaNs (codes) and where the
// place is not finite. In two stages: the count's measure (log_counts, or
// the count itself on the linear scale), then the colour.
template <class Isa>
COLOUR_INLINE typename Isa::vd palette_measure(const ColourMap& map, typename Isa::vf count) {
    const typename Isa::vd nu = Isa::wide(count);
    return map.spread || map.log_scale ? log_counts<Isa>(nu) : nu;
}
template <class Isa>
COLOUR_INLINE typename Isa::vi palette_colours_of(const ColourMap& map, typename Isa::vf count, typename Isa::vd s) {
    using vd = typename Isa::vd;
    using vi = typename Isa::vi;
    const vd zero = Isa::splat_d(0.0);
    vd t;
    if (map.spread) {
        // The share of the view's counts below this one, linear within its bin.
        vd rank = zero;
        if (map.below) {
            const vd u = (s - map.lo) / map.step;
            const auto inside = u > zero && u < Isa::splat_d(SPREAD_BINS);
            const vi k = Isa::narrow(inside) ? Isa::trunc_i(u) : Isa::splat_i(0);
            const typename Isa::vf b0 = Isa::gather(map.below, k), b1 = Isa::gather(map.below + 1, k);
            const vd in_bin = Isa::wide(b0) + Isa::wide(b1 - b0) * (u - Isa::real_i(k));
            rank = inside ? in_bin : u >= Isa::splat_d(SPREAD_BINS) ? Isa::splat_d(1.0) : zero;
        }
        t = rank + map.offset;
    } else {
        t = s / map.density + map.offset;
    }
    const auto shown = count == count && Isa::narrow(t - t == zero);   // not a NaN, and a finite place
    const vd f = t - Isa::floor(t);
    const vi k = Isa::trunc_i(f * double(PALETTE_STEPS));
    const vi last = Isa::splat_i(PALETTE_STEPS - 1);
    const vi at = shown ? (k < last ? k : last) : Isa::splat_i(0);
    const vi colour = Isa::gather(map.table, at);
    return shown ? colour : Isa::splat_i(0);
}

// A count's colour under the map (colour_of_count).
template <class Isa>
inline typename Isa::vi colours_of_counts(const ColourMap& map, typename Isa::vf count) {
    if (map.classic) return classic_colours<Isa>(count);
    return palette_colours_of<Isa>(map, count, palette_measure<Isa>(map, count));
}

// A cell the plot has not reached (it was stopped): the screen keeps what it
// shows there.
constexpr uint32_t COLOUR_KEPT = 0xFF000000u;

// G groups of lanes of colour_run, from counts[0..) into out[0..).
template <class Isa, int G>
inline void colour_groups(const ColourMap& map, const float* counts, const int* cells, uint32_t* out) {
    using vd = typename Isa::vd;
    using vf = typename Isa::vf;
    using vi = typename Isa::vi;
    vf count[G];
    vd s[G];
    vi colour[G];
    std::memcpy(count, counts, sizeof count);
    if (map.classic) {
        vf p[G];
        for (int g = 0; g < G; g++) s[g] = classic_ln<Isa>(count[g]);
        for (int g = 0; g < G; g++) p[g] = classic_p<Isa>(count[g], s[g]);
        for (int g = 0; g < G; g++) colour[g] = classic_of_p<Isa>(p[g]);
    } else {
        for (int g = 0; g < G; g++) s[g] = palette_measure<Isa>(map, count[g]);
        for (int g = 0; g < G; g++) colour[g] = palette_colours_of<Isa>(map, count[g], s[g]);
    }
    if (cells) {
        vi cell[G];
        std::memcpy(cell, cells, sizeof cell);
        for (int g = 0; g < G; g++) {
            const auto coded = cell[g] == Isa::splat_i(CODE_LIMIT) || cell[g] == Isa::splat_i(CODE_CYCLE);
            colour[g] = cell[g] >= Isa::splat_i(0) ? colour[g] : coded ? Isa::splat_i(0) : Isa::splat_i(int(COLOUR_KEPT));
        }
    }
    std::memcpy(out, colour, sizeof colour);
}

// out[k] = the map's colour of counts[k], k < n; with cells (laid out as the
// counts), black where the cell holds the limit or the cycle code and
// COLOUR_KEPT where it holds another.
template <class Isa>
inline void colour_run(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n) {
    constexpr size_t LANES = size_t(Isa::LANES), BLOCK = RUN_GROUPS * LANES;
    size_t k = 0;
    for (; k + BLOCK <= n; k += BLOCK) colour_groups<Isa, RUN_GROUPS>(map, counts + k, cells ? cells + k : nullptr, out + k);
    for (; k + LANES <= n; k += LANES) colour_groups<Isa, 1>(map, counts + k, cells ? cells + k : nullptr, out + k);
    if constexpr (LANES > 1)
        if (k < n) colour_run<ColourIsa<1>>(map, counts + k, cells ? cells + k : nullptr, out + k, n - k);
}

// G groups of lanes of escape_run.
template <class Isa, int G>
inline void escape_groups(const long long* is, const double* zxs, const double* zys, long long maxit, float* counts,
                          int* cells) {
    using vd = typename Isa::vd;
    using vl = typename Isa::vl;
    using vf = typename Isa::vf;
    using vi = typename Isa::vi;
    vl i[G];
    vd zx[G], zy[G], m[G], l[G];
    vf count[G], p[G];
    vi cell[G];
    std::memcpy(i, is, sizeof i);
    std::memcpy(zx, zxs, sizeof zx);
    std::memcpy(zy, zys, sizeof zy);
    for (int g = 0; g < G; g++) m[g] = zx[g] * zx[g] + zy[g] * zy[g];
    for (int g = 0; g < G; g++) l[g] = escape_ln<Isa>(i[g], m[g], maxit);
    for (int g = 0; g < G; g++) count[g] = escape_early<Isa>(i[g], m[g], l[g]);
    for (int g = 0; g < G; g++) count[g] = escape_counts_of<Isa>(i[g], m[g], maxit, l[g], count[g]);
    for (int g = 0; g < G; g++) l[g] = classic_ln<Isa>(count[g]);
    for (int g = 0; g < G; g++) p[g] = classic_p<Isa>(count[g], l[g]);
    for (int g = 0; g < G; g++) {
        const vi code = codes_of_counts<Isa>(count[g]);
        cell[g] = code != Isa::splat_i(0) ? code : classic_of_p<Isa>(p[g]);
    }
    std::memcpy(counts, count, sizeof count);
    std::memcpy(cells, cell, sizeof cell);
}

// counts[k] and cells[k] of finished orbits (i, zx, zy), k < n (a whole
// number of groups): escape_counts and cells_of_counts.
template <class Isa>
inline void escape_run(const long long* is, const double* zxs, const double* zys, long long maxit, float* counts,
                       int* cells, int n) {
    constexpr int LANES = Isa::LANES, BLOCK = RUN_GROUPS * LANES;
    int k = 0;
    for (; k + BLOCK <= n; k += BLOCK) escape_groups<Isa, RUN_GROUPS>(is + k, zxs + k, zys + k, maxit, counts + k, cells + k);
    for (; k + LANES <= n; k += LANES) escape_groups<Isa, 1>(is + k, zxs + k, zys + k, maxit, counts + k, cells + k);
}

// out[k] = float(log2(max(counts[k], 0) + 1)) by log2_fast, for the spread's
// histogram, k < n.
template <class Isa>
inline void log_count_run(const float* counts, float* out, size_t n) {
    constexpr size_t LANES = size_t(Isa::LANES);
    size_t k = 0;
    for (; k + LANES <= n; k += LANES) {
        typename Isa::vf count;
        std::memcpy(&count, counts + k, sizeof count);
        const typename Isa::vf l = Isa::thin(log_counts<Isa>(Isa::wide(count)));
        std::memcpy(out + k, &l, sizeof l);
    }
    if constexpr (LANES > 1)
        if (k < n) log_count_run<ColourIsa<1>>(counts + k, out + k, n - k);
}

// bins[k] = the spread's histogram bin of logs[k]: (logs[k] - lo) / step,
// truncated, at most SPREAD_BINS - 1 (logs[k] >= lo), k < n.
template <class Isa>
inline void bin_run(const float* logs, double lo, double step, int* bins, size_t n) {
    constexpr size_t LANES = size_t(Isa::LANES);
    const typename Isa::vi last = Isa::splat_i(SPREAD_BINS - 1);
    size_t k = 0;
    for (; k + LANES <= n; k += LANES) {
        typename Isa::vf l;
        std::memcpy(&l, logs + k, sizeof l);
        const typename Isa::vi bin = Isa::trunc_i((Isa::wide(l) - lo) / step);
        const typename Isa::vi in = bin < last ? bin : last;
        std::memcpy(bins + k, &in, sizeof in);
    }
    if constexpr (LANES > 1)
        if (k < n) bin_run<ColourIsa<1>>(logs + k, lo, step, bins + k, n - k);
}
