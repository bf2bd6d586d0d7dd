// plot/pool.cpp: the threaded driver's frame: the job the workers run, the
// buffers they fill, and the workers themselves, which live from one run to
// the next and wait between runs.
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>
#include <utility>

#include "display/display.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

FastJob     fast_job;
FastAxis    fast_axis;
FastBuffers fast_buffers;

// What the fast driver can plot at all. The kernels know only these two
// formulas. A sample's tag is its pixel's place in the list of pixels to
// sample (fewer than w * h) times eight, plus the sample's own number. A
// fill tag and a pixel the smoothing walk changed keep a coordinate in 16 bits.
bool fast_driver_handles() {
    const FormulaFn f = view_params.formula;
    const int64_t cells = int64_t(screen.screen_w) * int64_t(screen.screen_h);
    return (f == mandelbrot || f == julia) && cells <= INT_MAX / SAMPLES && screen.screen_w <= UINT16_MAX &&
           screen.screen_h <= UINT16_MAX;
}

static void buffers_release() {
    std::free(fast_buffers.result);
    std::free(fast_buffers.copy);
    std::free(fast_buffers.done);
    std::free(fast_buffers.candidates);
    std::free(fast_buffers.sums);
    std::free(fast_buffers.changed);
    fast_buffers = {};
}

void ensure_buffers(int w, int h) {
    const size_t n = size_t(w) * size_t(h);
    if (fast_buffers.n == n) return;
    buffers_release();
    plot_keep_until_free(buffers_release);
    fast_buffers.result = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    fast_buffers.copy = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    fast_buffers.done = static_cast<uint8_t*>(mem_alloc_big(n));
    fast_buffers.candidates = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    fast_buffers.sums = static_cast<int*>(mem_alloc_big(3 * n * sizeof(int)));
    fast_buffers.changed = static_cast<uint32_t*>(mem_alloc_big(n * sizeof(uint32_t)));
    if (!fast_buffers.result || !fast_buffers.copy || !fast_buffers.done || !fast_buffers.candidates ||
        !fast_buffers.sums || !fast_buffers.changed) {
        buffers_release();
        out_of_memory("for", w, h);
    }
    fast_buffers.n = n;
}

static void job_start(FormulaKernelFn kernel) {
    fast_job.w = screen.screen_w;
    fast_job.h = screen.screen_h;
    fast_job.kernel = kernel;
    fast_axis.x.resize(size_t(fast_job.w));
    fast_axis.y.resize(size_t(fast_job.h));
    double unused;
    for (int px = 0; px < fast_job.w; px++) plot_points.point(px, 0, &fast_axis.x[size_t(px)], &unused);
    for (int py = 0; py < fast_job.h; py++) plot_points.point(0, py, &unused, &fast_axis.y[size_t(py)]);
    int n = plot_options.workers > 0 ? plot_options.workers : int(std::thread::hardware_concurrency());
    fast_job.workers = imax(1, n);
}

// The workers live from one run to the next: starting two threads costs
// about 100 microseconds here, waking them about 30, and a plot makes ten runs
// or so. Between runs they wait for the next one's work.
static struct {
    std::vector<std::thread> threads;
    std::mutex lock;
    std::condition_variable wake;
    uint64_t run = 0;                    // counts the runs handed out
    void (*work)(int) = nullptr;         // the latest run's
    bool quit = false;
    bool joined_at_exit = false;         // pool_end is registered with atexit
    // Per worker, when it started and ended its share of the latest run.
    std::vector<Clock::time_point> began, ended;
} pool;

PlotWork plot_work;

static void pool_thread(int index, uint64_t seen) {
    for (;;) {
        void (*work)(int);
        {
            std::unique_lock<std::mutex> g(pool.lock);
            pool.wake.wait(g, [seen] { return pool.quit || pool.run != seen; });
            if (pool.quit) return;
            seen = pool.run;
            work = pool.work;
        }
        pool.began[size_t(index)] = Clock::now();
        work(index);
        pool.ended[size_t(index)] = Clock::now();
        std::lock_guard<std::mutex> g(fast_job.lock);
        fast_job.exited++;
        fast_job.main_wake.notify_all();
    }
}

static void pool_stop() {
    {
        std::lock_guard<std::mutex> g(pool.lock);
        pool.quit = true;
    }
    pool.wake.notify_all();
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    pool.quit = false;
}

// Joins the workers when the program ends, before any record they use goes:
// those are made before main, and functions registered with atexit later run
// before their destructors. An exit in the middle of a run (a fatal error from
// the pump) stops the run first.
static void pool_end() {
    fast_job.stop = true;
    pool_stop();
}

// The run's wall time in which some worker was in its share (the union of
// their spans), and the worker-seconds in them.
static void note_run() {
    std::vector<std::pair<Clock::time_point, Clock::time_point>> spans;
    for (size_t i = 0; i < pool.threads.size(); i++) spans.push_back({pool.began[i], pool.ended[i]});
    std::sort(spans.begin(), spans.end());
    Clock::duration any{}, sum{};
    Clock::time_point from = spans.empty() ? Clock::time_point{} : spans[0].first, to = from;
    for (const auto& s : spans) {
        sum += s.second - s.first;
        if (s.first > to) {
            any += to - from;
            from = s.first;
        }
        to = std::max(to, s.second);
    }
    any += to - from;
    plot_work.runs++;
    plot_work.any_busy_s += std::chrono::duration<double>(any).count();
    plot_work.busy_s += std::chrono::duration<double>(sum).count();
}

uint8_t run_workers(uint8_t abort, void (*work)(int), void (*drain)(), void (*started)()) {
    fast_job.stop = false;
    fast_job.exited = 0;
    if (pool.threads.size() != size_t(fast_job.workers)) {
        if (!pool.joined_at_exit) {
            std::atexit(pool_end);
            pool.joined_at_exit = true;
        }
        pool_stop();
        pool.began.assign(size_t(fast_job.workers), {});
        pool.ended.assign(size_t(fast_job.workers), {});
        for (int i = 0; i < fast_job.workers; i++) pool.threads.emplace_back(pool_thread, i, pool.run);
    }
    {
        std::lock_guard<std::mutex> g(pool.lock);
        pool.work = work;
        pool.run++;
    }
    pool.wake.notify_all();
    if (started) started();
    abort = plot_should_stop(abort);
    Clock::time_point last_pump = Clock::now();
    for (;;) {
        if (abort != 0) fast_job.stop = true;
        bool all_done;
        {
            std::unique_lock<std::mutex> g(fast_job.lock);
            all_done = fast_job.main_wake.wait_until(g, last_pump + PUMP_INTERVAL,
                                                     [] { return fast_job.exited == fast_job.workers; });
        }
        drain();
        if (all_done) break;
        if (Clock::now() - last_pump >= PUMP_INTERVAL) {
            abort = plot_should_stop(abort);
            last_pump = Clock::now();
        }
    }
    drain();
    note_run();
    return abort;
}

void no_drain() {}

void fast_start() {
    job_start(plot_points.kernel);
    fast_job.calls = 0;
    plot_work = PlotWork{};
    plot_work.workers = fast_job.workers;
}

void fast_finish() { plot_formula_calls = fast_job.calls; }
