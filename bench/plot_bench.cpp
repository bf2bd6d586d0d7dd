// bench/plot_bench.cpp: the plot driver at 800x600 on the headless display,
// beside a plain render that computes every pixel once with the same formula
// (no fill, no smoothing), for four views.
//
//   build/release/bench/plot_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "display/platform_headless.h"

struct BenchView {
    const char* name;
    FormulaFn   formula;
    double      centre_x, centre_y, width;
    int         maxit;
    double      seed_x, seed_y;
};

static const BenchView VIEWS[] = {
    {"whole",    mandelbrot,  0.0,           0.0,          4.0,    1000,  0.0,   0.0},
    {"boundary", mandelbrot, -0.7436447860,  0.1318252536, 0.0001, 1000,  0.0,   0.0},
    {"inside",   mandelbrot, -0.1,           0.0,          0.1,    1000,  0.0,   0.0},
    {"julia",    julia,       0.0,           0.0,          3.5,    1000, -0.8,   0.156},
};

static const int BENCH_W = 800, BENCH_H = 600;

static void use_view(const BenchView& v) {
    if (screen.screen_w != BENCH_W || screen.screen_h != BENCH_H) headless_start(BENCH_W, BENCH_H, 3);
    if (plot_grid.w != BENCH_W || plot_grid.h != BENCH_H) plot_alloc(BENCH_W, BENCH_H);
    view_params.centre_x = v.centre_x;
    view_params.centre_y = v.centre_y;
    view_params.width = v.width;
    view_params.maxit = v.maxit;
    view_params.seed_x = v.seed_x;
    view_params.seed_y = v.seed_y;
    view_params.formula = v.formula;
}

static void report(benchmark::State& state, uint64_t calls) {
    state.counters["calls"] = double(calls);
    state.counters["calls/pixel"] = double(calls) / (BENCH_W * BENCH_H);
}

// The full plot: border fill, smoothing, the final copies.
static void bench_plot(benchmark::State& state, const BenchView* v) {
    use_view(*v);
    for (auto _ : state) {
        plot_state = PLOT_FULL;
        plot_picture();
    }
    report(state, plot_formula_calls);
}

// Every pixel once, in rows, with the same mapping and formula.
static void bench_plain(benchmark::State& state, const BenchView* v) {
    use_view(*v);
    std::vector<int> cells(size_t(BENCH_W) * BENCH_H);
    for (auto _ : state) {
        const FormulaFn formula = view_params.formula;
        for (int y = 0; y < BENCH_H; y++)
            for (int x = 0; x < BENCH_W; x++) {
                double re, im;
                pixel_to_plane(x, y, &re, &im);
                cells[size_t(y) * BENCH_W + x] = formula(re, im);
            }
        benchmark::DoNotOptimize(cells.data());
        benchmark::ClobberMemory();
    }
    report(state, uint64_t(BENCH_W) * BENCH_H);
}

int main(int argc, char** argv) {
    for (const BenchView& v : VIEWS) {
        benchmark::RegisterBenchmark((std::string("plot/") + v.name).c_str(), bench_plot, &v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("plain/") + v.name).c_str(), bench_plain, &v)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
