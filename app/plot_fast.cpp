// app/plot_fast.cpp: the threaded plot driver. Workers compute formula results
// into the grid; only this (the main) thread touches the display, the input and
// the frame pump: between pumps it copies the cells the workers have finished
// to the display, so a minimise (which moves the display) never meets a worker
// writing into it. The picture is the plain driver's, byte for byte: the border
// fill ends with the same closed set of cells, computed ahead and confirmed
// with bitmaps; the row scan is per cell; and the smoothing decisions are
// still taken in scan order on this thread, with the samples they need
// computed ahead by the workers.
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
bool plot_fast_guess_none = false;
PlotKernels plot_kernels;

using Clock = std::chrono::steady_clock;
// Input is polled every millisecond, as often as the platform fetches it; the
// platform itself shows the progress at most about 60 times a second.
static const auto PUMP_INTERVAL = std::chrono::milliseconds(1);
static const int SAMPLE_CHUNK = 32;     // supersampled pixels a worker takes at once
static const int SAMPLES = SUPERSAMPLE_N * SUPERSAMPLE_N - 1;   // besides the pixel itself

// ---- Kernels --------------------------------------------------------------------

// A stream without a stop flag is never stopped.
static const std::atomic<bool> NEVER_STOP{false};

static void scalar_stream(FormulaStream* s, int (*formula)(double, double, const std::atomic<bool>*)) {
    const int max = 16;
    double xs[max], ys[max];
    int tags[max], results[max];
    const std::atomic<bool>* const stop = s->stop ? s->stop : &NEVER_STOP;
    for (int n; (n = s->take(s, xs, ys, tags, max)) > 0;) {
        int k = 0;
        for (; k < n; k++) {
            results[k] = formula(xs[k], ys[k], stop);
            if (results[k] == CODE_UNVISITED) break;   // stopped
        }
        s->give(s, tags, results, k);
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
struct BatchStream : FormulaStream {
    const double* xs;
    const double* ys;
    int*          out;
    int           n, at;
};
}   // namespace

void plot_kernel_batch(FormulaKernelFn kernel, const double* xs, const double* ys, int n, int* out,
                       const std::atomic<bool>* stop) {
    std::fill(out, out + imax(n, 0), CODE_UNVISITED);
    BatchStream b;
    b.stop = stop;
    b.take = [](FormulaStream* s, double* x, double* y, int* tags, int max) {
        BatchStream* b = static_cast<BatchStream*>(s);
        if (b->stop && b->stop->load(std::memory_order_relaxed)) return 0;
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
// sample (fewer than w * h) times eight, plus the sample's own number. A
// fill tag and a pixel the smoothing walk changed keep a coordinate in 16 bits.
static bool fast_driver_handles() {
    const FormulaFn f = view_params.formula;
    const int64_t cells = int64_t(screen.screen_w) * int64_t(screen.screen_h);
    return (f == mandelbrot || f == julia) && cells <= INT_MAX / SAMPLES && screen.screen_w <= UINT16_MAX &&
           screen.screen_h <= UINT16_MAX;
}

bool plot_fast_suits() { return plot_fast_enabled && fast_driver_handles(); }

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
    int*     result = nullptr;       // fill: per cell (y * w + x), its formula result once known
    int*     copy = nullptr;         // smoothing: the picture being smoothed
    uint8_t* done = nullptr;         // smoothing: 1 when supersampled; 2, 4, 8 mark lists meanwhile
    int*     candidates = nullptr;   // smoothing: scan keys (y * w + x)
    int*     sums = nullptr;         // smoothing: per candidate, R, G, B sums of its samples
    uint32_t* changed = nullptr;     // smoothing: per column band, the pixels a pass changed
} buffers;

static void fill_release();

void plot_fast_release() {
    fill_release();
    std::free(buffers.result);
    std::free(buffers.copy);
    std::free(buffers.done);
    std::free(buffers.candidates);
    std::free(buffers.sums);
    std::free(buffers.changed);
    buffers = {};
}

static void ensure_buffers(int w, int h) {
    const size_t n = size_t(w) * size_t(h);
    if (buffers.n == n) return;
    plot_fast_release();
    buffers.result = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.copy = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.done = static_cast<uint8_t*>(mem_alloc_big(n));
    buffers.candidates = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    buffers.sums = static_cast<int*>(mem_alloc_big(3 * n * sizeof(int)));
    buffers.changed = static_cast<uint32_t*>(mem_alloc_big(n * sizeof(uint32_t)));
    if (!buffers.result || !buffers.copy || !buffers.done || !buffers.candidates ||
        !buffers.sums || !buffers.changed) {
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
} pool;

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
        work(index);
        std::lock_guard<std::mutex> g(job.lock);
        job.exited++;
        job.main_wake.notify_all();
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

// Runs work(index) on every worker while this thread pumps input every
// millisecond and calls drain() to show what is finished; on an abort it sets
// job.stop, which the workers check before they take more work. Once the
// workers are going, this thread first runs started(), if any. Returns the
// abort flag.
template <class Drain>
static uint8_t run_workers(uint8_t abort, void (*work)(int), Drain drain, void (*started)() = nullptr) {
    job.stop = false;
    job.exited = 0;
    if (pool.threads.size() != size_t(job.workers)) {
        pool_stop();
        for (int i = 0; i < job.workers; i++) pool.threads.emplace_back(pool_thread, i, pool.run);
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
    drain();
    return abort;
}

// ---- Border fill ------------------------------------------------------------------

// The plain fill computes the closure of the border: every border cell, and
// every cell within reach (dx*dx + dy*dy <= 10) of an escaped cell it
// computed. So its escaped cells are the escaped cells connected to an escaped
// border cell by steps within reach, and the rest of the closure is their
// reach and the border. Any order of computing gives the same closure once the
// values are known; only which cells get computed matters.
//
// So the workers compute ahead, tile by tile (a tile is a band of rows), every
// cell that is likely in the closure, with no waiting on each other: a block
// of 8 x 8 cells whose four corners stay inside the set is left out, since its
// cells are likely inside too and the fill would not reach them. Meanwhile this
// thread works out the closure of what is known with bitmaps (a few word
// operations per row) and shows the cells that are in it as they are
// confirmed: the picture grows inward from the border. It lists the closure's
// cells that were left out (mostly the rim of the inside, next to outside
// cells) and computes them itself meanwhile while they are cheap; once the
// tiles are done, the workers compute the rest, round after round, until the
// closure holds no unknown cell. Computed cells outside the closure stay
// unvisited, as in the plain fill.
//
// Per row distance dy (0..3): the cells x-r .. x+r within reach of an escaped
// cell x in the row dy above or below (dx*dx + dy*dy <= 10).
static constexpr int FILL_REACH[4] = {3, 3, 2, 1};
static const int TILE_ROWS = 8;      // rows of a tile, and the side of a left-out block
static const int MISSING_CHUNK = 32;  // left-out cells computed at once

static struct {
    int words = 0;                          // 64-bit words per bitmap row
    int tiles = 0;
    int corners = 0;                        // corner columns: min(8 * b, w - 1) for b < corners
    // Written by the worker of a row's tile until the tile is done, then read
    // by this thread; the rounds of left-out cells write only the values.
    std::vector<uint64_t> known, escaped;   // h rows of `words`
    std::atomic<int> next_tile{0};
    std::unique_ptr<std::atomic<uint8_t>[]> tile_done;
    // Corner rows: slot s is row min(8 * s, h - 1), the top of tile s and the
    // bottom of tile s - 1.
    std::unique_ptr<std::atomic<uint8_t>[]> corner_state;
    std::vector<int> corner_values;         // `corners` per slot
    // This thread's alone: the closure so far.
    std::vector<uint8_t> ready;             // per row: its tile is done
    std::vector<uint64_t> spread;           // escaped cells in the closure
    std::vector<uint64_t> wide[3];          // spread widened by 1, 2 and 3 cells
    std::vector<uint64_t> shown;            // closure cells on the display
    std::vector<uint64_t> listed;           // left-out closure cells listed to compute
    std::vector<uint8_t> pending, to_visit; // per row: recompute its spread; visit it
    int pending_count = 0;
    std::vector<uint8_t> tile_seen;
    // Left-out cells of the closure to compute: their keys (y * w + x).
    std::vector<int> missing;
    int missing_at = 0;                     // computed before this
    std::atomic<int> next_missing{0};
} fill;

static inline uint64_t* bits_row(std::vector<uint64_t>& bits, int y) {
    return bits.data() + size_t(y) * size_t(fill.words);
}

// The cells of the last word that lie on the screen.
static inline uint64_t last_word_mask() {
    return job.w % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (job.w % 64)) - 1;
}

static inline void set_bit(uint64_t* row, int x) { row[x >> 6] |= uint64_t(1) << (x & 63); }

// The border cells of row y.
static inline uint64_t border_word(int y, int i) {
    if (y == 0 || y == job.h - 1) return i == fill.words - 1 ? last_word_mask() : ~uint64_t(0);
    uint64_t b = 0;
    if (i == 0) b |= 1;
    if (i == (job.w - 1) >> 6) b |= uint64_t(1) << ((job.w - 1) & 63);
    return b;
}

// ---- The workers: tiles of likely cells

namespace {
struct TileStream : FormulaStream {
    int y0 = 0, rows = 0;
    bool corners_pass = false;
    // The corners of the tile's blocks, on rows y0 and min(y0 + 8, h - 1):
    // their results, the rows' slots, and the slots the corner pass computes.
    std::vector<int> corner_result;
    int slot[2] = {0, 0};
    int computing[2] = {0, 0}, n_computing = 0;
    int corner_at = 0;
    // Cell pass: the cells still to compute, by row; where taking stands.
    std::vector<uint64_t> todo;
    int dy = 0, word = 0;
    uint64_t bits = 0;
};
}   // namespace

static inline int corner_x(int b) { return imin(b * TILE_ROWS, job.w - 1); }
static inline int corner_row(int slot) { return imin(slot * TILE_ROWS, job.h - 1); }

// A cell of the tile computed: its value, and its bits for this thread.
static inline void tile_store(int x, int y, int result) {
    buffers.result[size_t(y) * size_t(job.w) + size_t(x)] = result;
    set_bit(bits_row(fill.known, y), x);
    if (result >= 0) set_bit(bits_row(fill.escaped, y), x);
}

static int tile_take(FormulaStream* s, double* xs, double* ys, int* tags, int max) {
    TileStream* ts = static_cast<TileStream*>(s);
    if (job.stop) return 0;
    int n = 0;
    if (ts->corners_pass) {
        const int total = ts->n_computing * fill.corners;
        for (; n < max && ts->corner_at < total; ts->corner_at++) {
            const int k = ts->corner_at, row = corner_row(ts->slot[ts->computing[k / fill.corners]]);
            plane(corner_x(k % fill.corners), row, &xs[n], &ys[n]);
            tags[n++] = k;
        }
        return n;
    }
    while (n < max) {
        while (ts->bits == 0) {
            if (ts->dy == ts->rows) return n;
            if (++ts->word == fill.words) {
                ts->word = 0;
                if (++ts->dy == ts->rows) return n;
            }
            ts->bits = ts->todo[size_t(ts->dy) * size_t(fill.words) + size_t(ts->word)];
        }
        const int x = (ts->word << 6) + __builtin_ctzll(ts->bits);
        ts->bits &= ts->bits - 1;
        plane(x, ts->y0 + ts->dy, &xs[n], &ys[n]);
        tags[n++] = ts->dy << 16 | x;   // widths fit in 16 bits
    }
    return n;
}

static void tile_give(FormulaStream* s, const int* tags, const int* results, int n) {
    TileStream* ts = static_cast<TileStream*>(s);
    if (ts->corners_pass) {
        for (int i = 0; i < n; i++) {
            const int k = tags[i], which = ts->computing[k / fill.corners];
            ts->corner_result[size_t(which * fill.corners + k % fill.corners)] = results[i];
        }
        return;
    }
    for (int i = 0; i < n; i++) tile_store(tags[i] & 0xFFFF, ts->y0 + (tags[i] >> 16), results[i]);
}

// The tile's rows of the grid (column after column): what it computed, the
// rest unvisited. This thread later clears the computed cells that turn out
// to lie outside the closure.
static void tile_to_grid(int y0, int rows) {
    const int w = job.w;
    for (int x = 0; x < w; x++) {
        int* const col = plot_grid.cells[x] + y0;
        const uint64_t bit = uint64_t(1) << (x & 63);
        for (int dy = 0; dy < rows; dy++)
            col[dy] = bits_row(fill.known, y0 + dy)[x >> 6] & bit
                          ? buffers.result[size_t(y0 + dy) * size_t(w) + size_t(x)]
                          : CODE_UNVISITED;
    }
}

// A corner row is shared by the tiles above and below it: the first tile to
// claim it computes it for both, unless the other is computing it just then.
enum : uint8_t { CORNERS_NONE, CORNERS_BUSY, CORNERS_READY };

// The corners of tile t, in ts.corner_result; those on its own rows become
// its cells.
static void tile_corners(TileStream* ts, int t) {
    const int c = fill.corners;
    bool claimed[2] = {false, false};
    ts->n_computing = 0;
    for (int which = 0; which < 2; which++) {
        const int slot = ts->slot[which] = t + which;
        std::atomic<uint8_t>& state = fill.corner_state[size_t(slot)];
        uint8_t none = CORNERS_NONE;
        if (state.load(std::memory_order_acquire) == CORNERS_READY)
            std::copy_n(fill.corner_values.data() + size_t(slot) * size_t(c), c, ts->corner_result.data() + which * c);
        else {
            claimed[which] = state.compare_exchange_strong(none, CORNERS_BUSY, std::memory_order_acquire);
            ts->computing[ts->n_computing++] = which;
        }
    }
    if (ts->n_computing > 0) {
        ts->corners_pass = true;
        ts->corner_at = 0;
        job.kernel(ts);
    }
    for (int which = 0; which < 2; which++) {
        const int slot = ts->slot[which], row = corner_row(slot);
        const int* const result = ts->corner_result.data() + which * c;
        if (claimed[which]) {
            // After a stop the row may be incomplete: it is not shared then.
            std::copy_n(result, c, fill.corner_values.data() + size_t(slot) * size_t(c));
            fill.corner_state[size_t(slot)].store(job.stop ? CORNERS_NONE : CORNERS_READY, std::memory_order_release);
        }
        if (row >= ts->y0 + ts->rows || job.stop) continue;   // the next tile's row
        for (int b = 0; b < c; b++) tile_store(corner_x(b), row, result[b]);
    }
}

// Tiles go out from the top and the bottom inward, in turns, so that the
// closure can grow from both edges while they are computed.
static int tile_of(int turn) { return turn % 2 == 0 ? turn / 2 : fill.tiles - 1 - turn / 2; }

static void tile_worker(int) {
    const int w = job.w, h = job.h, words = fill.words;
    TileStream ts;
    ts.take = tile_take;
    ts.give = tile_give;
    ts.stop = &job.stop;
    ts.corner_result.resize(2 * size_t(fill.corners));
    ts.todo.resize(size_t(TILE_ROWS) * size_t(words));
    std::vector<uint64_t> left_out(static_cast<size_t>(words));
    for (int turn; (turn = fill.next_tile.fetch_add(1, std::memory_order_relaxed)) < fill.tiles;) {
        if (job.stop) break;
        const int t = tile_of(turn);
        ts.y0 = t * TILE_ROWS;
        ts.rows = imin(TILE_ROWS, h - ts.y0);
        tile_corners(&ts, t);
        // A block is left out when its four corners stayed inside.
        std::fill(left_out.begin(), left_out.end(), 0);
        for (int b = 0; b * TILE_ROWS < w; b++) {
            const int right = imin(b + 1, fill.corners - 1), c = fill.corners;
            const int* const r = ts.corner_result.data();
            if (!plot_fast_guess_none && (r[b] >= 0 || r[right] >= 0 || r[c + b] >= 0 || r[c + right] >= 0))
                continue;
            for (int x = b * TILE_ROWS; x < imin(w, (b + 1) * TILE_ROWS); x++) set_bit(left_out.data(), x);
        }
        for (int dy = 0; dy < ts.rows; dy++) {
            const int y = ts.y0 + dy;
            const uint64_t* const known = bits_row(fill.known, y);
            for (int i = 0; i < words; i++) {
                const uint64_t on_screen = i == words - 1 ? last_word_mask() : ~uint64_t(0);
                ts.todo[size_t(dy) * size_t(words) + size_t(i)] =
                    on_screen & ~known[i] & (~left_out[size_t(i)] | border_word(y, i));
            }
        }
        ts.corners_pass = false;
        ts.dy = 0;
        ts.word = 0;
        ts.bits = ts.todo[0];
        job.kernel(&ts);
        tile_to_grid(ts.y0, ts.rows);
        // A stopped tile is done too: its bits say what it computed.
        fill.tile_done[size_t(t)].store(1, std::memory_order_release);
    }
}

// ---- This thread: the closure of what is known

// Row y widened by k cells either way.
static void widen(const uint64_t* row, uint64_t* out, int k) {
    const int words = fill.words;
    for (int i = 0; i < words; i++) {
        const uint64_t before = i > 0 ? row[i - 1] : 0, after = i + 1 < words ? row[i + 1] : 0;
        uint64_t d = row[i];
        for (int s = 1; s <= k; s++) d |= row[i] << s | before >> (64 - s) | row[i] >> s | after << (64 - s);
        out[i] = i == words - 1 ? d & last_word_mask() : d;
    }
}

// The closure cells of row y that the spread of rows y - 3 .. y + 3 reaches
// (rows 0 and 6 reach 1 cell either way, rows 1 and 5 reach 2, rows 2 to 4
// reach 3), and the border.
static void reached_row(int y, uint64_t* out) {
    const int words = fill.words;
    for (int i = 0; i < words; i++) out[i] = border_word(y, i);
    for (int d = -3; d <= 3; d++) {
        if (y + d < 0 || y + d >= job.h) continue;
        const uint64_t* const from = bits_row(fill.wide[FILL_REACH[d < 0 ? -d : d] - 1], y + d);
        for (int i = 0; i < words; i++) out[i] |= from[i];
    }
}

static inline uint64_t reverse_bits(uint64_t v) {
    v = __builtin_bswap64(v);
    v = (v >> 4 & 0x0F0F0F0F0F0F0F0Full) | (v & 0x0F0F0F0F0F0F0F0Full) << 4;
    v = (v >> 2 & 0x3333333333333333ull) | (v & 0x3333333333333333ull) << 2;
    return (v >> 1 & 0x5555555555555555ull) | (v & 0x5555555555555555ull) << 1;
}

// The cells of runs (of `runs`) from each seed upward, seeds within runs: a
// seed's carry runs up through the ones of its run and stops above it.
static void fill_up(const uint64_t* runs, const uint64_t* seeds, uint64_t* out, int words) {
    unsigned carry = 0;
    for (int i = 0; i < words; i++) {
        unsigned long long sum;
        const unsigned c1 = __builtin_uaddll_overflow(runs[i], seeds[i], &sum);
        const unsigned c2 = __builtin_uaddll_overflow(sum, carry, &sum);
        carry = c1 | c2;
        out[i] = (runs[i] & ~sum) | seeds[i];
    }
}

// The whole runs of `runs` that hold a seed: upward as above, and downward
// the same way on the reversed row.
static void seeded_runs(const uint64_t* runs, const uint64_t* seeds, uint64_t* out) {
    const int words = fill.words;
    thread_local std::vector<uint64_t> r_runs, r_seeds, r_out;
    r_runs.resize(size_t(words));
    r_seeds.resize(size_t(words));
    r_out.resize(size_t(words));
    fill_up(runs, seeds, out, words);
    for (int i = 0; i < words; i++) {
        r_runs[size_t(words - 1 - i)] = reverse_bits(runs[i]);
        r_seeds[size_t(words - 1 - i)] = reverse_bits(seeds[i]);
    }
    fill_up(r_runs.data(), r_seeds.data(), r_out.data(), words);
    for (int i = 0; i < words; i++) out[i] |= reverse_bits(r_out[size_t(words - 1 - i)]);
}

static void mark_rows(int y) {
    for (int d = -3; d <= 3; d++) {
        const int r = y + d;
        if (r < 0 || r >= job.h) continue;
        fill.to_visit[size_t(r)] = 1;
        if (d != 0 && !fill.pending[size_t(r)]) {
            fill.pending[size_t(r)] = 1;
            fill.pending_count++;
        }
    }
}

// Row y's spread from what reaches it: escaped cells within reach of the
// spread or on the border, and the escaped cells joined to those in the row
// (two escaped cells up to 3 apart reach each other, so runs of escaped
// cells with gaps of one or two are joined).
static void update_row(int y) {
    const int words = fill.words;
    fill.pending[size_t(y)] = 0;
    fill.pending_count--;
    if (!fill.ready[size_t(y)]) return;
    thread_local std::vector<uint64_t> seeds, runs, out;
    seeds.resize(size_t(words));
    runs.resize(size_t(words));
    out.resize(size_t(words));
    const uint64_t* const e = bits_row(fill.escaped, y);
    reached_row(y, seeds.data());
    uint64_t any = 0;
    for (int i = 0; i < words; i++) any |= seeds[size_t(i)] &= e[i];
    if (any == 0) return;
    for (int i = 0; i < words; i++) {
        const uint64_t before = i > 0 ? e[i - 1] : 0, after = i + 1 < words ? e[i + 1] : 0;
        const uint64_t l1 = e[i] << 1 | before >> 63, l2 = e[i] << 2 | before >> 62;   // cell x - 1, x - 2
        const uint64_t r1 = e[i] >> 1 | after << 63, r2 = e[i] >> 2 | after << 62;     // cell x + 1, x + 2
        runs[size_t(i)] = e[i] | (l1 & (r1 | r2)) | (l2 & r1);
    }
    seeded_runs(runs.data(), seeds.data(), out.data());
    uint64_t* const spread = bits_row(fill.spread, y);
    bool changed = false;
    for (int i = 0; i < words; i++) {
        const uint64_t v = out[size_t(i)] & e[i];
        changed |= v != spread[i];
        spread[i] = v;
    }
    if (!changed) return;
    for (int k = 0; k < 3; k++) widen(spread, bits_row(fill.wide[k], y), k + 1);
    mark_rows(y);
}

// Sweeps down and up over the rows to recompute until none is left, or
// until `until`; says whether none is left. (A closure that winds up and down
// the picture takes a sweep per turn.)
static bool closure_settle(Clock::time_point until) {
    int updates = 0;
    auto sweep_row = [&](int y) {
        if (!fill.pending[size_t(y)]) return true;
        update_row(y);
        return ++updates % 64 != 0 || Clock::now() < until;
    };
    while (fill.pending_count > 0) {
        for (int y = 0; y < job.h; y++)
            if (!sweep_row(y)) return false;
        for (int y = job.h - 1; y >= 0; y--)
            if (!sweep_row(y)) return false;
    }
    return true;
}

static void make_ready(int y) {
    fill.ready[size_t(y)] = 1;
    fill.to_visit[size_t(y)] = 1;
    if (!fill.pending[size_t(y)]) {
        fill.pending[size_t(y)] = 1;
        fill.pending_count++;
    }
}


// ---- Left-out cells of the closure

static void list_missing(int y, int i, uint64_t bits);

// The rows whose closure or computed cells changed: their computed closure
// cells not shown yet go to the display (and the queue, in the order shown),
// and their closure cells that nobody computed to the list of missing cells.
static void visit_rows() {
    const int w = job.w, words = fill.words;
    std::vector<uint64_t> reached(static_cast<size_t>(words));
    for (int y = 0; y < job.h; y++) {
        if (!fill.to_visit[size_t(y)] || !fill.ready[size_t(y)]) continue;
        fill.to_visit[size_t(y)] = 0;
        reached_row(y, reached.data());
        const uint64_t* const known = bits_row(fill.known, y);
        uint64_t* const shown = bits_row(fill.shown, y);
        const int* const values = buffers.result + size_t(y) * size_t(w);
        for (int i = 0; i < words; i++) {
            uint64_t fresh = reached[size_t(i)] & known[i] & ~shown[i];
            shown[i] |= fresh;
            // Run by run: the cells of a run are next to each other on the display.
            while (fresh) {
                const int start = __builtin_ctzll(fresh);
                const uint64_t from_start = fresh >> start;
                const int len = ~from_start ? __builtin_ctzll(~from_start) : 64;
                uint32_t colours[64];
                for (int k = 0; k < len; k++) {
                    const int x = (i << 6) + start + k;
                    colours[k] = uint32_t(iclamp0(values[x]));
                    plot_grid.queue_x[plot_grid.queue_len] = x;
                    plot_grid.queue_y[plot_grid.queue_len++] = y;
                }
                pixel_ops.put_display_span((i << 6) + start, y, colours, len);
                fresh &= len == 64 ? 0 : ~(((uint64_t(1) << len) - 1) << start);
            }
            list_missing(y, i, reached[size_t(i)]);
        }
    }
}

// Computes the values of fill.missing[a .. b), at most a chunk.
static void compute_keys(int a, int b) {
    const int* const keys = fill.missing.data();
    double xs[MISSING_CHUNK], ys[MISSING_CHUNK];
    int out[MISSING_CHUNK];
    const int m = b - a;
    for (int k = 0; k < m; k++) plane(keys[a + k] % job.w, keys[a + k] / job.w, &xs[k], &ys[k]);
    // A stop leaves cells unvisited: they are not taken as computed.
    plot_kernel_batch(job.kernel, xs, ys, m, out, &job.stop);
    for (int k = 0; k < m; k++) buffers.result[size_t(keys[a + k])] = out[k];
}

// Only the values: their bits wait for this thread, as neighbouring cells of
// one word may go to different workers.
static void missing_worker(int) {
    const int n = int(fill.missing.size());
    for (int a; (a = fill.next_missing.fetch_add(MISSING_CHUNK, std::memory_order_relaxed)) < n;) {
        if (job.stop) break;
        compute_keys(a, imin(n, a + MISSING_CHUNK));
    }
}

// Lists the cells `bits` of word i of row y that are neither known nor
// listed yet. Their values read as unvisited until they are computed (no
// formula result is negative but -1 and -2).
static void list_missing(int y, int i, uint64_t bits) {
    uint64_t* const listed = bits_row(fill.listed, y);
    bits &= ~bits_row(fill.known, y)[i] & ~listed[i];
    listed[i] |= bits;
    for (; bits; bits &= bits - 1) {
        const int key = y * job.w + (i << 6) + __builtin_ctzll(bits);
        buffers.result[size_t(key)] = CODE_UNVISITED;
        fill.missing.push_back(key);
    }
}

// The computed cells among fill.missing[a .. b) become known. An escaped one
// is in the closure, and so is its reach: the cells of it that nobody
// computed join the list at once (in rows whose tiles are done), so a chain
// of them takes one round, not one each.
static void take_missing(int a, int b) {
    for (int k = a; k < b; k++) {
        const int key = fill.missing[size_t(k)], x = key % job.w, y = key / job.w;
        const int result = buffers.result[size_t(key)];
        if (result == CODE_UNVISITED) continue;   // a stop came first
        set_bit(bits_row(fill.known, y), x);
        plot_grid.cells[x][y] = result;
        make_ready(y);
        if (result < 0) continue;
        set_bit(bits_row(fill.escaped, y), x);
        for (int dy = -3; dy <= 3; dy++) {
            const int r = y + dy, reach = FILL_REACH[dy < 0 ? -dy : dy];
            if (r < 0 || r >= job.h || !fill.ready[size_t(r)]) continue;
            const int x0 = imax(0, x - reach), x1 = imin(job.w - 1, x + reach);
            for (int i = x0 >> 6; i <= x1 >> 6; i++) {
                const int lo = imax(x0, i << 6) & 63, hi = imin(x1, (i << 6) + 63) & 63;
                list_missing(r, i, (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo));
            }
        }
    }
}

// While the tiles are computed, this thread spends part of each millisecond
// on the closure and on the left-out cells it finds. It computes them itself
// only while a chunk of them costs little even if every point runs to the
// limit; the rest wait for the workers, after the tiles.
static const auto DRAIN_SLICE = std::chrono::microseconds(500);
static const int64_t DRAIN_CHUNK_ITERATIONS = 1 << 20;   // about a millisecond

static void missing_here(Clock::time_point until) {
    const int n = int(fill.missing.size());
    while (fill.missing_at < n && Clock::now() < until) {
        const int a = fill.missing_at, b = imin(n, a + MISSING_CHUNK);
        compute_keys(a, b);
        take_missing(a, b);
        fill.missing_at = b;
    }
}

// While the tiles are computed: what is done joins the closure, and this
// thread computes the left-out cells it finds in the closure meanwhile.
static void fill_drain() {
    for (int t = 0; t < fill.tiles; t++) {
        if (fill.tile_seen[size_t(t)] || !fill.tile_done[size_t(t)].load(std::memory_order_acquire)) continue;
        fill.tile_seen[size_t(t)] = 1;
        for (int y = t * TILE_ROWS; y < imin(job.h, (t + 1) * TILE_ROWS); y++) make_ready(y);
    }
    const Clock::time_point until = Clock::now() + DRAIN_SLICE;
    closure_settle(until);
    visit_rows();
    if (int64_t(view_params.maxit) * MISSING_CHUNK <= DRAIN_CHUNK_ITERATIONS &&
        fill.missing_at < int(fill.missing.size())) {
        missing_here(until);
        closure_settle(until);
        visit_rows();
    }
}

// After the tiles: until the closure holds no unknown cell.
static uint8_t fill_missing(uint8_t abort) {
    while (abort == 0) {
        if (!closure_settle(Clock::now() + PUMP_INTERVAL)) {
            abort = plot_should_stop(abort);
            continue;
        }
        visit_rows();
        if (fill.missing_at == int(fill.missing.size())) break;
        const int end = int(fill.missing.size());
        fill.next_missing = fill.missing_at;
        abort = run_workers(abort, missing_worker, [] {});
        take_missing(fill.missing_at, end);   // may list more
        fill.missing_at = end;
    }
    return abort;
}

// ---- The grid and the queue

// Once the closure is settled: computed cells outside it go back to
// unvisited, and its uncomputed cells (after a stop) read as queued and join
// the queue. Rows of tiles a stop left untaken get their grid cells here.
static void finish_grid() {
    const int w = job.w, words = fill.words;
    for (int t = 0; t < fill.tiles; t++) {
        if (fill.tile_done[size_t(t)].load(std::memory_order_relaxed)) continue;
        for (int x = 0; x < w; x++)
            for (int y = t * TILE_ROWS; y < imin(job.h, (t + 1) * TILE_ROWS); y++)
                plot_grid.cells[x][y] = CODE_UNVISITED;
    }
    std::vector<uint64_t> reached(static_cast<size_t>(words));
    uint64_t computed = 0;
    for (int y = 0; y < job.h; y++) {
        reached_row(y, reached.data());
        const uint64_t* const known = bits_row(fill.known, y);
        for (int i = 0; i < words; i++) {
            computed += uint64_t(__builtin_popcountll(reached[size_t(i)] & known[i]));
            for (uint64_t m = known[i] & ~reached[size_t(i)]; m; m &= m - 1)
                plot_grid.cells[(i << 6) + __builtin_ctzll(m)][y] = CODE_UNVISITED;
            for (uint64_t m = reached[size_t(i)] & ~known[i]; m; m &= m - 1) {
                const int x = (i << 6) + __builtin_ctzll(m);
                plot_grid.cells[x][y] = CODE_QUEUED;
                plot_grid.queue_x[plot_grid.queue_len] = x;
                plot_grid.queue_y[plot_grid.queue_len++] = y;
            }
        }
    }
    job.calls += computed;
}

static void fill_release() {
    fill.known = {};
    fill.escaped = {};
    fill.spread = {};
    for (auto& wide : fill.wide) wide = {};
    fill.shown = {};
    fill.listed = {};
    fill.missing = {};
    fill.tile_done.reset();
    fill.corner_state.reset();
    fill.corner_values = {};
}

static uint8_t fast_border_fill(uint8_t abort) {
    const int w = plot_grid.w, h = plot_grid.h;
    ensure_buffers(w, h);
    fill.words = (w + 63) / 64;
    fill.tiles = (h + TILE_ROWS - 1) / TILE_ROWS;
    fill.corners = (w - 1 + TILE_ROWS - 1) / TILE_ROWS + 1;
    const size_t bits = size_t(h) * size_t(fill.words);
    for (auto* v : {&fill.known, &fill.escaped, &fill.spread, &fill.wide[0], &fill.wide[1], &fill.wide[2], &fill.shown,
                    &fill.listed})
        v->assign(bits, 0);
    fill.ready.assign(size_t(h), 0);
    fill.pending.assign(size_t(h), 0);
    fill.to_visit.assign(size_t(h), 0);
    fill.pending_count = 0;
    fill.missing.clear();
    fill.missing_at = 0;
    fill.tile_seen.assign(size_t(fill.tiles), 0);
    fill.tile_done.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(fill.tiles)]);
    fill.corner_state.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(fill.tiles) + 1]);
    if (!fill.tile_done || !fill.corner_state) out_of_memory("for", w, h);
    for (int t = 0; t < fill.tiles; t++) fill.tile_done[size_t(t)].store(0, std::memory_order_relaxed);
    for (int slot = 0; slot <= fill.tiles; slot++) fill.corner_state[size_t(slot)].store(CORNERS_NONE, std::memory_order_relaxed);
    fill.corner_values.resize((size_t(fill.tiles) + 1) * size_t(fill.corners));
    fill.next_tile = 0;
    plot_grid.queue_len = 0;
    input_state.typed_text[0] = 0;

    // The screen is cleared while the first tiles are computed: only this
    // thread touches it.
    abort = run_workers(abort, tile_worker, fill_drain, [] {
        clear_screen_buffers(0);
        lock_display();
    });
    // Rows of tiles a stop left untaken hold nothing known.
    for (int y = 0; y < h; y++)
        if (!fill.ready[size_t(y)]) make_ready(y);
    abort = fill_missing(abort);
    // After a stop the closure of what is known still decides the grid.
    closure_settle(Clock::time_point::max());
    visit_rows();
    finish_grid();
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
        plot_kernel_batch(job.kernel, xs.data(), ys.data(), n, out.data(), &job.stop);
        // A row a stop cut short keeps its old cells: every cell of the grid
        // stays as the display shows it.
        if (std::find(out.begin(), out.begin() + n, CODE_UNVISITED) != out.begin() + n) break;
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
    // After a stop, rows finished below one that was not are shown too.
    for (int y = scan.shown; y < h; y++)
        if (done[y].load(std::memory_order_acquire))
            for (int x = 0; x < job.w; x++)
                pixel_ops.put_display_pixel(x, y, uint32_t(iclamp0(plot_grid.cells[x][y])));
    unlock_display();
    delete[] done;
    scan.row_done = nullptr;
    return abort;
}

// ---- Adaptive supersampling -----------------------------------------------------------

// Each pass first lists the pixels the edge test selects on the copy as it
// stands (its candidates); the workers compute their eight extra samples, and
// those of the pixels that will likely be selected once a candidate beside
// them has changed. Then the workers repeat the plain pass in scan order, in
// column bands: a pixel selected there uses the samples computed ahead, or
// computes them on the spot.
namespace {
struct Guesses {                       // a worker's likely pixels
    std::vector<int> keys;             // scan keys (y * w + x)
    std::vector<int> sums;             // three per key
};
}   // namespace

static struct {
    float  offsets[SUPERSAMPLE_N + 1];
    double shift[SUPERSAMPLE_N + 1];   // offset * width / w, in plane units
    int    n_offsets = 0;
    const int* candidates = nullptr;   // scan keys (y * w + x), in order; marked 4 in `done`
    int    n_candidates = 0;
    int*   sums = nullptr;             // per candidate: R, G, B sums of its eight samples
    std::atomic<int> next{0};
    std::vector<uint8_t> got;          // per candidate: samples summed, for its worker
    std::vector<Guesses> guesses;      // per worker
} smooth;

static inline int clamp0(int v) { return v < 0 ? 0 : v; }

static inline bool strong_edge(int c, int right, int down, int left, int up) {
    if ((((right ^ c) | (down ^ c) | (left ^ c) | (up ^ c)) & SMOOTH_MASK) == 0) return false;
    const int d = imax(imax(colour_diff(c, right), colour_diff(c, down)),
                       imax(colour_diff(c, left), colour_diff(c, up)));
    return d >= SMOOTH_DIFF_MIN;
}

// The plain pass's edge test for pixel (x, y) on the copy; a queued cell
// (never computed) is never selected.
static inline bool selects(const int* copy, int x, int y, int w, int h) {
    const int* col = copy + size_t(x) * size_t(h);
    if (col[y] == CODE_QUEUED) return false;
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
    if (copy[size_t(x) * size_t(h) + size_t(y)] == CODE_QUEUED) return false;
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
// which adds them up into the candidate's sums. Once it has them all, it also
// guesses which of the candidate's right and lower neighbours (not candidates
// themselves) the test would select once the candidate has its new colour,
// and streams their samples too, ahead of the next candidates. Two candidates
// may guess the same pixel; the merge keeps one.
namespace {
struct SampleStream : FormulaStream {
    Guesses* guesses = nullptr;          // this worker's
    size_t guess_at = 0;                 // guesses before this are handed out
    int next = 0, end = 0;               // candidates taken, not yet started
    int at = -1, j = SAMPLES;            // the pixel being handed out (guesses after the
                                         // candidates), and its next sample
    double xs[SAMPLES], ys[SAMPLES];
};
}   // namespace

static int sample_take(FormulaStream* s, double* xs, double* ys, int* tags, int max) {
    SampleStream* ss = static_cast<SampleStream*>(s);
    const int w = job.w, nc = smooth.n_candidates;
    int n = 0;
    while (n < max) {
        if (ss->j == SAMPLES) {
            if (job.stop) break;   // the rest of the chunk too: its sums go unused
            int key;
            if (ss->guess_at < ss->guesses->keys.size()) {
                ss->at = nc + int(ss->guess_at);
                key = ss->guesses->keys[ss->guess_at++];
            } else {
                if (ss->next == ss->end) {
                    const int a = smooth.next.fetch_add(SAMPLE_CHUNK, std::memory_order_relaxed);
                    if (a >= nc) break;
                    ss->next = a;
                    ss->end = imin(a + SAMPLE_CHUNK, nc);
                }
                ss->at = ss->next++;
                key = smooth.candidates[ss->at];
            }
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

// Candidate k has all its samples: the guesses it gives join the worker's list.
static void guess_likely(int k, Guesses* g) {
    const int w = job.w, h = job.h;
    const int* const copy = buffers.copy;
    const uint8_t* const done = buffers.done;
    const int key = smooth.candidates[k], x = key % w, y = key / w;
    const size_t at = size_t(x) * size_t(h) + size_t(y);
    const int colour = smoothed(copy[at], smooth.sums + 3 * size_t(k));
    const int nx[2] = {x + 1, x}, ny[2] = {y, y + 1};
    for (int j = 0; j < 2; j++) {
        if (nx[j] >= w || ny[j] >= h) continue;
        if (done[size_t(nx[j]) * size_t(h) + size_t(ny[j])] != 0) continue;   // done, or a candidate
        // A tag is the pixel's place times eight: the guesses follow the candidates.
        if ((int64_t(smooth.n_candidates) + int64_t(g->keys.size()) + 1) * SAMPLES > INT_MAX) return;
        if (!selects_if(copy, nx[j], ny[j], w, h, at, colour)) continue;
        g->keys.push_back(ny[j] * w + nx[j]);
        g->sums.insert(g->sums.end(), 3, 0);
    }
}

static void sample_give(FormulaStream* s, const int* tags, const int* results, int n) {
    SampleStream* ss = static_cast<SampleStream*>(s);
    const int nc = smooth.n_candidates;
    for (int i = 0; i < n; i++) {
        const int v = iclamp0(results[i]), k = tags[i] / SAMPLES;
        int* const sums = k < nc ? smooth.sums + 3 * size_t(k) : ss->guesses->sums.data() + 3 * size_t(k - nc);
        sums[0] += (v >> 16) & 255;
        sums[1] += (v >> 8) & 255;
        sums[2] += v & 255;
        if (k < nc && ++smooth.got[size_t(k)] == SAMPLES) guess_likely(k, ss->guesses);
    }
}

static void sample_worker(int worker) {
    SampleStream ss;
    ss.take = sample_take;
    ss.give = sample_give;
    ss.stop = &job.stop;
    ss.guesses = &smooth.guesses[size_t(worker)];
    // The last guesses may come once the kernel holds no point any more.
    do job.kernel(&ss);
    while (!job.stop && ss.guess_at < ss.guesses->keys.size());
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
    Ints4 raw;
    std::memcpy(&raw, col + y, sizeof raw);
    const Ints4 c = cells4(col + y);
    const Bytes16 gap = distance(c, cells4(col + y - 1)) | distance(c, cells4(col + y + 1)) |
                        distance(c, cells4(left + y)) | distance(c, cells4(right + y));
    return Ints4(gap) & SMOOTH_MASK & (raw != CODE_QUEUED);
}
static_assert(SMOOTH_DIFF_MIN == 64 && SMOOTH_MASK == 0xC0C0C0, "the column test relies on these");

// The copy starts as the grid: each chunk makes its columns of it (and clears
// their done bytes) while it tests them on the grid itself.
static void select_worker(int) {
    const int w = job.w, h = job.h;
    const int* const grid = plot_grid.cell_store;
    for (int c; (c = select_scan.next.fetch_add(1, std::memory_order_relaxed)) < select_scan.chunks;) {
        if (job.stop) break;
        const int x0 = c * SELECT_COLUMNS, x1 = imin(w, x0 + SELECT_COLUMNS);
        const size_t from = size_t(x0) * size_t(h), cells = size_t(x1 - x0) * size_t(h);
        std::memcpy(buffers.copy + from, grid + from, cells * sizeof(int));
        std::memset(buffers.done + from, 0, cells);
        int* const keys = chunk_keys(c);
        int* const count = select_scan.count.data() + size_t(c) * size_t(h);
        int n = 0;
        auto keep = [&](int x, int y) {
            keys[n++] = y * w + x;
            count[y]++;
        };
        for (int x = x0; x < x1; x++) {
            const int* const col = grid + size_t(x) * size_t(h);
            const int* const left = x > 0 ? col - h : col;
            const int* const right = x + 1 < w ? col + h : col;
            if (selects(grid, x, 0, w, h)) keep(x, 0);
            int y = 1;
            for (; y + 4 < h; y += 4) {
                const Ints4 hit = selects4(col, left, right, y);
                if ((hit[0] | hit[1] | hit[2] | hit[3]) == 0) continue;
                for (int k = 0; k < 4; k++)
                    if (hit[k]) keep(x, y + k);
            }
            for (; y < h; y++)
                if (selects(grid, x, y, w, h)) keep(x, y);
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

// Column and row of scan keys (y * w + x) that come in rising order, without
// dividing.
namespace {
struct KeyRows {
    int w, y = 0, row = 0;   // row: y * w
    explicit KeyRows(int width) : w(width) {}
    int x_of(int key) {
        while (key >= row + w) {
            row += w;
            y++;
        }
        return key - row;
    }
};
}   // namespace

// The samples of the pass's candidates, and of its likely pixels: these join
// the list after the candidates, in scan order, with their sums after the
// candidates' sums. Returns how many likely pixels there are in *nl.
static uint8_t sample_pass(uint8_t abort, int nc, int* nl) {
    *nl = 0;
    if (nc == 0 || abort) return abort;
    const int w = job.w, h = job.h;
    int* const candidates = buffers.candidates;
    int* const sums = buffers.sums;
    uint8_t* const done = buffers.done;
    // The guesses leave out candidates: they are marked meanwhile.
    auto mark = [&](uint8_t value) {
        KeyRows rows(w);
        for (int k = 0; k < nc; k++) done[size_t(rows.x_of(candidates[k])) * size_t(h) + size_t(rows.y)] = value;
    };
    mark(4);
    smooth.candidates = candidates;
    smooth.sums = sums;
    smooth.n_candidates = nc;
    smooth.next = 0;
    std::memset(sums, 0, size_t(nc) * 3 * sizeof(int));
    smooth.got.assign(size_t(nc), 0);
    smooth.guesses.resize(size_t(job.workers));
    for (Guesses& g : smooth.guesses) {
        g.keys.clear();
        g.sums.clear();
    }
    abort = run_workers(abort, sample_worker, [] {});
    mark(0);
    if (abort) return abort;

    struct Guess { int key, worker, index; };
    std::vector<Guess> all;
    for (int j = 0; j < job.workers; j++)
        for (size_t i = 0; i < smooth.guesses[size_t(j)].keys.size(); i++)
            all.push_back({smooth.guesses[size_t(j)].keys[i], j, int(i)});
    std::sort(all.begin(), all.end(), [](const Guess& a, const Guess& b) { return a.key < b.key; });
    int n = 0;
    for (size_t i = 0; i < all.size(); i++) {
        if (i > 0 && all[i].key == all[i - 1].key) continue;
        candidates[nc + n] = all[i].key;
        std::memcpy(sums + 3 * (size_t(nc) + size_t(n)),
                    smooth.guesses[size_t(all[i].worker)].sums.data() + 3 * size_t(all[i].index), 3 * sizeof(int));
        n++;
    }
    *nl = n;
    return abort;
}

// ---- The walk in scan order, in column bands

// A pass decides pixel after pixel in scan order, and a decision reads the
// left and upper neighbours as the pass has left them, the right and lower
// ones as they were. So the columns split into bands, one per worker, each
// walking its rows in order: a band decides row y once the band to its left
// has finished row y (its first pixel's left neighbour is then final, and the
// band to its right has not started row y, so its last pixel's right
// neighbour is still as it was). Besides its share of the pass's pixels, a
// band visits its first column in every row: the band to its left may have
// changed the pixel beside it. Testing a pixel the plain pass would also test
// changes nothing it would not.
namespace {
struct WalkBand {
    int x0 = 0, x1 = 0;                 // its columns
    int first = 0, end = 0;             // its candidates: walk.items[first .. end), global indices
    int likely_first = 0, likely_end = 0;
    uint32_t* changed = nullptr;        // the pixels it changed: x << 16 | y
    int changed_shown = 0;              // this thread's: shown up to here
    std::vector<int> next;              // next pass's candidates it found, scan keys
    alignas(64) std::atomic<int> rows_done{0};
    std::atomic<int> changed_count{0};
};
}   // namespace

static struct {
    int bands = 0, room = 0;                // bands of this pass; of the array
    std::unique_ptr<WalkBand[]> band;
    std::vector<int> items, likely_items;   // per band, in scan order: indices into the candidates, the likely list
    const int* candidates = nullptr;
    const int* likely = nullptr;
    int nc = 0, nl = 0;
    std::atomic<int> finished{0};           // bands done with the pass
} walk;

static const int WALK_BANDS_MIN = 2048;   // pixels a later pass walks, at least, for more than one band

// Splits the columns so that each band has about as many candidates.
static void walk_bands(int nc, int nl, bool first) {
    const int w = job.w, h = job.h;
    // A short later pass goes faster in one band than handed from band to
    // band row by row.
    const int bands = !first && nc + nl < WALK_BANDS_MIN ? 1 : imax(1, imin(job.workers, w));
    if (walk.room < bands) {
        walk.band.reset(new WalkBand[size_t(bands)]);
        walk.room = bands;
    }
    walk.bands = bands;
    std::vector<int> per_column(static_cast<size_t>(w), 0);
    KeyRows rows(w);
    for (int k = 0; k < nc; k++) per_column[size_t(rows.x_of(walk.candidates[k]))]++;
    int x = 0, seen = 0;
    for (int b = 0; b < bands; b++) {
        WalkBand& band = walk.band[size_t(b)];
        band.x0 = x;
        // At least a column each, and the last band takes the rest.
        if (b == bands - 1) {
            x = w;
        } else {
            const int64_t want = int64_t(nc) * (b + 1) / bands;
            const int last = w - (bands - 1 - b);   // leaves a column for each band after it
            do seen += per_column[size_t(x++)];
            while (x < last && seen < want);
        }
        band.x1 = x;
        band.rows_done.store(0, std::memory_order_relaxed);
        band.changed_count.store(0, std::memory_order_relaxed);
        band.changed_shown = 0;
        band.next.clear();
        band.changed = buffers.changed + size_t(band.x0) * size_t(h);   // room for all its pixels
    }
    std::vector<int> band_of(static_cast<size_t>(w));
    for (int b = 0; b < bands; b++)
        for (int c = walk.band[size_t(b)].x0; c < walk.band[size_t(b)].x1; c++) band_of[size_t(c)] = b;
    // Each list in scan order, band after band.
    std::vector<int> key_band;
    auto split = [&](const int* keys, int n, std::vector<int>& items, int WalkBand::*from, int WalkBand::*to) {
        std::vector<int> count(size_t(bands) + 1, 0);
        KeyRows rows(w);
        key_band.resize(size_t(n));
        for (int k = 0; k < n; k++) count[size_t(key_band[size_t(k)] = band_of[size_t(rows.x_of(keys[k]))]) + 1]++;
        for (int b = 0; b < bands; b++) count[size_t(b) + 1] += count[size_t(b)];
        items.resize(size_t(n));
        for (int b = 0; b < bands; b++) {
            walk.band[size_t(b)].*from = count[size_t(b)];
            walk.band[size_t(b)].*to = count[size_t(b) + 1];
        }
        for (int k = 0; k < n; k++) items[size_t(count[size_t(key_band[size_t(k)])]++)] = k;
    };
    split(walk.candidates, nc, walk.items, &WalkBand::first, &WalkBand::end);
    split(walk.likely, nl, walk.likely_items, &WalkBand::likely_first, &WalkBand::likely_end);
}

static const int SPIN_LIMIT = 2000;     // pauses before sleeping

static inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// Waits until `count` reaches `want`: a short spin, then asleep until the
// thread that raises it wakes this one (a worker whose partner lost its core
// to another thread gives its own core up too).
static void wait_until_at_least(const std::atomic<int>& count, int want) {
    for (int spin = 0; spin < SPIN_LIMIT; spin++) {
        if (count.load(std::memory_order_acquire) >= want) return;
        cpu_relax();
    }
    for (int seen; (seen = count.load(std::memory_order_acquire)) < want;) count.wait(seen, std::memory_order_acquire);
}

static void walk_worker(int b) {
    if (b >= walk.bands) return;
    const int w = job.w, h = job.h;
    WalkBand& band = walk.band[size_t(b)];
    int* const copy = buffers.copy;
    uint8_t* const done = buffers.done;
    const int* const sums = buffers.sums;
    std::vector<int> below;   // keys of lower neighbours to visit, rising
    size_t bi = 0;
    int ci = band.first, li = band.likely_first, changed = 0;
    bool stopped = false;
    for (int y = 0; y < h && !stopped; y++) {
        if (job.stop) break;
        if (b > 0) wait_until_at_least(walk.band[size_t(b) - 1].rows_done, y + 1);
        const int row = y * w, row_end = row + band.x1;
        int right = b > 0 ? row + band.x0 : -1;   // the band's first pixel
        for (;;) {
            int key = right >= 0 ? right : INT_MAX;
            const int cand = ci < band.end ? walk.candidates[walk.items[size_t(ci)]] : INT_MAX;
            key = imin(key, cand);
            if (bi < below.size()) key = imin(key, below[bi]);
            if (key >= row_end) break;
            int candidate = -1;
            if (cand == key) candidate = walk.items[size_t(ci++)];
            if (bi < below.size() && below[bi] == key) bi++;
            if (right == key) right = -1;
            const int x = key - row;
            const size_t at = size_t(x) * size_t(h) + size_t(y);
            if (done[at] || !selects(copy, x, y, w, h)) continue;
            int spot[3];
            const int* s = candidate >= 0 ? sums + 3 * size_t(candidate) : spot;
            if (candidate < 0) {
                while (li < band.likely_end && walk.likely[walk.likely_items[size_t(li)]] < key) li++;
                if (li < band.likely_end && walk.likely[walk.likely_items[size_t(li)]] == key)
                    s = sums + 3 * (size_t(walk.nc) + size_t(walk.likely_items[size_t(li)]));
            }
            if (s == spot) {
                // A stop takes effect here too, not only at the row's end: a
                // stopped pass is thrown away.
                if (job.stop) {
                    stopped = true;
                    break;
                }
                double xs[SAMPLES], ys[SAMPLES];
                int out[SAMPLES];
                sample_points(x, y, xs, ys);
                plot_kernel_batch(job.kernel, xs, ys, SAMPLES, out, &job.stop);
                if (std::find(out, out + SAMPLES, CODE_UNVISITED) != out + SAMPLES) {
                    stopped = true;
                    break;
                }
                sum_samples(out, spot);
            }
            copy[at] = smoothed(copy[at], s);
            done[at] = 1;
            band.changed[changed++] = uint32_t(x) << 16 | uint32_t(y);
            if (x + 1 < band.x1) right = key + 1;
            if (y + 1 < h) below.push_back(key + w);
            if (s == spot) band.changed_count.store(changed, std::memory_order_release);   // shown at once
        }
        band.changed_count.store(changed, std::memory_order_release);
        band.rows_done.store(y + 1, std::memory_order_release);
        band.rows_done.notify_all();
    }
    // After a stop the bands to the right need not wait for rows never walked.
    band.rows_done.store(h, std::memory_order_release);
    band.rows_done.notify_all();

    // The next pass's candidates among the undone left and upper neighbours
    // of the pixels this band changed, once every band is done with the pass
    // (a neighbour's test reads the pixels around it). Two changed pixels may
    // share a neighbour; the merge keeps one. The lists still fit in the
    // candidates' room: each changed pixel adds at most two undone pixels, and
    // the changed and the undone pixels are different ones.
    walk.finished.fetch_add(1, std::memory_order_acq_rel);
    walk.finished.notify_all();
    band.next.clear();
    wait_until_at_least(walk.finished, walk.bands);
    if (job.stop) return;
    for (int k = 0; k < changed; k++) {
        const int x = int(band.changed[k] >> 16), y = int(band.changed[k] & 0xFFFF);
        const int nx[2] = {x - 1, x}, ny[2] = {y, y - 1};
        for (int j = 0; j < 2; j++) {
            if (nx[j] < 0 || ny[j] < 0 || done[size_t(nx[j]) * size_t(h) + size_t(ny[j])]) continue;
            if (selects(copy, nx[j], ny[j], w, h)) band.next.push_back(ny[j] * w + nx[j]);
        }
    }
}

// Shows what the bands changed so far.
static void walk_drain() {
    for (int b = 0; b < walk.bands; b++) {
        WalkBand& band = walk.band[size_t(b)];
        const int to = band.changed_count.load(std::memory_order_acquire);
        for (; band.changed_shown < to; band.changed_shown++) {
            const uint32_t p = band.changed[band.changed_shown];
            const int x = int(p >> 16), y = int(p & 0xFFFF);
            pixel_ops.put_display_pixel(x, y, uint32_t(buffers.copy[size_t(x) * size_t(job.h) + size_t(y)]));
        }
    }
}

// One pass over the candidates (samples summed ahead) and the likely pixels
// after them; `first` for the first pass. Then the next pass's candidates
// replace them, in scan order: *nc says how many. Adds the number of pixels
// it changed to *changed.
static uint8_t walk_pass(uint8_t abort, int* nc, int nl, bool first, uint64_t* changed) {
    int* const keys = buffers.candidates;
    walk.candidates = keys;
    walk.nc = *nc;
    walk.likely = keys + *nc;
    walk.nl = nl;
    walk_bands(*nc, nl, first);
    walk.finished = 0;
    abort = run_workers(abort, walk_worker, walk_drain);
    int n = 0;
    for (int b = 0; b < walk.bands; b++) {
        const WalkBand& band = walk.band[size_t(b)];
        *changed += uint64_t(band.changed_count.load(std::memory_order_relaxed));
        std::copy(band.next.begin(), band.next.end(), keys + n);
        n += int(band.next.size());
    }
    std::sort(keys, keys + n);
    *nc = int(std::unique(keys, keys + n) - keys);
    return abort;
}

static uint8_t fast_smooth(uint8_t abort) {
    ensure_buffers(job.w, job.h);   // the grid's size: plot_run made them agree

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
    uint64_t supersampled = 0;
    bool first = true;
    while (nc > 0 && abort == 0) {
        int nl = 0;
        abort = sample_pass(abort, nc, &nl);
        if (abort) break;
        abort = walk_pass(abort, &nc, nl, first, &supersampled);
        first = false;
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

// Joins the workers when the program ends. Defined after every record the
// workers use, so that it goes first; an exit in the middle of a run (a fatal
// error from the pump) stops the run before the join.
static struct PoolEnd {
    ~PoolEnd() {
        job.stop = true;
        pool_stop();
    }
} pool_end;
