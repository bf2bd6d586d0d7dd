// bench/plot_bench.cpp: the plot driver at 800x600 on the headless display, for
// four views: the plain single-threaded driver, the fast threaded one (same
// picture), and a plain render that computes every pixel once with the same
// formula (no fill, no smoothing). The fast rows show their speed-up over the
// plain driver; iterations per second come from a separate counting pass over
// the cells each plot computed. Then the deep plot through the fast driver,
// for four deep views, with its iterations and its reference orbit's share;
// a quarter-screen pan of each double view against its full plot;
// and the fast plot of the four double views on a 3840x2160 frame; last, a
// finished 1280x1024 picture coloured again from its counts under four
// colourings (plot_recolour), against the 16 ms of a frame.
// Every fast row shows its serial part: the plot's time in which no worker
// had anything to do (the main thread alone), which sets how far more cores
// can speed it up. The workers are as many as the processors the process may
// run on (under taskset, those it names).
//
//   build/release/bench/plot_bench --benchmark_counters_tabular=true
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <map>
#include <thread>
#include <string>
#include <vector>

#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "display/display.h"
#include "bench/views.h"
#include "display/platform_headless.h"
#include "raster/raster.h"

static const int BENCH_W = 800, BENCH_H = 600;

static void use_bench_view(const PlotView& v) {
    if (screen.screen_w != BENCH_W || screen.screen_h != BENCH_H) headless_start(BENCH_W, BENCH_H, 3);
    if (plot_grid.w != BENCH_W || plot_grid.h != BENCH_H) plot_alloc(BENCH_W, BENCH_H);
    use_view(v);
}

static void report(benchmark::State& state, uint64_t calls) {
    state.counters["calls"] = double(calls);
    state.counters["calls/pixel"] = double(calls) / (BENCH_W * BENCH_H);
}

// Iterations of one formula call, counted by the scalar loop again (the
// production kernels count nothing).
static uint64_t count_iterations(double x, double y) {
    const bool is_julia = view_params.formula == julia;
    double zx = is_julia ? x : view_params.seed_x, zy = is_julia ? y : view_params.seed_y;
    const double cx = is_julia ? view_params.seed_x : x, cy = is_julia ? view_params.seed_y : y;
    const long long maxit = view_params.maxit;
    long long i = 0, check = PERIOD_FIRST_CHECK;
    double sx = PERIOD_SAVED_INIT, sy = PERIOD_SAVED_INIT;
    const bool cycle = maxit >= PERIOD_MIN_MAXIT;
    while (i < maxit && BAILOUT_SQ > zx * zx + zy * zy) {
        if (cycle) {
            if (zx == sx && zy == sy) i = maxit;
            if (i == check) {
                check *= 2;
                sx = zx;
                sy = zy;
            }
        }
        double nx = zx * zx - zy * zy + cx;
        zy = 2.0 * (zy * zx) + cy;
        zx = nx;
        i++;
    }
    return uint64_t(i < maxit ? i : maxit);
}

// Iterations of the cells of the last full plot (the supersamples are left
// out: a lower bound on the work done).
static uint64_t plot_iterations() {
    uint64_t total = 0;
    for (int x = 0; x < plot_grid.w; x++)
        for (int y = 0; y < plot_grid.h; y++) {
            const int c = plot_grid.cells[x][y];
            if (c == CODE_UNVISITED || c == CODE_QUEUED) continue;
            double re, im;
            pixel_to_plane(x, y, &re, &im);
            total += count_iterations(re, im);
        }
    return total;
}

// Median plain-driver times per view, for the speed-up of the fast rows, and
// fast ones, for the 3840x2160 rows.
static std::map<std::string, double> plain_ms, fast_ms;

static double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One fast plot's time and its serial part, in milliseconds, and how much of
// the workers' time went idle.
struct FastRun { double ms, serial_ms, idle; };

static FastRun time_fast_plot() {
    const auto t0 = std::chrono::steady_clock::now();
    plot_picture_fast();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    const double busy_ms = plot_work.any_busy_s * 1e3;
    const double idle = plot_work.workers > 0 && ms > 0.0 ? 1.0 - plot_work.busy_s * 1e3 / (plot_work.workers * ms) : 0.0;
    return {ms, ms > busy_ms ? ms - busy_ms : 0.0, idle};
}

// The medians of fast runs as counters: time, serial part, its share, and
// the workers' idle share.
static double report_fast(benchmark::State& state, const std::vector<FastRun>& runs) {
    std::vector<double> ms, serial, idle;
    for (const FastRun& r : runs) {
        ms.push_back(r.ms);
        serial.push_back(r.serial_ms);
        idle.push_back(r.idle);
    }
    const double m = median(ms);
    state.counters["median_ms"] = m;
    state.counters["serial_ms"] = median(serial);
    state.counters["serial_share"] = m > 0.0 ? median(serial) / m : 0.0;
    state.counters["idle_share"] = median(idle);
    state.counters["runs"] = double(plot_work.runs);
    return m;
}

// The full plot by one driver: border fill, smoothing, the final copies.
static void bench_driver(benchmark::State& state, const PlotView* v, bool fast) {
    use_bench_view(*v);
    std::vector<double> times;
    std::vector<FastRun> runs;
    for (auto _ : state) {
        plot_state = PLOT_FULL;
        if (fast) {
            runs.push_back(time_fast_plot());
            continue;
        }
        auto t0 = std::chrono::steady_clock::now();
        plot_picture_plain();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    const double ms = fast ? report_fast(state, runs) : median(times);
    report(state, plot_formula_calls);
    const double iterations = double(plot_iterations());
    if (!fast) state.counters["median_ms"] = ms;
    state.counters["Giter/s"] = ms > 0.0 ? iterations / (ms * 1e-3) / 1e9 : 0.0;
    if (fast) fast_ms[v->name] = ms;
    if (!fast) plain_ms[v->name] = ms;
    else if (plain_ms.count(v->name) && ms > 0.0) state.counters["speedup"] = plain_ms[v->name] / ms;
}

// The fast plot of a double view on a 3840x2160 frame: its time per pixel
// against the 800x600 plot's shows whether the cost follows the pixels.
static const int UHD_W = 3840, UHD_H = 2160;

static void bench_fast_uhd(benchmark::State& state, const PlotView* v) {
    if (screen.screen_w != UHD_W || screen.screen_h != UHD_H) headless_start(UHD_W, UHD_H, 3);
    if (plot_grid.w != UHD_W || plot_grid.h != UHD_H) plot_alloc(UHD_W, UHD_H);
    use_view(*v);
    std::vector<FastRun> runs;
    for (auto _ : state) {
        plot_state = PLOT_FULL;
        runs.push_back(time_fast_plot());
    }
    const double ms = report_fast(state, runs), pixels = double(UHD_W) * UHD_H;
    state.counters["ns/pixel"] = ms * 1e6 / pixels;
    if (fast_ms.count(v->name) && fast_ms[v->name] > 0.0)   // 1.0: exactly in proportion to the pixels
        state.counters["per_pixel_vs_800x600"] = (ms / pixels) / (fast_ms[v->name] / (double(BENCH_W) * BENCH_H));
}

// A quarter-screen pan (an arrow key, or a middle drag as far): the view's
// centre moves by a quarter of its width, right and back in turn, and the
// picture is plotted anew there by the fast driver. The new pixels' points are
// not the old ones' bit for bit (each is reckoned from the new centre), so no
// cell of the old picture is reused; full_vs_pan: the full plot's time (the
// plot_fast row of the view) over the pan's.
static void bench_pan(benchmark::State& state, const PlotView* v) {
    use_bench_view(*v);
    plot_state = PLOT_FULL;
    plot_picture_fast();   // the picture the pan starts from
    const double x0 = view_params.centre_x, step = view_params.width / 4;
    std::vector<FastRun> runs;
    bool right = true;
    for (auto _ : state) {
        view_params.centre_x = right ? x0 + step : x0;
        right = !right;
        plot_state = PLOT_FULL;
        runs.push_back(time_fast_plot());
    }
    view_params.centre_x = x0;
    const double ms = report_fast(state, runs);
    if (fast_ms.count(v->name) && ms > 0.0) state.counters["full_vs_pan"] = fast_ms[v->name] / ms;
}

static void bench_plain_driver(benchmark::State& state, const PlotView* v) { bench_driver(state, v, false); }
static void bench_fast_driver(benchmark::State& state, const PlotView* v) { bench_driver(state, v, true); }

// Every pixel once, in rows, with the same mapping and formula.
static void bench_plain(benchmark::State& state, const PlotView* v) {
    use_bench_view(*v);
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

// The formula kernel alone on every pixel of the view, in rows, one thread.
static void bench_kernel(benchmark::State& state, const PlotView* v, KernelWidth width) {
    use_bench_view(*v);
    std::vector<double> xs, ys;
    for (int y = 0; y < BENCH_H; y++)
        for (int x = 0; x < BENCH_W; x++) {
            double re, im;
            pixel_to_plane(x, y, &re, &im);
            xs.push_back(re);
            ys.push_back(im);
        }
    std::vector<int> out(xs.size());
    if (!plot_kernels_select(width)) {
        state.SkipWithError("this processor lacks these kernels");
        plot_kernels_select(KERNELS_BEST);
        return;
    }
    const FormulaKernelFn kernel = v->formula == julia ? plot_kernels.julia : plot_kernels.mandelbrot;
    for (auto _ : state) {
        plot_kernel_batch(kernel, xs.data(), ys.data(), int(xs.size()), out.data());
        benchmark::DoNotOptimize(out.data());
    }
    plot_kernels_select(KERNELS_BEST);
    uint64_t iterations = 0;
    for (size_t k = 0; k < xs.size(); k++) iterations += count_iterations(xs[k], ys[k]);
    state.counters["Giter/s"] = benchmark::Counter(double(iterations) / 1e9, benchmark::Counter::kIsIterationInvariantRate);
}
static void bench_kernel_scalar(benchmark::State& state, const PlotView* v) { bench_kernel(state, v, KERNELS_SCALAR); }
static void bench_kernel_avx2(benchmark::State& state, const PlotView* v) { bench_kernel(state, v, KERNELS_AVX2); }
static void bench_kernel_avx512(benchmark::State& state, const PlotView* v) { bench_kernel(state, v, KERNELS_AVX512); }

static double seconds_since(std::chrono::steady_clock::time_point t0) {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
}

// The whole deep plot, reference orbits and tables included, each run from a
// fresh location (no orbit kept from the run before). Iterations: those the
// pixels needed, performed one by one and skipped by approximation; the
// orbits' share is timed on its own after the runs.
static void bench_deep(benchmark::State& state, const DeepBenchView* view) {
    const DeepPlace* v = &view->place;
    if (screen.screen_w != BENCH_W || screen.screen_h != BENCH_H) headless_start(BENCH_W, BENCH_H, 3);
    if (plot_grid.w != BENCH_W || plot_grid.h != BENCH_H) plot_alloc(BENCH_W, BENCH_H);
    std::vector<FastRun> runs;
    DeepCounts counts;
    for (auto _ : state) {
        deep_reset();
        view_params.formula = mandelbrot;
        view_params.maxit = v->maxit;
        location_set(v->centre_x, v->centre_y, v->width, "0", "0");
        deep_counts_take();
        plot_state = PLOT_FULL;
        runs.push_back(time_fast_plot());
        counts = deep_counts_take();
    }
    const double s = report_fast(state, runs) * 1e-3;
    deep_reset();
    const auto t0 = std::chrono::steady_clock::now();
    plot_points_choose();
    deep_view_prepare(nullptr);
    const double orbit_s = seconds_since(t0);
    const double needed = double(counts.performed) + double(counts.skipped);
    report(state, plot_formula_calls);
    state.counters["orbit_ms"] = orbit_s * 1e3;
    state.counters["orbit_share"] = s > 0.0 ? orbit_s / s : 0.0;
    state.counters["performed"] = double(counts.performed);
    state.counters["skipped"] = double(counts.skipped);
    state.counters["Giter/s"] = s > 0.0 ? needed / s / 1e9 : 0.0;   // needed, per second of the whole plot
}

// A finished 1280x1024 picture of a view (plotted once, under the specified
// map) coloured again from its counts, display writes and copies included.
static const int RECOLOUR_W = 1280, RECOLOUR_H = 1024;
struct RecolourCase {
    const char* name;
    Colouring   colouring;
};
static const RecolourCase RECOLOUR_CASES[] = {
    {"classic", {}},
    {"ember_log", {1, SCALE_LOG, 1.5, 0.25, false}},
    {"paper_linear", {5, SCALE_LINEAR, 40.0, -0.4, false}},
    {"aurora_spread", {3, SCALE_LOG, 1.0, 0.0, true}},
};
static const PlotView* recoloured_view = nullptr;   // the view the grid holds at that size

static void bench_recolour(benchmark::State& state, const PlotView* v, const RecolourCase* c, int workers) {
    if (recoloured_view != v || plot_grid.w != RECOLOUR_W || plot_grid.h != RECOLOUR_H) {
        headless_start(RECOLOUR_W, RECOLOUR_H, 4);
        plot_alloc(RECOLOUR_W, RECOLOUR_H);
        use_view(*v);
        colouring_reset();
        plot_state = PLOT_FULL;
        plot_picture_fast();
        recoloured_view = v;
    }
    const int all = plot_options.workers;
    if (workers) plot_options.workers = workers;
    std::vector<double> times;
    for (auto _ : state) {
        colouring = c->colouring;
        auto t0 = std::chrono::steady_clock::now();
        plot_recolour();
        times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count());
    }
    colouring_reset();
    plot_options.workers = all;
    state.counters["median_ms"] = median(times);
    state.counters["supersampled"] = double(plot_grid.n_samples);
}

int main(int argc, char** argv) {
    raster_attach();
    for (const DeepBenchView& v : DEEP_BENCH_VIEWS)
        if (!v.named_only) benchmark::RegisterBenchmark((std::string("deep/") + v.name).c_str(), bench_deep, &v)
            ->Unit(benchmark::kMillisecond)
            ->Iterations(3);
    for (const PlotView& v : BENCH_VIEWS) {
        benchmark::RegisterBenchmark((std::string("plot_plain/") + v.name).c_str(), bench_plain_driver, &v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("plot_fast/") + v.name).c_str(), bench_fast_driver, &v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("kernel_scalar/") + v.name).c_str(), bench_kernel_scalar, &v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("kernel_avx2/") + v.name).c_str(), bench_kernel_avx2, &v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("kernel_avx512/") + v.name).c_str(), bench_kernel_avx512, &v)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark((std::string("plain/") + v.name).c_str(), bench_plain, &v)
            ->Unit(benchmark::kMillisecond);
    }
    for (const PlotView& v : BENCH_VIEWS)
        benchmark::RegisterBenchmark((std::string("pan_quarter/") + v.name).c_str(), bench_pan, &v)
            ->Unit(benchmark::kMillisecond);
    for (const PlotView& v : BENCH_VIEWS)
        benchmark::RegisterBenchmark((std::string("plot_fast_3840x2160/") + v.name).c_str(), bench_fast_uhd, &v)
            ->Unit(benchmark::kMillisecond);
    // With every hardware thread, with one, and with two (run it under
    // taskset -c 0,1 for a two-core machine).
    for (const char* name : {"boundary", "whole"})
        for (const PlotView& v : BENCH_VIEWS)
            if (std::string(v.name) == name)
                for (int workers : {0, 1, 2})
                    for (const RecolourCase& c : RECOLOUR_CASES)
                        benchmark::RegisterBenchmark((std::string("recolour_1280x1024/") + v.name + "/" + c.name +
                                                      (workers ? "/workers:" + std::to_string(workers) : ""))
                                                         .c_str(),
                                                     bench_recolour, &v, &c, workers)
                            ->Unit(benchmark::kMillisecond);
    plot_kernels_select(KERNELS_BEST);
    plot_options.workers = usable_cpus();
    std::printf("formula kernel: %s, %u hardware threads, %d workers\n", plot_kernels.name,
                std::thread::hardware_concurrency(), plot_options.workers);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
