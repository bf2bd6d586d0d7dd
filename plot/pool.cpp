// plot/pool.cpp: the threaded driver's frame: the job the workers run, the
// buffers they fill, and the workers themselves, which live from one run to
// the next and wait between runs.

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <thread>

#include "display/display.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

// Never destroyed: at exit idle workers are left running (below), and the
// last one out of a run may still be waking the main thread through the
// job's lock and condition when the program's destructors run.
FastJob&    fast_job = *new FastJob;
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
    fast_buffers.done = static_cast<uint8_t*>(mem_alloc_big(n));
    fast_buffers.candidates = static_cast<int*>(std::malloc(n * sizeof(int)));
    fast_buffers.sums = static_cast<int*>(std::malloc(3 * n * sizeof(int)));
    fast_buffers.changed = static_cast<uint32_t*>(std::malloc(n * sizeof(uint32_t)));
    if (!fast_buffers.result || !fast_buffers.done || !fast_buffers.candidates ||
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
    fast_job.workers = imax(1, plot_options.workers > 0 ? plot_options.workers : usable_cpus());
}

// The workers live from one run to the next: starting two threads costs
// about 100 microseconds here, and a plot makes ten runs or so. Between runs
// they wait for the next one's work: a short spin (a run often follows at
// once), then asleep on the run count, which needs no lock to wake them.
static const int POOL_SPIN = 4000;      // looks at the run count before sleeping

static struct {
    std::vector<std::thread> threads;
    std::atomic<uint64_t> run{0};        // counts the runs handed out
    void (*work)(int) = nullptr;         // the latest run's, written before run goes up
    bool shares = false;                 // its work is shares that any worker may take
    // A run of shares ends once its work is done: a worker that comes later
    // finds it closed and leaves its work alone.
    std::atomic<uint64_t> closed_run{0};
    std::atomic<bool> quit{false};
    bool joined_at_exit = false;         // pool_end is registered with atexit
    bool in_run = false;                 // between a run's start and its end
    // The first worker starts the others, so that this thread can hand out
    // work at once: threads[1..] are its until `started` reaches their count.
    std::atomic<int> started{0};
} pool;

// When the workers are busy: in their shares of a run, but for the waits
// within a share that they say of. The plot's time in which none is busy is
// its serial part.
static struct {
    std::mutex lock;
    int busy = 0;
    Clock::time_point since;             // when one became busy, with none before
    std::vector<Clock::time_point> from; // per worker: when it became busy
    Clock::duration any{}, sum{};
} work_clock;

static void worker_busy(int index, bool busy) {
    const Clock::time_point now = Clock::now();
    std::lock_guard<std::mutex> g(work_clock.lock);
    if (busy) {
        if (work_clock.busy++ == 0) work_clock.since = now;
        work_clock.from[size_t(index)] = now;
        return;
    }
    work_clock.sum += now - work_clock.from[size_t(index)];
    if (--work_clock.busy == 0) work_clock.any += now - work_clock.since;
}

void worker_waits(int index, bool waiting) { worker_busy(index, !waiting); }

PlotWork plot_work;

static inline void cpu_pause() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

static void pool_thread(int index, uint64_t seen) {
    for (;;) {
        uint64_t now = pool.run.load(std::memory_order_acquire);
        for (int spin = 0; now == seen && spin < POOL_SPIN; spin++) {
            cpu_pause();
            now = pool.run.load(std::memory_order_acquire);
        }
        while (now == seen && !pool.quit.load(std::memory_order_acquire)) {
            pool.run.wait(seen, std::memory_order_acquire);
            now = pool.run.load(std::memory_order_acquire);
        }
        if (pool.quit.load(std::memory_order_acquire)) return;
        seen = now;
        // In: unless the run is over already (or another has begun meanwhile).
        fast_job.active.fetch_add(1);
        if (pool.run.load() == now && pool.closed_run.load() != now) {
            worker_busy(index, true);
            pool.work(index);
            worker_busy(index, false);
            fast_job.returned.fetch_add(1);
        }
        // Only the last one out wakes the main thread.
        if (fast_job.active.fetch_sub(1) == 1) wake_main();
    }
}

static void pool_stop() {
    while (pool.started.load() < int(pool.threads.size())) std::this_thread::yield();
    pool.quit.store(true, std::memory_order_release);
    pool.run.fetch_add(1, std::memory_order_release);
    pool.run.notify_all();
    for (std::thread& t : pool.threads) t.join();
    pool.threads.clear();
    pool.quit.store(false, std::memory_order_relaxed);
}

// Joins the workers when the program ends, before any record they use goes:
// those are made before main, and functions registered with atexit later run
// before their destructors. An exit in the middle of a run (a fatal error from
// the pump) stops the run first.
static void pool_end() {
    if (pool.in_run) {
        fast_job.stop = true;
        pool_stop();
        return;
    }
    // Idle workers only wait on the run count, which outlives them: the exit
    // ends them without the cost of waking, joining and unmapping each.
    while (pool.started.load() < int(pool.threads.size())) std::this_thread::yield();
    for (std::thread& t : pool.threads) t.detach();
}

// The first worker: it starts the others (with the same view of the runs),
// then works like them.
static void pool_first(int count, uint64_t seen) {
    for (int i = 1; i < count; i++) {
        pool.threads[size_t(i)] = std::thread(pool_thread, i, seen);
        pool.started.fetch_add(1);
    }
    pool_thread(0, seen);
}

// What the workers did in the run that just ended.
static void note_run() {
    std::lock_guard<std::mutex> g(work_clock.lock);
    plot_work.runs++;
    plot_work.any_busy_s += std::chrono::duration<double>(work_clock.any).count();
    plot_work.busy_s += std::chrono::duration<double>(work_clock.sum).count();
    work_clock.any = work_clock.sum = Clock::duration{};
}

static uint8_t run_workers(uint8_t abort, void (*work)(int), bool (*drain)(), void (*started)(), bool pump,
                           bool shares) {
    fast_job.stop = false;
    fast_job.returned.store(0);
    if (pool.threads.size() != size_t(fast_job.workers)) {
        if (!pool.joined_at_exit) {
            std::atexit(pool_end);
            pool.joined_at_exit = true;
        }
        pool_stop();
        work_clock.from.assign(size_t(fast_job.workers), {});
        const uint64_t seen = pool.run.load(std::memory_order_relaxed);
        pool.threads.resize(size_t(fast_job.workers));
        pool.started.store(1);
        pool.threads[0] = std::thread(pool_first, fast_job.workers, seen);
    }
    pool.in_run = true;
    pool.work = work;
    pool.shares = shares;
    const uint64_t run = pool.run.fetch_add(1, std::memory_order_release) + 1;
    pool.run.notify_all();
    if (started) started();
    if (pump) abort = plot_should_stop(abort);
    Clock::time_point last_pump = Clock::now();
    uint64_t seen_progress = 0;
    bool again = false;
    for (;;) {
        if (abort != 0) fast_job.stop = true;
        bool all_done;
        {
            // A drain with more to do goes on at once; otherwise this thread
            // sleeps until the next pump, a worker's news or the run's end.
            std::unique_lock<std::mutex> g(fast_job.lock);
            auto over = [&] {
                const int returned = fast_job.returned.load();
                return (shares ? returned >= 1 : returned == fast_job.workers) && fast_job.active.load() == 0;
            };
            auto news = [&] { return over() || fast_job.progress.load() != seen_progress; };
            if (!again) {
                fast_job.main_asleep.store(true);
                fast_job.main_wake.wait_until(g, last_pump + PUMP_INTERVAL, news);
                fast_job.main_asleep.store(false, std::memory_order_relaxed);
            }
            seen_progress = fast_job.progress.load();
            all_done = over();
        }
        again = drain();
        if (all_done) break;
        if (pump && Clock::now() - last_pump >= PUMP_INTERVAL) {
            abort = plot_should_stop(abort);
            last_pump = Clock::now();
        }
    }
    // Shares: every one is done, and a worker that comes now stays out; one
    // that came in just before finds nothing left to take.
    if (shares) {
        pool.closed_run.store(run);
        while (fast_job.active.load() != 0) std::this_thread::yield();
    }
    while (drain()) {}
    pool.in_run = false;
    note_run();
    return abort;
}

// The lock and the wake only while the main thread sleeps: it sets
// main_asleep before it looks at the news for the last time, and a worker
// raises the news before it looks at main_asleep, so one of them sees the other.
void run_shares_quietly(void (*work)(int)) {
    run_workers(0, work, no_drain, nullptr, false, true);
}

void wake_main() {
    fast_job.progress.fetch_add(1);
    if (!fast_job.main_asleep.load()) return;
    std::lock_guard<std::mutex> g(fast_job.lock);
    fast_job.main_wake.notify_one();
}

bool no_drain() { return false; }

uint8_t run_workers(uint8_t abort, void (*work)(int), bool (*drain)(), void (*started)()) {
    return run_workers(abort, work, drain, started, true, false);
}

uint8_t run_shares(uint8_t abort, void (*work)(int), bool (*drain)(), void (*started)()) {
    return run_workers(abort, work, drain, started, true, true);
}

// The final copies, rows by chunks on the workers. The display stays where
// it is: nothing pumps meanwhile.
static const int COPY_ROWS = 16;
static struct {
    std::atomic<int> next{0};
} copy_job;

static void copy_worker(int) {
    const size_t row = size_t(screen.screen_w) * size_t(screen.bytes_per_pixel);
    for (int y0; (y0 = copy_job.next.fetch_add(COPY_ROWS, std::memory_order_relaxed)) < screen.screen_h;)
        for (int y = y0; y < imin(screen.screen_h, y0 + COPY_ROWS); y++) {
            const uint8_t* from = screen.display_bits + size_t(y) * size_t(screen.display_pitch);
            std::memcpy(screen.draw_bits + size_t(y) * size_t(screen.draw_pitch), from, row);
            std::memcpy(screen.saved_bits + size_t(y) * size_t(screen.saved_pitch), from, row);
        }
}

void fast_copy() {
    lock_display();
    copy_job.next = 0;
    run_shares_quietly(copy_worker);
    unlock_display();
}

void fast_start() {
    job_start(plot_points.kernel);
    fast_job.calls = 0;
    plot_work = PlotWork{};
    plot_work.workers = fast_job.workers;
}

void fast_finish() { plot_formula_calls = fast_job.calls; }
