// app/plot_fast.cpp: the threaded plot driver. Workers compute formula results
// into the grid; only this (the main) thread touches the display, the input and
// the frame pump: between pumps it copies the cells the workers have finished
// to the display, so a minimise (which moves the display) never meets a worker
// writing into it. The picture is the plain driver's, byte for byte: the border
// fill reaches the same closed set of cells, level by level; the row scan is per
// cell; and the smoothing decisions are still taken in scan order on this
// thread, with the samples they need computed ahead by the workers.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "app/app.h"
#include "app/plot_internal.h"
#include "display/display.h"
#include "raster/raster.h"
#include "util/util.h"

bool plot_fast_enabled = true;
int plot_fast_workers = 0;
int plot_fast_ring_slots = 0;
PlotKernels plot_kernels;

using Clock = std::chrono::steady_clock;
// Input is polled every millisecond, as often as the platform fetches it; the
// platform itself shows the progress at most about 60 times a second.
static const auto PUMP_INTERVAL = std::chrono::milliseconds(1);
static const int SAMPLE_CHUNK = 32;     // supersampled pixels a worker takes at once
static const int SAMPLES = SUPERSAMPLE_N * SUPERSAMPLE_N - 1;   // besides the pixel itself

// ---- Kernels --------------------------------------------------------------------

static void scalar_stream(FormulaStream* s, FormulaFn formula) {
    const int max = 16;
    double xs[max], ys[max];
    int tags[max], results[max];
    for (int n; (n = s->take(s, xs, ys, tags, max)) > 0;) {
        for (int k = 0; k < n; k++) results[k] = formula(xs[k], ys[k]);
        s->give(s, tags, results, n);
    }
}
static void scalar_mandelbrot(FormulaStream* s) { scalar_stream(s, mandelbrot); }
static void scalar_julia(FormulaStream* s) { scalar_stream(s, julia); }

void plot_kernels_avx2_mandelbrot(FormulaStream* s);
void plot_kernels_avx2_julia(FormulaStream* s);
void plot_kernels_avx512_mandelbrot(FormulaStream* s);
void plot_kernels_avx512_julia(FormulaStream* s);

namespace {
struct BatchStream : FormulaStream {
    const double* xs;
    const double* ys;
    int*          out;
    int           n, at;
};
}   // namespace

void plot_kernel_batch(FormulaKernelFn kernel, const double* xs, const double* ys, int n, int* out) {
    BatchStream b;
    b.take = [](FormulaStream* s, double* x, double* y, int* tags, int max) {
        BatchStream* b = static_cast<BatchStream*>(s);
        const int count = imin(max, b->n - b->at);
        for (int k = 0; k < count; k++) {
            tags[k] = b->at++;
            x[k] = b->xs[tags[k]];
            y[k] = b->ys[tags[k]];
        }
        return count;
    };
    b.give = [](FormulaStream* s, const int* tags, const int* results, int count) {
        BatchStream* b = static_cast<BatchStream*>(s);
        for (int k = 0; k < count; k++) b->out[tags[k]] = results[k];
    };
    b.xs = xs;
    b.ys = ys;
    b.out = out;
    b.n = n;
    b.at = 0;
    kernel(&b);
}

bool plot_kernels_select(KernelWidth widest) {
#if defined(__x86_64__)   // 32-bit x86 may do its scalar sums in x87 precision: no vector kernels there
    if (widest >= KERNELS_AVX512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl")) {
        plot_kernels = {plot_kernels_avx512_mandelbrot, plot_kernels_avx512_julia, "avx512"};
        return widest == KERNELS_AVX512;
    }
    if (widest >= KERNELS_AVX2 && __builtin_cpu_supports("avx2")) {
        plot_kernels = {plot_kernels_avx2_mandelbrot, plot_kernels_avx2_julia, "avx2"};
        return widest == KERNELS_AVX2;
    }
#endif
    plot_kernels = {scalar_mandelbrot, scalar_julia, "scalar"};
    return widest == KERNELS_SCALAR;
}

// What the fast driver can plot at all. The kernels know only these two
// formulas. A sample's tag is its pixel's place in the list of pixels to
// sample (fewer than w * h) times eight, plus the sample's own number. The
// fill's display ring keeps coordinates in 16 bits.
static bool fast_driver_handles() {
    const FormulaFn f = view_params.formula;
    const int64_t cells = int64_t(screen.screen_w) * int64_t(screen.screen_h);
    return (f == mandelbrot || f == julia) && cells <= INT_MAX / SAMPLES && screen.screen_w <= UINT16_MAX &&
           screen.screen_h <= UINT16_MAX;
}

bool plot_fast_suits() {
    const int64_t cells = int64_t(screen.screen_w) * int64_t(screen.screen_h);
    return plot_fast_enabled && fast_driver_handles() && cells >= PLOT_FAST_MIN_CELLS;
}

// ---- Shared by the phases ---------------------------------------------------------

// The view as the workers see it: a copy taken before they start, so they read
// nothing the main thread's pump may change. The mapping is pixel_to_plane's.
static struct {
    int            w = 0, h = 0;
    double         width = 0.0;
    FormulaKernelFn kernel = nullptr;
    int            workers = 1;
    alignas(64) std::atomic<bool> stop{false};   // read on every take: clear of the lock's line
    std::atomic<uint64_t> calls{0};
    std::mutex     lock;
    std::condition_variable main_wake;
    int            exited = 0;
} job;

// The plane coordinates of every column and row, made once per plot with
// pixel_to_plane's arithmetic: a point costs two loads, not two divisions.
static struct {
    std::vector<double> x, y;
} axis;

static inline void plane(int px, int py, double* x, double* y) {
    *x = axis.x[size_t(px)];
    *y = axis.y[size_t(py)];
}

// The picture-sized work buffers of the passes. They stay allocated between
// plots of one size (freed with the grid): fresh pages cost more to fault in
// than a whole pass of a simple view.
static struct {
    size_t   n = 0;
    int*     result = nullptr;       // fill: per queue index, its formula result
    int*     next_x = nullptr;       // fill: per row (from y * w), x of its next-level cells
    int*     copy = nullptr;         // smoothing: the picture being smoothed
    uint8_t* done = nullptr;         // smoothing: 1 when supersampled; 2, 4, 8 mark lists meanwhile
    int*     candidates = nullptr;   // smoothing: scan keys (y * w + x)
    int*     sums = nullptr;         // smoothing: per candidate, R, G, B sums of its samples
} buffers;

static void fill_release();

void plot_fast_release() {
    fill_release();
    std::free(buffers.result);
    std::free(buffers.next_x);
    std::free(buffers.copy);
    std::free(buffers.done);
    std::free(buffers.candidates);
    std::free(buffers.sums);
    buffers = {};
}

static void ensure_buffers(int w, int h) {
    const size_t n = size_t(w) * size_t(h);
    if (buffers.n == n) return;
    plot_fast_release();
    buffers.result = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.next_x = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.copy = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.done = static_cast<uint8_t*>(mem_alloc_big(n));
    buffers.candidates = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.sums = static_cast<int*>(mem_alloc_big(3 * n * sizeof(int)));
    if (!buffers.result || !buffers.next_x || !buffers.copy || !buffers.done || !buffers.candidates ||
        !buffers.sums) {
        plot_fast_release();
        out_of_memory("for", w, h);
    }
    buffers.n = n;
}

static void job_start(FormulaKernelFn kernel) {
    job.w = screen.screen_w;
    job.h = screen.screen_h;
    job.width = view_params.width;
    job.kernel = kernel;
    axis.x.resize(size_t(job.w));
    axis.y.resize(size_t(job.h));
    double unused;
    for (int px = 0; px < job.w; px++) pixel_to_plane(px, 0, &axis.x[size_t(px)], &unused);
    for (int py = 0; py < job.h; py++) pixel_to_plane(0, py, &unused, &axis.y[size_t(py)]);
    int n = plot_fast_workers > 0 ? plot_fast_workers : int(std::thread::hardware_concurrency());
    job.workers = imax(1, n);
}

// Runs work(index) on every worker while this thread pumps input every
// millisecond and calls drain() to show what is finished; on an abort it sets
// job.stop, which the workers check before they take more work. Returns the
// abort flag.
template <class Work, class Drain>
static uint8_t run_workers(uint8_t abort, Work work, Drain drain) {
    job.stop = false;
    job.exited = 0;
    std::vector<std::thread> threads;
    threads.reserve(size_t(job.workers));
    for (int i = 0; i < job.workers; i++)
        threads.emplace_back([&work, i] {
            work(i);
            std::lock_guard<std::mutex> g(job.lock);
            job.exited++;
            job.main_wake.notify_all();
        });
    abort = plot_should_stop(abort);
    Clock::time_point last_pump = Clock::now();
    for (;;) {
        if (abort != 0) job.stop = true;
        bool all_done;
        {
            std::unique_lock<std::mutex> g(job.lock);
            all_done = job.main_wake.wait_until(g, last_pump + PUMP_INTERVAL,
                                                [] { return job.exited == job.workers; });
        }
        drain();
        if (all_done) break;
        if (Clock::now() - last_pump >= PUMP_INTERVAL) {
            abort = plot_should_stop(abort);
            last_pump = Clock::now();
        }
    }
    for (std::thread& t : threads) t.join();
    drain();
    return abort;
}

// ---- Border fill ------------------------------------------------------------------

// The fill runs level by level. Level 0 is the border. The workers compute the
// cells of a level (phase A); then each band of rows finds the next level: the
// cells within reach of the level's escaped cells that no level has reached yet
// (phase B). That is the plain fill's closure, reached in another order. A
// bitmap per row marks the reached cells; only the band owning a row writes its
// bits, so phase B needs no atomics and no worker writes what another reads.
// Each cell enters the queue once: level after level it is the plain queue's
// set of cells, in row order within a level.
//
// Each worker owns a stripe of rows, the same for both phases: it computes
// the stripe's cells of a level and finds their next level itself, so what it
// writes in one phase it mostly reads back in the next from its own cache
// (fetching a line another core wrote costs about as much as a short orbit).
// A worker done with its stripe helps with the others, from their far end.
static const int BAND_ROWS = 16;
static const int FILL_CHUNK_MIN = 4;    // queue entries a worker takes at once, at least
static const int FILL_CHUNK_MAX = 64;   // and at most
static const int SPIN_LIMIT = 2000;     // barrier: pauses before sleeping

// Per row distance dy (0..3): the cells x-r .. x+r within reach of an escaped
// cell x in the row dy above or below (dx*dx + dy*dy <= 10).
static constexpr int FILL_REACH[4] = {3, 3, 2, 1};

// A stripe's work left in this phase: queue indices (phase A) or bands
// (phase B) [front, back), in one word, so that its owner takes from the front
// and a helper from the back, each with one compare-and-swap.
struct alignas(64) FillShare {
    std::atomic<uint64_t> range{0};
};

// The pixels a worker computed, on their way to this thread, which shows
// them: a ring per worker with one writer and one reader, so neither takes a
// lock or waits on a line the other is writing (the counts live on lines of
// their own). A slot holds all the drain needs, so it reads only the ring.
// When this thread falls behind (a minimised window stops the pump until it
// is restored), a worker puts what finds no room in its spill list instead,
// under a lock, and keeps computing. The order of showing does not matter:
// each pixel is shown once.
static const uint32_t SHOW_RING_TOTAL = 1u << 17;   // slots for all the rings, a few milliseconds' worth
static const uint32_t SHOW_RING_MIN = 4096;         // slots of a ring by default, at least
struct FillShown {
    struct Pixel {
        uint16_t x, y;
        int colour;
    };
    std::unique_ptr<Pixel[]> slots;
    alignas(64) std::atomic<uint32_t> written{0};
    uint32_t room_until = 0;                // the worker's: written may reach this without a look at `read`
    alignas(64) std::atomic<uint32_t> read{0};
    std::atomic<bool> spilled{false};       // the spill list may hold pixels
    std::mutex spill_lock;
    std::vector<Pixel> spill;
};

static struct {
    int words = 0;                          // 64-bit words per bitmap row
    int bands = 0;
    std::vector<uint64_t> reached;          // queued or computed, h rows of `words`
    std::vector<int> row_from, row_count;   // per row: its cells of this level in the queue
    std::vector<int> next_count;            // per row: its cells of the next level so far
    int level_from = 0, level_to = 0;       // this level's queue range
    bool over = false;                      // set by the last worker at a barrier
    std::unique_ptr<FillShare[]> shares;    // per worker: what is left of its stripe
    std::unique_ptr<FillShown[]> shown;     // per worker: its results for the display
    int shown_count = 0;                    // workers the two above are for
    uint32_t ring = 0;                      // slots per ring, a power of two
    std::atomic<int> arrived{0};
    std::atomic<int> generation{0};
} fill;

static void fill_release() {
    fill.shares.reset();
    fill.shown.reset();
    fill.shown_count = 0;
    fill.ring = 0;
}

namespace {
struct FillStream : FormulaStream {
    int worker = 0;
    int a = 0, b = 0;                       // queue entries taken, not yet handed to the kernel
    int row = 0;                            // the row of entry a
    uint64_t calls = 0;
};
}   // namespace

static inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until every worker has arrived; the last one runs last() before it
// lets them all go, so what it writes is seen by all.
template <class Last>
static void fill_barrier(Last last) {
    const int generation = fill.generation.load(std::memory_order_acquire);
    if (fill.arrived.fetch_add(1, std::memory_order_acq_rel) + 1 == job.workers) {
        fill.arrived.store(0, std::memory_order_relaxed);
        last();
        fill.generation.store(generation + 1, std::memory_order_release);
        fill.generation.notify_all();
        return;
    }
    for (int spin = 0; spin < SPIN_LIMIT; spin++) {
        if (fill.generation.load(std::memory_order_acquire) != generation) return;
        cpu_relax();
    }
    while (fill.generation.load(std::memory_order_acquire) == generation)
        fill.generation.wait(generation, std::memory_order_acquire);
}

// The bands of worker j's stripe start here.
static int stripe_band(int j) { return int(int64_t(fill.bands) * j / job.workers); }

static void share_out(int j, int front, int back) {
    fill.shares[size_t(j)].range.store(uint64_t(uint32_t(front)) | uint64_t(uint32_t(back)) << 32,
                                       std::memory_order_relaxed);
}

// Takes the next piece of worker j's own stripe, or failing that of another
// stripe, into [*a, *b): half of what is left of it, kept within [least, most].
static bool fill_claim(int j, int least, int most, int* a, int* b) {
    for (int step = 0; step < job.workers; step++) {
        const bool own = step == 0;
        std::atomic<uint64_t>& range = fill.shares[size_t((j + step) % job.workers)].range;
        uint64_t r = range.load(std::memory_order_relaxed);
        for (;;) {
            const int front = int(uint32_t(r)), back = int(r >> 32);
            if (front >= back) break;
            const int take = imin(imax((back - front) / 2, least), imin(most, back - front));
            const int from = own ? front : back - take;
            const uint64_t left = own ? uint64_t(uint32_t(front + take)) | (r & ~uint64_t(UINT32_MAX))
                                      : uint64_t(uint32_t(front)) | uint64_t(uint32_t(back - take)) << 32;
            if (range.compare_exchange_weak(r, left, std::memory_order_relaxed)) {
                *a = from;
                *b = from + take;
                return true;
            }
        }
    }
    return false;
}

// The x of this level's entry k, which lies in row y's list.
static inline int level_x(int y, int k) {
    return buffers.next_x[size_t(y) * size_t(job.w) + size_t(k - fill.row_from[size_t(y)])];
}

// Phase A: chunks of the level, smaller as a stripe runs out so the workers
// reach the barrier together.
static int fill_take(FormulaStream* s, double* xs, double* ys, int* tags, int max) {
    FillStream* fs = static_cast<FillStream*>(s);
    // After a stop nothing more is handed out, not even the rest of a chunk:
    // its cells stay unreached, and read as queued after the fill.
    if (job.stop) return 0;
    if (fs->a == fs->b) {
        if (!fill_claim(fs->worker, FILL_CHUNK_MIN, FILL_CHUNK_MAX, &fs->a, &fs->b)) return 0;
        // The last row starting at or before a (empty rows start where the
        // next one does).
        fs->row = int(std::upper_bound(fill.row_from.begin(), fill.row_from.end(), fs->a) - fill.row_from.begin()) - 1;
    }
    // The taker writes its entries into the queue: they wait in the rows'
    // lists of the level until then.
    const int n = imin(max, fs->b - fs->a);
    for (int i = 0; i < n; i++) {
        const int k = fs->a++;
        while (k >= fill.row_from[size_t(fs->row)] + fill.row_count[size_t(fs->row)]) fs->row++;
        const int y = fs->row, x = level_x(y, k);
        plot_grid.queue_x[k] = x;
        plot_grid.queue_y[k] = y;
        plane(x, y, &xs[i], &ys[i]);
        tags[i] = k;
    }
    fs->calls += uint64_t(n);
    return n;
}

static void fill_give(FormulaStream* s, const int* tags, const int* results, int n) {
    FillStream* fs = static_cast<FillStream*>(s);
    FillShown& out = fill.shown[size_t(fs->worker)];
    const uint32_t at = out.written.load(std::memory_order_relaxed);
    // Differences of the counts, so that they may wrap.
    if (int32_t(at + uint32_t(n) - out.room_until) > 0)
        out.room_until = out.read.load(std::memory_order_acquire) + fill.ring;
    const bool room = int32_t(at + uint32_t(n) - out.room_until) <= 0;
    std::unique_lock<std::mutex> spilling;
    if (!room) spilling = std::unique_lock<std::mutex>(out.spill_lock);
    for (int i = 0; i < n; i++) {
        const int k = tags[i];
        const int x = plot_grid.queue_x[k], y = plot_grid.queue_y[k];
        plot_grid.cells[x][y] = results[i];
        buffers.result[size_t(k)] = results[i];
        const FillShown::Pixel p = {uint16_t(x), uint16_t(y), iclamp0(results[i])};
        if (room) out.slots[(at + uint32_t(i)) & (fill.ring - 1)] = p;
        else out.spill.push_back(p);
    }
    if (room) out.written.store(at + uint32_t(n), std::memory_order_release);
    else out.spilled.store(true, std::memory_order_relaxed);
}

// Marks the cells `bits` of word `word` of row y reached; the ones new to it
// join the next level.
static inline void fill_reach(int y, int word, uint64_t bits) {
    uint64_t& reached = fill.reached[size_t(y) * size_t(fill.words) + size_t(word)];
    uint64_t fresh = bits & ~reached;
    if (fresh == 0) return;
    reached |= fresh;
    int* const out = buffers.next_x + size_t(y) * size_t(job.w);
    int& count = fill.next_count[size_t(y)];
    do {
        out[count++] = (word << 6) + __builtin_ctzll(fresh);
        fresh &= fresh - 1;
    } while (fresh);
}

// Phase B for one band: the escaped cells of this level in the band's rows and
// the three rows either side reach into the band's rows. Per source row the
// escaped cells become a bitmap, widened by 1, 2 and 3 cells a word at a time
// over the words within reach of them (a level's cells cross a row in a few
// short runs). Then per row of the band, each word ORs what its seven source
// rows reach into it, and claims the bits once.
static void fill_spread_band(int band) {
    const int h = job.h, words = fill.words, stride = words + 2;
    const int y0 = band * BAND_ROWS, y1 = imin(h, y0 + BAND_ROWS), base = y0 - 3;
    const uint64_t last_word = job.w % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (job.w % 64)) - 1;
    // Per source row r (row base + r): escaped[1 + i] is word i, the words
    // either side stay zero; wide[k] holds the row widened by k + 1, zero
    // outside [from[r], to[r]].
    const int sources = BAND_ROWS + 6;
    thread_local std::vector<uint64_t> escaped, wide;
    thread_local std::vector<int> from, to;
    if (escaped.size() != size_t(stride)) escaped.assign(size_t(stride), 0);
    if (wide.size() != 3 * size_t(sources) * size_t(words)) wide.assign(3 * size_t(sources) * size_t(words), 0);
    from.assign(size_t(sources), words);
    to.assign(size_t(sources), -1);
    uint64_t* const e = escaped.data() + 1;
    auto widened = [&](int k, int r) { return wide.data() + (size_t(k) * size_t(sources) + size_t(r)) * size_t(words); };

    for (int sy = imax(0, base); sy < imin(h, y1 + 3); sy++) {
        const int first = fill.row_from[size_t(sy)], end = first + fill.row_count[size_t(sy)];
        int lo = words, hi = -1;
        for (int k = first; k < end; k++) {
            if (buffers.result[size_t(k)] < 0) continue;   // inside points wall the fill off
            const int x = plot_grid.queue_x[k];
            e[x >> 6] |= uint64_t(1) << (x & 63);
            lo = imin(lo, x >> 6);
            hi = imax(hi, x >> 6);
        }
        if (hi < 0) continue;
        const int r = sy - base, wlo = imax(0, lo - 1), whi = imin(words - 1, hi + 1);
        from[size_t(r)] = wlo;
        to[size_t(r)] = whi;
        uint64_t* const w1 = widened(0, r);
        uint64_t* const w2 = widened(1, r);
        uint64_t* const w3 = widened(2, r);
        for (int i = wlo; i <= whi; i++) {
            uint64_t d = e[i];
            uint64_t* const out[3] = {w1, w2, w3};
            for (int k = 1; k <= 3; k++) {
                d |= (e[i] << k) | (e[i - 1] >> (64 - k)) | (e[i] >> k) | (e[i + 1] << (64 - k));
                out[k - 1][i] = i == words - 1 ? d & last_word : d;
            }
        }
        for (int i = lo; i <= hi; i++) e[i] = 0;
    }

    for (int y = y0; y < y1; y++) {
        fill.next_count[size_t(y)] = 0;
        int lo = words, hi = -1;
        for (int dy = -3; dy <= 3; dy++) {
            lo = imin(lo, from[size_t(y + dy - base)]);
            hi = imax(hi, to[size_t(y + dy - base)]);
        }
        // Rows 0 and 6 reach 1, rows 1 and 5 reach 2, rows 2 to 4 reach 3.
        const int r = y - 3 - base;
        const uint64_t* const a = widened(0, r);
        const uint64_t* const b = widened(1, r + 1);
        const uint64_t* const c = widened(2, r + 2);
        const uint64_t* const d = widened(2, r + 3);
        const uint64_t* const f = widened(2, r + 4);
        const uint64_t* const g = widened(1, r + 5);
        const uint64_t* const k = widened(0, r + 6);
        for (int i = lo; i <= hi; i++) {
            const uint64_t bits = a[i] | b[i] | c[i] | d[i] | f[i] | g[i] | k[i];
            if (bits) fill_reach(y, i, bits);
        }
    }

    for (int r = 0; r < sources; r++)
        for (int k = 0; k < 3; k++)
            for (int i = from[size_t(r)]; i <= to[size_t(r)]; i++) widened(k, r)[i] = 0;
}

// At the barrier after phase B: the bands' new cells, in row order, become the
// next level at the end of the queue. Only where each row's cells go is
// worked out here; they reach the queue as the workers take them.
static void fill_next_level() {
    int len = fill.level_to;
    for (int y = 0; y < job.h; y++) {
        const int n = fill.next_count[size_t(y)];
        fill.row_from[size_t(y)] = len;
        fill.row_count[size_t(y)] = n;
        len += n;
    }
    fill.level_from = fill.level_to;
    fill.level_to = len;
    for (int j = 0; j < job.workers; j++) {
        const int y0 = imin(job.h, stripe_band(j) * BAND_ROWS), y1 = imin(job.h, stripe_band(j + 1) * BAND_ROWS);
        share_out(j, y0 < job.h ? fill.row_from[size_t(y0)] : len, y1 < job.h ? fill.row_from[size_t(y1)] : len);
    }
    fill.over = fill.level_from == fill.level_to;
}

static void fill_worker(int worker) {
    FillStream fs;
    fs.worker = worker;
    fs.take = fill_take;
    fs.give = fill_give;
    for (;;) {
        job.kernel(&fs);
        // A stop leaves the level part computed: it spreads no further.
        fill_barrier([] {
            for (int j = 0; j < job.workers; j++) share_out(j, stripe_band(j), stripe_band(j + 1));
            fill.over = job.stop;
        });
        if (fill.over) break;
        for (int band, end; fill_claim(worker, 1, 1, &band, &end);) fill_spread_band(band);
        fill_barrier(fill_next_level);
        if (fill.over) break;
    }
    job.calls += fs.calls;
}

static void fill_drain() {
    static std::vector<FillShown::Pixel> spilled;   // swapped with the spill lists, so both keep their room
    auto show = [](const FillShown::Pixel& p) { pixel_ops.put_display_pixel(p.x, p.y, uint32_t(p.colour)); };
    for (int j = 0; j < job.workers; j++) {
        FillShown& in = fill.shown[size_t(j)];
        const uint32_t to = in.written.load(std::memory_order_acquire);
        for (uint32_t r = in.read.load(std::memory_order_relaxed); r != to; r++) show(in.slots[r & (fill.ring - 1)]);
        in.read.store(to, std::memory_order_release);
        // A flag missed here is seen at the next drain; the last one runs
        // after the workers have finished.
        if (!in.spilled.load(std::memory_order_relaxed)) continue;
        {
            std::lock_guard<std::mutex> g(in.spill_lock);
            spilled.swap(in.spill);
            in.spilled.store(false, std::memory_order_relaxed);
        }
        for (const FillShown::Pixel& p : spilled) show(p);
        spilled.clear();
    }
}

static uint8_t fast_border_fill(uint8_t abort) {
    const int w = plot_grid.w, h = plot_grid.h;
    clear_screen_buffers(0);
    lock_display();
    std::fill(plot_grid.cell_store, plot_grid.cell_store + size_t(w) * size_t(h), CODE_UNVISITED);

    ensure_buffers(w, h);
    fill.words = (w + 63) / 64;
    fill.bands = (h + BAND_ROWS - 1) / BAND_ROWS;
    fill.reached.assign(size_t(fill.words) * size_t(h), 0);
    fill.row_from.assign(size_t(h), 0);
    fill.row_count.assign(size_t(h), 0);
    fill.next_count.assign(size_t(h), 0);
    fill.arrived = 0;
    const uint32_t want = plot_fast_ring_slots > 0 ? uint32_t(imin(plot_fast_ring_slots, 1 << 24))
                                                   : imax(SHOW_RING_MIN, SHOW_RING_TOTAL / uint32_t(job.workers));
    uint32_t ring = 1;
    while (ring < want) ring *= 2;
    if (fill.shown_count != job.workers || fill.ring != ring) {   // kept between plots
        fill_release();
        fill.shares.reset(new (std::nothrow) FillShare[size_t(job.workers)]);
        fill.shown.reset(new (std::nothrow) FillShown[size_t(job.workers)]);
        bool ok = fill.shares && fill.shown;
        for (int j = 0; ok && j < job.workers; j++) {
            fill.shown[size_t(j)].slots.reset(new (std::nothrow) FillShown::Pixel[ring]);
            ok = fill.shown[size_t(j)].slots != nullptr;
        }
        if (!ok) {
            fill_release();
            out_of_memory("for", w, h);
        }
        fill.shown_count = job.workers;
        fill.ring = ring;
    }
    for (int j = 0; j < job.workers; j++) {
        FillShown& out = fill.shown[size_t(j)];
        out.written.store(0, std::memory_order_relaxed);
        out.room_until = ring;
        out.read.store(0, std::memory_order_relaxed);
        out.spilled.store(false, std::memory_order_relaxed);
        out.spill.clear();
    }

    // Level 0: the border.
    fill.level_to = 0;
    std::vector<uint64_t> edge(size_t(fill.words), 0), full(size_t(fill.words), ~uint64_t(0));
    edge[0] |= 1;
    edge[size_t(w - 1) >> 6] |= uint64_t(1) << ((w - 1) & 63);
    if (w % 64 != 0) full.back() = (uint64_t(1) << (w % 64)) - 1;
    for (int y = 0; y < h; y++)
        for (int word = 0; word < fill.words; word++)
            fill_reach(y, word, (y == 0 || y == h - 1 ? full : edge)[size_t(word)]);
    fill_next_level();
    input_state.typed_text[0] = 0;

    abort = run_workers(abort, fill_worker, fill_drain);
    plot_grid.queue_len = fill.level_to;
    // Cells reached but not computed before a stop read as queued; the queue
    // gets the entries of the level no worker took.
    for (int y = 0; y < h; y++)
        for (int k = fill.row_from[size_t(y)]; k < fill.row_from[size_t(y)] + fill.row_count[size_t(y)]; k++) {
            plot_grid.queue_x[k] = level_x(y, k);
            plot_grid.queue_y[k] = y;
        }
    for (int k = fill.level_from; k < fill.level_to; k++) {
        int* cell = &plot_grid.cells[plot_grid.queue_x[k]][plot_grid.queue_y[k]];
        if (*cell == CODE_UNVISITED) *cell = CODE_QUEUED;
    }
    unlock_display();
    return abort;
}

// ---- Row scan after a lowered limit -------------------------------------------------

static struct {
    std::atomic<int> next_row{0};
    std::atomic<uint8_t>* row_done = nullptr;
    int shown = 0;                 // rows below this are on the display
} scan;

static void scan_worker(int) {
    const int w = job.w, h = job.h;
    int** const grid = plot_grid.cells;
    std::vector<double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(w));
    std::vector<int> at(static_cast<size_t>(w)), out(static_cast<size_t>(w));
    uint64_t calls = 0;
    for (;;) {
        if (job.stop) break;
        const int y = scan.next_row.fetch_add(1);
        if (y >= h) break;
        int n = 0;
        for (int x = 0; x < w; x++)
            if (grid[x][y] >= 0) {
                plane(x, y, &xs[size_t(n)], &ys[size_t(n)]);
                at[size_t(n++)] = x;
            }
        plot_kernel_batch(job.kernel, xs.data(), ys.data(), n, out.data());
        calls += uint64_t(n);
        for (int k = 0; k < n; k++) grid[at[size_t(k)]][y] = out[size_t(k)];
        scan.row_done[y].store(1, std::memory_order_release);
    }
    job.calls += calls;
}

// Rows are shown in order, each once it is finished.
static void scan_drain() {
    while (scan.shown < job.h && scan.row_done[scan.shown].load(std::memory_order_acquire)) {
        const int y = scan.shown++;
        for (int x = 0; x < job.w; x++)
            pixel_ops.put_display_pixel(x, y, uint32_t(iclamp0(plot_grid.cells[x][y])));
    }
}

static uint8_t fast_row_scan(uint8_t abort) {
    const int h = plot_grid.h;
    std::atomic<uint8_t>* done = new (std::nothrow) std::atomic<uint8_t>[size_t(h)];
    if (!done) out_of_memory("for", plot_grid.w, h);
    for (int y = 0; y < h; y++) done[y].store(0, std::memory_order_relaxed);
    scan.row_done = done;
    scan.next_row = 0;
    scan.shown = 0;
    lock_display();
    abort = run_workers(abort, scan_worker, scan_drain);
    unlock_display();
    delete[] done;
    scan.row_done = nullptr;
    return abort;
}

// ---- Adaptive supersampling -----------------------------------------------------------

// Each pass first lists the pixels the edge test selects on the copy as it
// stands; the workers compute their eight extra samples. Then this thread
// repeats the plain pass in scan order: a pixel it selects uses the samples
// computed ahead, or computes them on the spot when an earlier pixel of the
// same pass changed its neighbours.
static struct {
    float  offsets[SUPERSAMPLE_N + 1];
    double shift[SUPERSAMPLE_N + 1];   // offset * width / w, in plane units
    int    n_offsets = 0;
    int*   candidates = nullptr;   // the pixels to sample: scan keys (y * w + x), in order
    int    n_candidates = 0;
    int*   sums = nullptr;         // per pixel to sample: R, G, B sums of its eight samples
    std::atomic<int> next{0};
} smooth;

static inline int clamp0(int v) { return v < 0 ? 0 : v; }

static inline bool strong_edge(int c, int right, int down, int left, int up) {
    if ((((right ^ c) | (down ^ c) | (left ^ c) | (up ^ c)) & SMOOTH_MASK) == 0) return false;
    const int d = imax(imax(colour_diff(c, right), colour_diff(c, down)),
                       imax(colour_diff(c, left), colour_diff(c, up)));
    return d >= SMOOTH_DIFF_MIN;
}

// The plain pass's edge test for pixel (x, y) on the copy.
static inline bool selects(const int* copy, int x, int y, int w, int h) {
    const int* col = copy + size_t(x) * size_t(h);
    return strong_edge(clamp0(col[y]), clamp0(x + 1 < w ? col[size_t(h) + size_t(y)] : col[y]),
                       clamp0(col[y + 1 < h ? y + 1 : y]), clamp0(x > 0 ? col[y - h] : col[y]),
                       clamp0(col[y > 0 ? y - 1 : 0]));
}

// The same test as it would be with the cell at copy index `changed` holding `colour`.
static bool selects_if(const int* copy, int x, int y, int w, int h, size_t changed, int colour) {
    auto at = [&](int px, int py) {
        const size_t i = size_t(px) * size_t(h) + size_t(py);
        return clamp0(i == changed ? colour : copy[i]);
    };
    return strong_edge(at(x, y), at(imin(x + 1, w - 1), y), at(x, imin(y + 1, h - 1)), at(imax(x - 1, 0), y),
                       at(x, imax(y - 1, 0)));
}

// A supersampled pixel's colour: its own channels and its samples' sums,
// averaged over the nine.
static inline int smoothed(int cell, const int* sums) {
    const int samples = SUPERSAMPLE_N * SUPERSAMPLE_N;
    const int c = clamp0(cell);
    const int r = ((c >> 16) & 255) + sums[0], g = ((c >> 8) & 255) + sums[1], b = (c & 255) + sums[2];
    return ((r / samples) * 256 + g / samples) * 256 + b / samples;
}

// The eight extra sample points of pixel (x, y), in the plain driver's order:
// px + offset * width / w, where the second term is the same for every pixel.
static void sample_points(int x, int y, double* xs, double* ys) {
    double px, py;
    plane(x, y, &px, &py);
    int n = 0;
    for (int i = 0; i < smooth.n_offsets; i++)
        for (int j = 0; j < smooth.n_offsets; j++) {
            if (smooth.offsets[i] == 0.0f && smooth.offsets[j] == 0.0f) continue;
            xs[n] = px + smooth.shift[i];
            ys[n] = py + smooth.shift[j];
            n++;
        }
}

static void sum_samples(const int* out, int* sums) {
    int r = 0, g = 0, b = 0;
    for (int k = 0; k < SAMPLES; k++) {
        const int v = iclamp0(out[k]);
        r += (v >> 16) & 255;
        g += (v >> 8) & 255;
        b += v & 255;
    }
    sums[0] = r;
    sums[1] = g;
    sums[2] = b;
}

// The workers stream the candidates' samples through their kernels, a chunk
// of candidates at a time. All eight samples of a candidate go to one worker,
// which adds them up into the candidate's sums.
namespace {
struct SampleStream : FormulaStream {
    int next = 0, end = 0;               // candidates taken, not yet started
    int at = -1, j = SAMPLES;            // the candidate being handed out, and its next sample
    double xs[SAMPLES], ys[SAMPLES];
};
}   // namespace

static int sample_take(FormulaStream* s, double* xs, double* ys, int* tags, int max) {
    SampleStream* ss = static_cast<SampleStream*>(s);
    const int w = job.w;
    int n = 0;
    while (n < max) {
        if (ss->j == SAMPLES) {
            if (job.stop) break;   // the rest of the chunk too: its sums go unused
            if (ss->next == ss->end) {
                const int a = smooth.next.fetch_add(SAMPLE_CHUNK, std::memory_order_relaxed);
                if (a >= smooth.n_candidates) break;
                ss->next = a;
                ss->end = imin(a + SAMPLE_CHUNK, smooth.n_candidates);
            }
            ss->at = ss->next++;
            const int key = smooth.candidates[ss->at];   // y * w + x
            sample_points(key % w, key / w, ss->xs, ss->ys);
            ss->j = 0;
        }
        xs[n] = ss->xs[ss->j];
        ys[n] = ss->ys[ss->j];
        tags[n] = ss->at * SAMPLES + ss->j;
        ss->j++;
        n++;
    }
    return n;
}

static void sample_give(FormulaStream*, const int* tags, const int* results, int n) {
    for (int i = 0; i < n; i++) {
        const int v = iclamp0(results[i]);
        int* sums = smooth.sums + 3 * (tags[i] / SAMPLES);
        sums[0] += (v >> 16) & 255;
        sums[1] += (v >> 8) & 255;
        sums[2] += v & 255;
    }
}

static void sample_worker(int) {
    SampleStream ss;
    ss.take = sample_take;
    ss.give = sample_give;
    job.kernel(&ss);
}

// The first pass's candidates, in scan order. The copy is column by column, so
// the workers test whole columns, a chunk of them at a time, keeping each
// chunk's selected keys (column after column) and a count per row; then each
// chunk's keys go to their places among the rows: row after row, and within a
// row chunk after chunk, so column after column.
static const int SELECT_COLUMNS = 32;

static struct {
    int chunks = 0;
    std::atomic<int> next{0};
    std::vector<int> count;           // chunk c's keys in row y: count[c * h + y]
    std::vector<int> place;           // then where the next of them goes
    std::vector<int> taken;           // per chunk: how many keys it selected
} select_scan;

static int* chunk_keys(int c) { return buffers.sums + size_t(c) * SELECT_COLUMNS * size_t(job.h); }

// The edge test, four pixels of a column at once. Some channel differs by 64
// or more from a neighbour's exactly when the two differ in that channel's
// top two bits and the largest difference is 64 or more, so the quick test
// needs no separate step: one byte-wise distance per neighbour, masked.
typedef int32_t Ints4 __attribute__((vector_size(16)));
typedef uint8_t Bytes16 __attribute__((vector_size(16)));

static inline Ints4 cells4(const int* p) {
    Ints4 v;
    std::memcpy(&v, p, sizeof v);
    return v & ~(v >> 31);   // clamp0: the codes read as black
}

static inline Bytes16 distance(Ints4 a, Ints4 b) {
    const Bytes16 x = Bytes16(a), y = Bytes16(b);
    return x > y ? x - y : y - x;
}

// Rows y .. y + 3 of column col (with its neighbour columns): a lane is
// non-zero where the test selects the pixel. Rows y - 1 and y + 4 must exist.
static inline Ints4 selects4(const int* col, const int* left, const int* right, int y) {
    const Ints4 c = cells4(col + y);
    const Bytes16 gap = distance(c, cells4(col + y - 1)) | distance(c, cells4(col + y + 1)) |
                        distance(c, cells4(left + y)) | distance(c, cells4(right + y));
    return Ints4(gap) & SMOOTH_MASK;
}
static_assert(SMOOTH_DIFF_MIN == 64 && SMOOTH_MASK == 0xC0C0C0, "the column test relies on these");

static void select_worker(int) {
    const int w = job.w, h = job.h;
    for (int c; (c = select_scan.next.fetch_add(1, std::memory_order_relaxed)) < select_scan.chunks;) {
        if (job.stop) break;
        int* const keys = chunk_keys(c);
        int* const count = select_scan.count.data() + size_t(c) * size_t(h);
        int n = 0;
        auto keep = [&](int x, int y) {
            keys[n++] = y * w + x;
            count[y]++;
        };
        for (int x = c * SELECT_COLUMNS; x < imin(w, (c + 1) * SELECT_COLUMNS); x++) {
            const int* const col = buffers.copy + size_t(x) * size_t(h);
            const int* const left = x > 0 ? col - h : col;
            const int* const right = x + 1 < w ? col + h : col;
            if (selects(buffers.copy, x, 0, w, h)) keep(x, 0);
            int y = 1;
            for (; y + 4 < h; y += 4) {
                const Ints4 hit = selects4(col, left, right, y);
                if ((hit[0] | hit[1] | hit[2] | hit[3]) == 0) continue;
                for (int k = 0; k < 4; k++)
                    if (hit[k]) keep(x, y + k);
            }
            for (; y < h; y++)
                if (selects(buffers.copy, x, y, w, h)) keep(x, y);
        }
        select_scan.taken[size_t(c)] = n;
    }
}

static void place_worker(int) {
    const int w = job.w, h = job.h;
    for (int c; (c = select_scan.next.fetch_add(1, std::memory_order_relaxed)) < select_scan.chunks;) {
        const int* const keys = chunk_keys(c);
        int* const place = select_scan.place.data() + size_t(c) * size_t(h);
        for (int k = 0; k < select_scan.taken[size_t(c)]; k++) buffers.candidates[place[keys[k] / w]++] = keys[k];
    }
}

// The keys wait in the sums buffer (three ints per pixel), which the passes
// fill only later.
static int first_candidates(uint8_t* abort) {
    const int h = job.h;
    const int chunks = (job.w + SELECT_COLUMNS - 1) / SELECT_COLUMNS;
    select_scan.chunks = chunks;
    select_scan.count.assign(size_t(chunks) * size_t(h), 0);
    select_scan.place.resize(size_t(chunks) * size_t(h));
    select_scan.taken.assign(size_t(chunks), 0);
    select_scan.next = 0;
    *abort = run_workers(*abort, select_worker, [] {});
    if (*abort) return 0;
    int nc = 0;
    for (int y = 0; y < h; y++)
        for (int c = 0; c < chunks; c++) {
            const size_t at = size_t(c) * size_t(h) + size_t(y);
            select_scan.place[at] = nc;
            nc += select_scan.count[at];
        }
    select_scan.next = 0;
    *abort = run_workers(*abort, place_worker, [] {});
    return nc;
}

// The eight samples of pixels keys[0 .. n), summed into sums (three per key).
static uint8_t compute_samples(uint8_t abort, int* keys, int* sums, int n) {
    if (n == 0 || abort) return abort;
    smooth.candidates = keys;
    smooth.sums = sums;
    smooth.n_candidates = n;
    smooth.next = 0;
    std::memset(sums, 0, size_t(n) * 3 * sizeof(int));
    return run_workers(abort, sample_worker, [] {});
}

// A guess at the pixels this pass selects besides its candidates: the right
// or lower neighbour of a candidate that the test would select once that
// candidate has its new colour. Writes their keys, sorted, to out; returns
// how many. The done bytes mark candidates (4) and guesses (8) meanwhile.
static int likely_selected(int nc, int* out) {
    const int w = job.w, h = job.h;
    int* const copy = buffers.copy;
    uint8_t* const done = buffers.done;
    const int* const candidates = buffers.candidates;
    auto index = [h](int key, int w) { return size_t(key % w) * size_t(h) + size_t(key / w); };
    for (int k = 0; k < nc; k++) done[index(candidates[k], w)] |= 4;
    int n = 0;
    for (int k = 0; k < nc; k++) {
        const int key = candidates[k], x = key % w, y = key / w;
        const size_t at = index(key, w);
        const int colour = smoothed(copy[at], buffers.sums + 3 * size_t(k));
        const int nx[2] = {x + 1, x}, ny[2] = {y, y + 1};
        for (int j = 0; j < 2; j++) {
            if (nx[j] >= w || ny[j] >= h) continue;
            const size_t nat = size_t(nx[j]) * size_t(h) + size_t(ny[j]);
            if (done[nat] != 0) continue;   // done, a candidate or guessed already
            if (!selects_if(copy, nx[j], ny[j], w, h, at, colour)) continue;
            done[nat] = 8;
            out[n++] = ny[j] * w + nx[j];
        }
    }
    for (int k = 0; k < nc; k++) done[index(candidates[k], w)] &= ~4;
    for (int k = 0; k < n; k++) done[index(out[k], w)] = 0;
    std::sort(out, out + n);
    return n;
}

static uint8_t fast_smooth(uint8_t abort) {
    const int w = job.w, h = job.h;   // the grid's size: plot_run made them agree
    const size_t n = size_t(w) * size_t(h);
    ensure_buffers(w, h);
    int* const copy = buffers.copy;
    uint8_t* const done = buffers.done;
    int* const candidates = buffers.candidates;
    int* const sums = buffers.sums;
    std::memset(done, 0, n);
    std::memcpy(copy, plot_grid.cell_store, n * sizeof(int));

    smooth.n_offsets = 0;
    const float step = 1.0f / float(SUPERSAMPLE_N);
    for (float a = -((float(SUPERSAMPLE_N) - 1.0f) / float(SUPERSAMPLE_N)) / 2.0f;
         a < SUPERSAMPLE_BOUND && smooth.n_offsets < SUPERSAMPLE_N + 1; a += step)
        smooth.offsets[smooth.n_offsets++] = a;
    for (int i = 0; i < smooth.n_offsets; i++) smooth.shift[i] = double(smooth.offsets[i]) * job.width / job.w;

    // The first pass may select any pixel; a later one starts from the left
    // and upper neighbours of the pixels the pass before changed (a pixel's
    // test last ran at its own visit, and only its right and lower neighbours
    // can change after that; the others see what they saw then). Within
    // a pass a pixel not selected at its start can only be selected once its
    // left or upper neighbour has changed, so the pass visits the candidates
    // and the right and lower neighbours of each pixel it changes, in scan
    // order: the pixels where the full scan could decide differently.
    lock_display();
    int nc = first_candidates(&abort);
    std::vector<int> changed, below;
    uint64_t supersampled = 0;
    Clock::time_point last_pump = Clock::now();
    while (nc > 0 && abort == 0) {
        abort = compute_samples(abort, candidates, sums, nc);
        // Pixels the pass will likely select once a candidate beside them has
        // changed get their samples now as well, in parallel; they follow the
        // candidates in both buffers.
        int* const likely = candidates + nc;
        const int nl = abort ? 0 : likely_selected(nc, likely);
        abort = compute_samples(abort, likely, sums + 3 * size_t(nc), nl);
        last_pump = Clock::now();

        // Besides the candidates, the pass visits the right and lower
        // neighbours of each pixel it changes. Keys come in rising order: a
        // right neighbour is the very next key, and lower neighbours are
        // found in rising order, so a slot and a queue keep them in order.
        changed.clear();
        below.clear();
        size_t bi = 0;
        int right = -1;
        int ci = 0, li = 0, visited = 0;
        bool spot_done = false;   // a pixel's samples were computed here: poll soon
        while (abort == 0 && (ci < nc || bi < below.size() || right >= 0)) {
            int key = right >= 0 ? right : INT_MAX;
            if (ci < nc) key = imin(key, candidates[ci]);
            if (bi < below.size()) key = imin(key, below[bi]);
            int candidate = -1;
            if (ci < nc && candidates[ci] == key) candidate = ci++;
            if (bi < below.size() && below[bi] == key) bi++;
            if (right == key) right = -1;
            const int x = key % w, y = key / w;
            const size_t at = size_t(x) * size_t(h) + size_t(y);
            if ((++visited % 64 == 0 || spot_done) && Clock::now() - last_pump >= PUMP_INTERVAL) {
                abort = plot_should_stop(abort);
                last_pump = Clock::now();
                spot_done = false;
                if (abort) break;
            }
            if (done[at] || !selects(copy, x, y, w, h)) continue;
            int spot[3];
            const int* s = candidate >= 0 ? sums + 3 * candidate : spot;
            if (candidate < 0) {
                while (li < nl && likely[li] < key) li++;
                if (li < nl && likely[li] == key) s = sums + 3 * (size_t(nc) + size_t(li));
            }
            if (s == spot) {
                pixel_ops.put_display_pixel(x, y, 0xFFFFFF);   // progress mark while it computes
                double xs[SAMPLES], ys[SAMPLES];
                int out[SAMPLES];
                sample_points(x, y, xs, ys);
                plot_kernel_batch(job.kernel, xs, ys, SAMPLES, out);
                sum_samples(out, spot);
                spot_done = true;
            }
            const int colour = smoothed(copy[at], s);
            copy[at] = colour;
            pixel_ops.put_display_pixel(x, y, uint32_t(colour));
            done[at] = 1;
            changed.push_back(int(at));
            supersampled++;
            if (x + 1 < w) right = key + 1;
            if (y + 1 < h) below.push_back(key + w);
        }
        // The next pass's candidates: undone left and upper neighbours of
        // changed pixels that the test selects now, each once (done marks them
        // 2 meanwhile).
        nc = 0;
        for (int at : changed) {
            const int x = at / h, y = at % h;
            const int nx[2] = {x - 1, x}, ny[2] = {y, y - 1};
            for (int k = 0; k < 2; k++) {
                if (unsigned(nx[k]) >= unsigned(w) || unsigned(ny[k]) >= unsigned(h)) continue;
                const size_t nat = size_t(nx[k]) * size_t(h) + size_t(ny[k]);
                if (done[nat]) continue;
                done[nat] = 2;
                if (selects(copy, nx[k], ny[k], w, h)) candidates[nc++] = ny[k] * w + nx[k];
            }
        }
        std::sort(candidates, candidates + nc);
        for (int at : changed) {
            const int x = at / h, y = at % h;
            const int nx[2] = {x - 1, x}, ny[2] = {y, y - 1};
            for (int k = 0; k < 2; k++) {
                if (unsigned(nx[k]) >= unsigned(w) || unsigned(ny[k]) >= unsigned(h)) continue;
                uint8_t& mark = done[size_t(nx[k]) * size_t(h) + size_t(ny[k])];
                if (mark == 2) mark = 0;
            }
        }
    }
    unlock_display();
    job.calls += supersampled * uint64_t(SAMPLES);
    smooth.candidates = nullptr;
    smooth.sums = nullptr;
    return abort;
}

// ---- The plot -------------------------------------------------------------------------

void plot_picture_fast() {
    if (!fast_driver_handles()) {
        plot_picture_plain();
        return;
    }
    if (!plot_kernels.mandelbrot) plot_kernels_select(KERNELS_BEST);

    job_start(view_params.formula == julia ? plot_kernels.julia : plot_kernels.mandelbrot);
    job.calls = 0;
    plot_run({fast_border_fill, fast_row_scan, fast_smooth});
    plot_formula_calls = job.calls;
}
