// plot/kernels.cpp: the formula kernels: the scalar stream, the choice of the
// widest vector kernels the processor has, and a batch of points through any
// kernel.
#include <algorithm>
#include <atomic>

#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

// A kernel pulls points from a FormulaStream with take and returns their cells and counts with
// give, each matched to its point by tag. plot_kernels holds the pair that plot_kernels_select
// last chose. plot_kernel_batch wraps plain arrays in such a stream, and the kernel it is passed
// runs over them until take returns 0.
PlotKernels plot_kernels;

// A stream without a stop flag is never stopped.
static const std::atomic<bool> NEVER_STOP{false};

static void scalar_stream(FormulaStream* s, float (*formula)(double, double, const std::atomic<bool>*)) {
    const int max = 16;
    double xs[max], ys[max];
    int tags[max], results[max];
    float counts[max];
    const std::atomic<bool>* const stop = s->stop ? s->stop : &NEVER_STOP;
    for (int n; (n = s->take(s, xs, ys, tags, max)) > 0;) {
        int k = 0;
        for (; k < n; k++) {
            counts[k] = formula(xs[k], ys[k], stop);
            results[k] = cell_of_count(counts[k]);
            // k stays on the stopped point, so give gets only the points before it: a stop at k =
            // 5 of 16 hands over 0 to 4 and drops the other 11.
            if (results[k] == CODE_UNVISITED) break;   // stopped
        }
        s->give(s, tags, results, counts, k);
        if (k < n) return;
    }
}
static void scalar_mandelbrot(FormulaStream* s) { scalar_stream(s, mandelbrot_stoppable); }
static void scalar_julia(FormulaStream* s) { scalar_stream(s, julia_stoppable); }

void plot_kernels_avx2_mandelbrot(FormulaStream* s);
void plot_kernels_avx2_julia(FormulaStream* s);
void plot_kernels_avx512_mandelbrot(FormulaStream* s);
void plot_kernels_avx512_julia(FormulaStream* s);

namespace {
// Tags are indices into the arrays, and at is the next index to hand out, rising from 0 to n.
struct BatchStream : FormulaStream {
    const double* xs;
    const double* ys;
    int*          out;
    float*        counts;
    int           n, at;
};
}   // namespace

void plot_kernel_batch(FormulaKernelFn kernel, const double* xs, const double* ys, int n, int* out,
                       const std::atomic<bool>* stop, float* counts) {
    // Points dropped by a stop are never given back, so they must already read as unvisited; a
    // negative n fills nothing.
    std::fill(out, out + imax(n, 0), CODE_UNVISITED);
    if (counts) std::fill(counts, counts + imax(n, 0), count_of_code(CODE_UNVISITED));
    BatchStream b;
    b.stop = stop;
    b.take = [](FormulaStream* s, double* x, double* y, int* tags, int max) {
        BatchStream* b = static_cast<BatchStream*>(s);
        if (b->stop && b->stop->load(std::memory_order_relaxed)) return 0;
        // With n = 20, a kernel asking for 16 at a time gets 16, 4 and then 0.
        const int count = imin(max, b->n - b->at);
        for (int k = 0; k < count; k++) {
            tags[k] = b->at++;
            x[k] = b->xs[tags[k]];
            y[k] = b->ys[tags[k]];
        }
        return count;
    };
    b.give = [](FormulaStream* s, const int* tags, const int* results, const float* counts, int count) {
        BatchStream* b = static_cast<BatchStream*>(s);
        // Vector lanes finish out of step, so results may come back in another order than the
        // points went out.
        for (int k = 0; k < count; k++) b->out[tags[k]] = results[k];
        if (b->counts)
            for (int k = 0; k < count; k++) b->counts[tags[k]] = counts[k];
    };
    b.xs = xs;
    b.ys = ys;
    b.out = out;
    b.counts = counts;
    b.n = n;
    b.at = 0;
    kernel(&b);
}

// Returns true only when the width asked for is the one chosen: KERNELS_AVX512 on a processor with
// just AVX2 selects the AVX2 pair and returns false.
bool plot_kernels_select(KernelWidth widest) {
#if defined(__x86_64__)   // 32-bit x86 may do its scalar sums in x87 precision: no vector kernels there
    if (widest >= KERNELS_AVX512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl")) {
        plot_kernels = {plot_kernels_avx512_mandelbrot, plot_kernels_avx512_julia, "avx512", KERNELS_AVX512};
        return widest == KERNELS_AVX512;
    }
    if (widest >= KERNELS_AVX2 && __builtin_cpu_supports("avx2")) {
        plot_kernels = {plot_kernels_avx2_mandelbrot, plot_kernels_avx2_julia, "avx2", KERNELS_AVX2};
        return widest == KERNELS_AVX2;
    }
#endif
    plot_kernels = {scalar_mandelbrot, scalar_julia, "scalar", KERNELS_SCALAR};
    return widest == KERNELS_SCALAR;
}
