// plot/plot_internal.h: what the files of the plot engine share: the end of an
// orbit, the colour map's mixes, the fill neighbourhood, the edge test, and the
// frame every driver runs its passes in.
#pragma once
#include <bit>
#include <cmath>

#include "plot/plot.h"
#include "util/util.h"

constexpr double LN2 = 0.693147180559945309417232121458;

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


// log2(x) for finite x >= 1, to within 2e-9, far below what a float count
// keeps of it: x = 2^e f with f in [sqrt(1/2), sqrt(2)), and log2(f) =
// 2 atanh(t) / ln 2 with t = (f - 1) / (f + 1), |t| < 0.172, by its series
// to t^9.
// For doubles, and for vectors of them (T) with integer vectors (I) of the
// same lanes: the same operations in the same order either way, so every
// kernel gets the same bits.
template <typename T, typename I>
inline T log2_fast_lanes(T x, T (*to_real)(I), I (*bits_of)(T), T (*real_of)(I)) {
    const I bits = bits_of(x);
    I e = ((bits >> 52) & 0x7FF) - 1023;
    T f = real_of((bits & 0xFFFFFFFFFFFFFLL) | 0x3FF0000000000000LL);
    const auto high = f > 1.4142135623730951;   // sqrt(2), rounded down
    f = high ? f * 0.5 : f;
    e = e + (high ? I{} + 1 : I{});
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
// The count of a point that escaped at i <= BLACK_COUNT_MAX with |z|^2 = m:
// black in the specified map, and log2_fast for the others.
inline float early_count(long long i, double m) {
    if (!(m < INFINITY)) return -INFINITY;
    return static_cast<float>(static_cast<double>(i) - log2_fast(log2_fast(m)) + SMOOTH_OFFSET);
}

// A finished orbit's count: the limit or cycle code, or the smooth count of
// an escaped point, from its count i and its z at the escape; and its cell.
float escape_count(long long i, double zx, double zy, long long maxit);
inline int escape_result(long long i, double zx, double zy, long long maxit) {
    return cell_of_count(escape_count(i, zx, zy, maxit));
}

// The formulas' counts for the scalar kernels: CODE_UNVISITED's once `stop`
// is set (it is looked at every KERNEL_STOP_CHECK iterations; a loop below the
// cycle test's limit is short and never looks).
float mandelbrot_stoppable(double x, double y, const std::atomic<bool>* stop);
float julia_stoppable(double x, double y, const std::atomic<bool>* stop);

// The colour map's hue mixes: per hue, each channel is a * hi + b * lo with a,
// b in {0, 1} or the mix weights.
struct HueMix { double a[3], b[3]; };
extern const HueMix HUE_MIX[4];

struct FillOffset { int dx, dy; };

// The 37 offsets with dx*dx + dy*dy <= 10 inside the 7 x 7 square, dx outer and
// dy inner: the order in which an escaped cell queues its neighbours.
struct FillOffsets { FillOffset at[49]; int count; };
static constexpr FillOffsets make_fill_offsets() {
    FillOffsets o{};
    for (int dx = -3; dx <= 3; dx++)
        for (int dy = -3; dy <= 3; dy++)
            if (dx * dx + dy * dy <= FILL_RADIUS_SQ) o.at[o.count++] = {dx, dy};
    return o;
}
static constexpr FillOffsets FILL_OFFSETS = make_fill_offsets();
static_assert(FILL_OFFSETS.count == 37);

static inline int channel_diff(int a, int b, int shift) {
    int d = ((a >> shift) & 255) - ((b >> shift) & 255);
    return d < 0 ? -d : d;
}

static inline int colour_diff(int a, int b) {
    return imax(channel_diff(a, b, 16), imax(channel_diff(a, b, 8), channel_diff(a, b, 0)));
}

[[noreturn]] void out_of_memory(const char* what, int w, int h);
// The queue's room, made when the plain fill first needs it: the fast fill
// computes in an order of its own and keeps only queue_len.
void plot_queue_alloc();
void copy_display_to_buffers();   // display rows into the draw buffer and the saved picture
// What the display shows for a cell with its count as it is computed: the
// cell itself under the specified map, else the colouring's colour (black for
// codes).
inline uint32_t shown_colour(int cell, float count) {
    return uint32_t(colouring_is_classic() ? iclamp0(cell) : cell >= 0 ? colour_of_count(count) : 0);
}

// Buffers a driver keeps from one plot to the next are freed with the grid:
// the driver hands over its release function when it makes them (once per
// function until the next plot_free).
void plot_keep_until_free(void (*release)());

// How a plot turns pixels into the points its formula takes: plane points for
// the double plot; for the deep plot, offsets from the centre in pixels, which
// doubles hold exactly, supersamples included. Chosen by plot_points_choose
// (points.cpp) once per plot, before the passes; read by the drivers.
struct PlotPoints {
    bool            deep = false;
    FormulaFn       formula = nullptr;          // the plain driver's
    CountFn         count = nullptr;            // its counts, where known (formula's cells are their cells)
    FormulaKernelFn kernel = nullptr;           // the fast driver's
    void   (*point)(int px, int py, double* x, double* y) = nullptr;
    double (*shift)(float offset) = nullptr;    // a sample's offset from its pixel, in point units
};
extern PlotPoints plot_points;
void plot_points_choose();
// The deep plot's reference orbits (stopped by the poll) and approximation
// tables, before the passes: on this thread, or with the tables on the workers.
// Nothing for the double plot.
uint8_t deep_prepare_here(uint8_t abort);
uint8_t deep_prepare_workers(uint8_t abort);

// The passes of a plot driver. plot_run does what every driver shares: a grid
// of the screen's size, the timing, and the final copies.
struct PlotPasses {
    uint8_t (*prepare)(uint8_t abort);
    uint8_t (*border_fill)(uint8_t abort);
    uint8_t (*row_scan)(uint8_t abort);
    uint8_t (*smooth)(uint8_t abort);
    void    (*copy)();              // the display into the draw buffer and the saved picture
};
void plot_run(const PlotPasses& passes);

// The drivers' passes: the plain reference (plain.cpp) and the threaded one
// (fill.cpp, scan.cpp, smooth_walk.cpp, with fast_start before and
// fast_finish after).
extern const PlotPasses PLAIN_PASSES, FAST_PASSES;
bool fast_driver_handles();        // the formula and the screen size suit the fast driver
void fast_start();                 // the view and the kernel as the workers will see them
void fast_finish();                // the formula calls the workers counted

// What the fast driver's workers did during its last plot, for the
// benchmarks: its wall time less any_busy_s is the serial part, the time in
// which no worker had anything to do. Written by the runs; reset by each plot.
struct PlotWork {
    int      workers = 0;
    uint64_t runs = 0;             // runs of the workers
    double   any_busy_s = 0.0;     // wall time in which some worker was in its share of a run
    double   busy_s = 0.0;         // the workers' time in their shares, summed
};
extern PlotWork plot_work;
