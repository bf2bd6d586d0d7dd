// plot/fill.cpp: the fast driver's border fill. The workers compute tiles of
// likely cells ahead, and the left-out cells of the closure as they are found;
// this thread works out the closure of the border with row bitmaps and shows
// it as it grows.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "display/display.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "raster/raster.h"
#include "util/util.h"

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
// cells) for the workers, who take them before any further tile, and takes
// their values into the closure as they come, all in one run, until the
// closure holds no unknown cell. Computed cells outside the closure stay
// unvisited, as in the plain fill.
//
// Per row distance dy (0..3): the cells x-r .. x+r within reach of an escaped
// cell x in the row dy above or below (dx*dx + dy*dy <= 10).
static constexpr int FILL_REACH[4] = {3, 3, 2, 1};
static const int TILE_ROWS = 8;      // rows of a tile, and the side of a left-out block
static const int MISSING_CHUNK = 32;  // left-out cells a worker takes at once
static const int MISSING_BLOCK = 1 << 14;   // keys per block of the list of left-out cells
static const int FILL_SPIN = 2000;    // looks for work before a worker sleeps
static const auto FILL_AWAKE = std::chrono::milliseconds(2);   // a worker's longest wait awake at the fill's end
static const int FINISH_ROWS = 16;    // rows a worker brings to the closure at once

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
    std::vector<float> corner_counts;       // and their counts
    // This thread's alone: the closure so far.
    std::vector<uint8_t> ready;             // per row: its tile is done
    std::vector<uint64_t> spread;           // escaped cells in the closure
    std::vector<uint64_t> wide[3];          // spread widened by 1, 2 and 3 cells
    std::vector<uint64_t> shown;            // closure cells on the display
    std::vector<uint64_t> listed;           // left-out closure cells listed to compute
    std::vector<uint8_t> pending, to_visit; // per row: recompute its spread; visit it
    int pending_count = 0;
    std::vector<uint8_t> tile_seen;
    int tiles_seen = 0;
    // Left-out cells of the closure to compute: their keys (y * w + x), in
    // blocks that never move while the workers read them (room for every
    // cell). This thread lists them and hands them out by raising `published`;
    // a worker stores a cell's value (never CODE_UNVISITED) once it has it.
    std::vector<std::unique_ptr<int[]>> missing_blocks;
    int missing_count = 0;                  // listed
    int missing_taken = 0;                  // computed and taken into the closure, in list order
    // What the workers look at while they wait, on lines of its own: this
    // thread writes the counts above for every cell it lists or takes.
    alignas(64) std::atomic<int> published{0};
    std::atomic<int> next_missing{0};       // handed out to a worker
    // The workers wait for more left-out cells or for the fill to close.
    std::atomic<uint32_t> epoch{0};
    std::atomic<int> sleepers{0};
    std::atomic<bool> closed{false};
    // Once it closes, the workers bring the grid to the closure, rows by
    // chunks: where they have been, and the computed closure cells they found.
    std::atomic<int> finish_next{0}, finish_done{0};
    std::atomic<uint64_t> finish_computed{0};
} fill_job;

static inline int& missing_key(int i) { return fill_job.missing_blocks[size_t(i / MISSING_BLOCK)][i % MISSING_BLOCK]; }

// A left-out cell's value, written by a worker while this thread looks.
static inline std::atomic_ref<int> missing_value(int key) { return std::atomic_ref<int>(fast_buffers.result[size_t(key)]); }

static inline uint64_t* bits_row(std::vector<uint64_t>& bits, int y) {
    return bits.data() + size_t(y) * size_t(fill_job.words);
}

// The cells of the last word that lie on the screen.
static inline uint64_t last_word_mask() {
    return fast_job.w % 64 == 0 ? ~uint64_t(0) : (uint64_t(1) << (fast_job.w % 64)) - 1;
}

static inline void set_bit(uint64_t* row, int x) { row[x >> 6] |= uint64_t(1) << (x & 63); }

static inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
}

// The border cells of row y.
static inline uint64_t border_word(int y, int i) {
    if (y == 0 || y == fast_job.h - 1) return i == fill_job.words - 1 ? last_word_mask() : ~uint64_t(0);
    uint64_t b = 0;
    if (i == 0) b |= 1;
    if (i == (fast_job.w - 1) >> 6) b |= uint64_t(1) << ((fast_job.w - 1) & 63);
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
    std::vector<float> corner_count;
    int slot[2] = {0, 0};
    int computing[2] = {0, 0}, n_computing = 0;
    int corner_at = 0;
    // Cell pass: the cells still to compute, by row; where taking stands.
    std::vector<uint64_t> todo;
    int dy = 0, word = 0;
    uint64_t bits = 0;
};
}   // namespace

static inline int corner_x(int b) { return imin(b * TILE_ROWS, fast_job.w - 1); }
static inline int corner_row(int slot) { return imin(slot * TILE_ROWS, fast_job.h - 1); }

// A cell of the tile computed: its value and count, and its bits for this thread.
static inline void tile_store(int x, int y, int result, float count) {
    fast_buffers.result[size_t(y) * size_t(fast_job.w) + size_t(x)] = result;
    plot_grid.counts[size_t(x) * size_t(fast_job.h) + size_t(y)] = count;
    set_bit(bits_row(fill_job.known, y), x);
    if (result >= 0) set_bit(bits_row(fill_job.escaped, y), x);
}

static int tile_take(FormulaStream* s, double* xs, double* ys, int* tags, int max) {
    TileStream* ts = static_cast<TileStream*>(s);
    if (fast_job.stop) return 0;
    int n = 0;
    if (ts->corners_pass) {
        const int total = ts->n_computing * fill_job.corners;
        for (; n < max && ts->corner_at < total; ts->corner_at++) {
            const int k = ts->corner_at, row = corner_row(ts->slot[ts->computing[k / fill_job.corners]]);
            plane(corner_x(k % fill_job.corners), row, &xs[n], &ys[n]);
            tags[n++] = k;
        }
        return n;
    }
    while (n < max) {
        while (ts->bits == 0) {
            if (ts->dy == ts->rows) return n;
            if (++ts->word == fill_job.words) {
                ts->word = 0;
                if (++ts->dy == ts->rows) return n;
            }
            ts->bits = ts->todo[size_t(ts->dy) * size_t(fill_job.words) + size_t(ts->word)];
        }
        const int x = (ts->word << 6) + __builtin_ctzll(ts->bits);
        ts->bits &= ts->bits - 1;
        plane(x, ts->y0 + ts->dy, &xs[n], &ys[n]);
        tags[n++] = ts->dy << 16 | x;   // widths fit in 16 bits
    }
    return n;
}

static void tile_give(FormulaStream* s, const int* tags, const int* results, const float* counts, int n) {
    TileStream* ts = static_cast<TileStream*>(s);
    if (ts->corners_pass) {
        for (int i = 0; i < n; i++) {
            const int k = tags[i], which = ts->computing[k / fill_job.corners];
            const size_t at = size_t(which * fill_job.corners + k % fill_job.corners);
            ts->corner_result[at] = results[i];
            ts->corner_count[at] = counts[i];
        }
        return;
    }
    for (int i = 0; i < n; i++) tile_store(tags[i] & 0xFFFF, ts->y0 + (tags[i] >> 16), results[i], counts[i]);
}

// The tile's rows of the grid (column after column): what it computed, the
// rest unvisited. This thread later clears the computed cells that turn out
// to lie outside the closure.
static void tile_to_grid(int y0, int rows) {
    const int w = fast_job.w;
    for (int x = 0; x < w; x++) {
        int* const col = plot_grid.cells[x] + y0;
        const uint64_t bit = uint64_t(1) << (x & 63);
        for (int dy = 0; dy < rows; dy++)
            col[dy] = bits_row(fill_job.known, y0 + dy)[x >> 6] & bit
                          ? fast_buffers.result[size_t(y0 + dy) * size_t(w) + size_t(x)]
                          : CODE_UNVISITED;
    }
}

// A corner row is shared by the tiles above and below it: the first tile to
// claim it computes it for both, unless the other is computing it just then.
enum : uint8_t { CORNERS_NONE, CORNERS_BUSY, CORNERS_READY };

// The corners of tile t, in ts.corner_result; those on its own rows become
// its cells.
static void tile_corners(TileStream* ts, int t) {
    const int c = fill_job.corners;
    bool claimed[2] = {false, false};
    ts->n_computing = 0;
    for (int which = 0; which < 2; which++) {
        const int slot = ts->slot[which] = t + which;
        std::atomic<uint8_t>& state = fill_job.corner_state[size_t(slot)];
        uint8_t none = CORNERS_NONE;
        if (state.load(std::memory_order_acquire) == CORNERS_READY) {
            std::copy_n(fill_job.corner_values.data() + size_t(slot) * size_t(c), c, ts->corner_result.data() + which * c);
            std::copy_n(fill_job.corner_counts.data() + size_t(slot) * size_t(c), c, ts->corner_count.data() + which * c);
        } else {
            claimed[which] = state.compare_exchange_strong(none, CORNERS_BUSY, std::memory_order_acquire);
            ts->computing[ts->n_computing++] = which;
        }
    }
    if (ts->n_computing > 0) {
        ts->corners_pass = true;
        ts->corner_at = 0;
        fast_job.kernel(ts);
    }
    for (int which = 0; which < 2; which++) {
        const int slot = ts->slot[which], row = corner_row(slot);
        const int* const result = ts->corner_result.data() + which * c;
        const float* const count = ts->corner_count.data() + which * c;
        if (claimed[which]) {
            // After a stop the row may be incomplete: it is not shared then.
            std::copy_n(result, c, fill_job.corner_values.data() + size_t(slot) * size_t(c));
            std::copy_n(count, c, fill_job.corner_counts.data() + size_t(slot) * size_t(c));
            fill_job.corner_state[size_t(slot)].store(fast_job.stop ? CORNERS_NONE : CORNERS_READY, std::memory_order_release);
        }
        if (row >= ts->y0 + ts->rows || fast_job.stop) continue;   // the next tile's row
        for (int b = 0; b < c; b++) tile_store(corner_x(b), row, result[b], count[b]);
    }
}

// Tiles go out from the top and the bottom inward, in turns, so that the
// closure can grow from both edges while they are computed.
static int tile_of(int turn) { return turn % 2 == 0 ? turn / 2 : fill_job.tiles - 1 - turn / 2; }

// Tile t, computed and handed to this thread.
static void tile_compute(TileStream& ts, std::vector<uint64_t>& left_out, int t) {
    const int w = fast_job.w, h = fast_job.h, words = fill_job.words;
    ts.y0 = t * TILE_ROWS;
    ts.rows = imin(TILE_ROWS, h - ts.y0);
    tile_corners(&ts, t);
    // A block is left out when its four corners stayed inside.
    std::fill(left_out.begin(), left_out.end(), 0);
    for (int b = 0; b * TILE_ROWS < w; b++) {
        const int right = imin(b + 1, fill_job.corners - 1), c = fill_job.corners;
        const int* const r = ts.corner_result.data();
        if (!plot_options.guess_none && (r[b] >= 0 || r[right] >= 0 || r[c + b] >= 0 || r[c + right] >= 0))
            continue;
        for (int x = b * TILE_ROWS; x < imin(w, (b + 1) * TILE_ROWS); x++) set_bit(left_out.data(), x);
    }
    for (int dy = 0; dy < ts.rows; dy++) {
        const int y = ts.y0 + dy;
        const uint64_t* const known = bits_row(fill_job.known, y);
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
    fast_job.kernel(&ts);
    tile_to_grid(ts.y0, ts.rows);
    // A stopped tile is done too: its bits say what it computed.
    fill_job.tile_done[size_t(t)].store(1, std::memory_order_release);
}

// Up to a chunk of the left-out cells handed out so far: [*a, *b).
static bool take_missing_range(int* a, int* b) {
    int at = fill_job.next_missing.load(std::memory_order_relaxed);
    for (;;) {
        const int published = fill_job.published.load(std::memory_order_acquire);
        if (at >= published) return false;
        const int end = imin(published, at + MISSING_CHUNK);
        if (fill_job.next_missing.compare_exchange_weak(at, end, std::memory_order_relaxed)) {
            *a = at;
            *b = end;
            return true;
        }
    }
}

// Computes the left-out cells [a, b) of the list: the counts first, then
// the values that tell this thread they are there. A stop leaves cells
// unvisited: they are not taken as computed.
static void compute_missing(int a, int b) {
    double xs[MISSING_CHUNK] = {}, ys[MISSING_CHUNK] = {};
    int out[MISSING_CHUNK], keys[MISSING_CHUNK];
    float counts[MISSING_CHUNK];
    const int m = b - a, w = fast_job.w, h = fast_job.h;
    for (int k = 0; k < m; k++) {
        keys[k] = missing_key(a + k);
        plane(keys[k] % w, keys[k] / w, &xs[k], &ys[k]);
    }
    plot_kernel_batch(fast_job.kernel, xs, ys, m, out, &fast_job.stop, counts);
    for (int k = 0; k < m; k++) {
        plot_grid.counts[size_t(keys[k] % w) * size_t(h) + size_t(keys[k] / w)] = counts[k];
        missing_value(keys[k]).store(out[k], std::memory_order_release);
    }
}

// Nothing to take: a short spin, then asleep until this thread hands out more
// or closes the fill (`seen` is the epoch read before looking for work).
static void wait_for_fill_work(uint32_t seen) {
    for (int spin = 0; spin < FILL_SPIN; spin++) {
        if (fill_job.epoch.load(std::memory_order_acquire) != seen) return;
        cpu_relax();
    }
    // Once every tile is taken the fill ends within a millisecond or so, in
    // short rounds and then the grid's rows, and the run waits for its last
    // worker to wake: a sleeper's wake-up costs more than the rounds. So
    // the workers stay awake until then, giving their processors up to
    // any other thread (this one's) that wants them.
    if (fill_job.next_tile.load(std::memory_order_relaxed) >= fill_job.tiles) {
        const Clock::time_point until = Clock::now() + FILL_AWAKE;
        while (fill_job.epoch.load(std::memory_order_acquire) == seen && Clock::now() < until) std::this_thread::yield();
        if (fill_job.epoch.load(std::memory_order_acquire) != seen) return;
    }
    fill_job.sleepers.fetch_add(1);
    if (fill_job.epoch.load() == seen) fill_job.epoch.wait(seen);
    fill_job.sleepers.fetch_sub(1);
}

static uint64_t finish_rows(int y0, int y1);

// Once the fill has closed, a chunk of rows at a time.
static void finish_share() {
    uint64_t computed = 0;
    for (int y0; (y0 = fill_job.finish_next.fetch_add(FINISH_ROWS, std::memory_order_relaxed)) < fast_job.h;) {
        const int y1 = imin(fast_job.h, y0 + FINISH_ROWS);
        computed += finish_rows(y0, y1);
        fill_job.finish_done.fetch_add(y1 - y0, std::memory_order_relaxed);
    }
    fill_job.finish_computed.fetch_add(computed, std::memory_order_relaxed);
}

// Left-out cells first (they are what the closure waits for), then tiles,
// until the fill closes (then the grid) or stops.
static void fill_worker(int index) {
    TileStream ts;
    ts.take = tile_take;
    ts.give = tile_give;
    ts.stop = &fast_job.stop;
    ts.corner_result.resize(2 * size_t(fill_job.corners));
    ts.corner_count.resize(2 * size_t(fill_job.corners));
    ts.todo.resize(size_t(TILE_ROWS) * size_t(fill_job.words));
    std::vector<uint64_t> left_out(static_cast<size_t>(fill_job.words));
    bool tiles_left = true, told = false;
    for (;;) {
        const uint32_t seen = fill_job.epoch.load(std::memory_order_acquire);
        if (fast_job.stop) break;
        int a, b;
        if (take_missing_range(&a, &b)) {
            compute_missing(a, b);
            wake_main();
            told = false;
            continue;
        }
        if (tiles_left) {
            const int turn = fill_job.next_tile.fetch_add(1, std::memory_order_relaxed);
            if (turn < fill_job.tiles) {
                tile_compute(ts, left_out, tile_of(turn));
                // This thread takes it into the closure at once: on many
                // cores the closure, not the tiles, is what the fill waits for.
                // A lone worker shares its processor with this thread, and a
                // switch per tile costs more than the pump's pace.
                if (fast_job.workers > 1) wake_main();
                continue;
            }
            tiles_left = false;
        }
        if (fill_job.closed.load(std::memory_order_acquire)) {
            finish_share();
            break;
        }
        // Out of work: this thread is what the fill waits for.
        if (!told) wake_main();
        told = true;
        worker_waits(index, true);
        wait_for_fill_work(seen);
        worker_waits(index, false);
    }
}

// ---- This thread: the closure of what is known

// Row y widened by k cells either way.
static void widen(const uint64_t* row, uint64_t* out, int k) {
    const int words = fill_job.words;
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
    const int words = fill_job.words;
    for (int i = 0; i < words; i++) out[i] = border_word(y, i);
    for (int d = -3; d <= 3; d++) {
        if (y + d < 0 || y + d >= fast_job.h) continue;
        const uint64_t* const from = bits_row(fill_job.wide[FILL_REACH[d < 0 ? -d : d] - 1], y + d);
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
    const int words = fill_job.words;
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
        if (r < 0 || r >= fast_job.h) continue;
        fill_job.to_visit[size_t(r)] = 1;
        if (d != 0 && !fill_job.pending[size_t(r)]) {
            fill_job.pending[size_t(r)] = 1;
            fill_job.pending_count++;
        }
    }
}

// Row y's spread from what reaches it: escaped cells within reach of the
// spread or on the border, and the escaped cells joined to those in the row
// (two escaped cells up to 3 apart reach each other, so runs of escaped
// cells with gaps of one or two are joined).
static void update_row(int y) {
    const int words = fill_job.words;
    fill_job.pending[size_t(y)] = 0;
    fill_job.pending_count--;
    if (!fill_job.ready[size_t(y)]) return;
    thread_local std::vector<uint64_t> seeds, runs, out;
    seeds.resize(size_t(words));
    runs.resize(size_t(words));
    out.resize(size_t(words));
    const uint64_t* const e = bits_row(fill_job.escaped, y);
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
    uint64_t* const spread = bits_row(fill_job.spread, y);
    bool changed = false;
    for (int i = 0; i < words; i++) {
        const uint64_t v = out[size_t(i)] & e[i];
        changed |= v != spread[i];
        spread[i] = v;
    }
    if (!changed) return;
    for (int k = 0; k < 3; k++) widen(spread, bits_row(fill_job.wide[k], y), k + 1);
    mark_rows(y);
}

// Sweeps down and up over the rows to recompute until none is left, or
// until `until`; says whether none is left. (A closure that winds up and down
// the picture takes a sweep per turn.)
static bool closure_settle(Clock::time_point until) {
    int updates = 0;
    auto sweep_row = [&](int y) {
        if (!fill_job.pending[size_t(y)]) return true;
        update_row(y);
        return ++updates % 64 != 0 || Clock::now() < until;
    };
    while (fill_job.pending_count > 0) {
        for (int y = 0; y < fast_job.h; y++)
            if (!sweep_row(y)) return false;
        for (int y = fast_job.h - 1; y >= 0; y--)
            if (!sweep_row(y)) return false;
    }
    return true;
}

static void make_ready(int y) {
    fill_job.ready[size_t(y)] = 1;
    fill_job.to_visit[size_t(y)] = 1;
    if (!fill_job.pending[size_t(y)]) {
        fill_job.pending[size_t(y)] = 1;
        fill_job.pending_count++;
    }
}


// ---- Left-out cells of the closure

static void list_missing(int y, int i, uint64_t bits);

// The rows whose closure or computed cells changed: their computed closure
// cells not shown yet go to the display (and count as queued), and their
// closure cells that nobody computed to the list of missing cells.
static void visit_rows() {
    const int w = fast_job.w, words = fill_job.words;
    const bool classic = colouring_is_classic();
    // Counted here and added once: the grid's record shares its line with
    // the pointers every worker reads for each cell it stores.
    int queued = 0;
    thread_local std::vector<uint64_t> reached;
    reached.resize(size_t(words));
    for (int y = 0; y < fast_job.h; y++) {
        if (!fill_job.to_visit[size_t(y)] || !fill_job.ready[size_t(y)]) continue;
        fill_job.to_visit[size_t(y)] = 0;
        reached_row(y, reached.data());
        const uint64_t* const known = bits_row(fill_job.known, y);
        uint64_t* const shown = bits_row(fill_job.shown, y);
        const int* const values = fast_buffers.result + size_t(y) * size_t(w);
        const float* const counts = plot_grid.counts + size_t(y);   // column x at x * h
        for (int i = 0; i < words; i++) {
            uint64_t fresh = reached[size_t(i)] & known[i] & ~shown[i];
            shown[i] |= fresh;
            // Run by run: the cells of a run are next to each other on the display.
            while (fresh) {
                const int start = __builtin_ctzll(fresh);
                const uint64_t from_start = fresh >> start;
                const int len = ~from_start ? __builtin_ctzll(~from_start) : 64;
                uint32_t colours[64];
                const int x0 = (i << 6) + start;
                // The specified map shows the cells themselves: the counts,
                // a column apart each, are read only for another colouring.
                if (classic)
                    for (int k = 0; k < len; k++) colours[k] = uint32_t(iclamp0(values[x0 + k]));
                else
                    for (int k = 0; k < len; k++)
                        colours[k] = shown_colour(values[x0 + k], counts[size_t(x0 + k) * size_t(fast_job.h)]);
                queued += len;
                pixel_ops.put_display_span(x0, y, colours, len);
                fresh &= len == 64 ? 0 : ~(((uint64_t(1) << len) - 1) << start);
            }
            list_missing(y, i, reached[size_t(i)]);
        }
    }
    plot_grid.queue_len += queued;
}

// Lists the cells `bits` of word i of row y that are neither known nor
// listed yet. Their values read as unvisited until they are computed (no
// formula result is negative but -1 and -2).
static void list_missing(int y, int i, uint64_t bits) {
    uint64_t* const listed = bits_row(fill_job.listed, y);
    bits &= ~bits_row(fill_job.known, y)[i] & ~listed[i];
    listed[i] |= bits;
    for (; bits; bits &= bits - 1) {
        const int key = y * fast_job.w + (i << 6) + __builtin_ctzll(bits), at = fill_job.missing_count++;
        std::unique_ptr<int[]>& block = fill_job.missing_blocks[size_t(at / MISSING_BLOCK)];
        if (!block) block.reset(new int[MISSING_BLOCK]);
        fast_buffers.result[size_t(key)] = CODE_UNVISITED;
        block[at % MISSING_BLOCK] = key;
    }
}

// A computed left-out cell becomes known. An escaped one is in the closure,
// and so is its reach: the cells of it that nobody computed join the list at
// once (in rows whose tiles are done), so a chain of them takes one hand-out,
// not one each.
static void take_cell(int key, int result) {
    const int x = key % fast_job.w, y = key / fast_job.w;
    set_bit(bits_row(fill_job.known, y), x);
    plot_grid.cells[x][y] = result;
    make_ready(y);
    if (result < 0) return;
    set_bit(bits_row(fill_job.escaped, y), x);
    for (int dy = -3; dy <= 3; dy++) {
        const int r = y + dy, reach = FILL_REACH[dy < 0 ? -dy : dy];
        if (r < 0 || r >= fast_job.h || !fill_job.ready[size_t(r)]) continue;
        const int x0 = imax(0, x - reach), x1 = imin(fast_job.w - 1, x + reach);
        for (int i = x0 >> 6; i <= x1 >> 6; i++) {
            const int lo = imax(x0, i << 6) & 63, hi = imin(x1, (i << 6) + 63) & 63;
            list_missing(r, i, (~uint64_t(0) >> (63 - hi)) & (~uint64_t(0) << lo));
        }
    }
}

// The left-out cells the workers have computed, in list order while the fill
// runs (a cell still unvisited is still being computed); after the run every
// one that has a value (a stop leaves the others). Says whether it took any.
static bool take_missing(bool after_run) {
    const int published = fill_job.published.load(std::memory_order_relaxed);
    const int from = fill_job.missing_taken;
    for (; fill_job.missing_taken < published; fill_job.missing_taken++) {
        const int key = missing_key(fill_job.missing_taken);
        const int result = missing_value(key).load(std::memory_order_acquire);
        if (result != CODE_UNVISITED) take_cell(key, result);
        else if (!after_run) break;
    }
    return fill_job.missing_taken != from;
}

// Hands the cells listed since the last time to the workers.
static void publish_missing() {
    if (fill_job.published.load(std::memory_order_relaxed) == fill_job.missing_count) return;
    fill_job.published.store(fill_job.missing_count, std::memory_order_release);
    fill_job.epoch.fetch_add(1);
    if (fill_job.sleepers.load() > 0) fill_job.epoch.notify_all();
}

static void close_fill() {
    fill_job.closed.store(true, std::memory_order_release);
    fill_job.epoch.fetch_add(1);
    fill_job.epoch.notify_all();
}

// While the fill runs: what is done joins the closure, the left-out cells
// found in it go to the workers, and once every tile is in and no cell of
// the closure is unknown, the fill closes. True while it has more to do now.
static const auto DRAIN_SLICE = std::chrono::microseconds(500);

static bool fill_drain() {
    if (fast_job.stop) {
        close_fill();   // the sleeping workers see the stop
        return false;
    }
    for (int t = 0; t < fill_job.tiles; t++) {
        if (fill_job.tile_seen[size_t(t)] || !fill_job.tile_done[size_t(t)].load(std::memory_order_acquire)) continue;
        fill_job.tile_seen[size_t(t)] = 1;
        fill_job.tiles_seen++;
        for (int y = t * TILE_ROWS; y < imin(fast_job.h, (t + 1) * TILE_ROWS); y++) make_ready(y);
    }
    const Clock::time_point until = Clock::now() + DRAIN_SLICE;
    for (;;) {
        const bool settled = closure_settle(until);
        if (settled) visit_rows();
        publish_missing();
        if (!settled) return true;
        // Once every tile is in, the fill ends in rounds of a few left-out
        // cells, each found from the last: this thread computes a round of
        // one chunk itself, rather than waiting for a worker to wake, take it
        // and report. Larger rounds go faster on the workers.
        if (fill_job.tiles_seen == fill_job.tiles &&
            fill_job.published.load(std::memory_order_relaxed) - fill_job.next_missing.load(std::memory_order_relaxed) <= MISSING_CHUNK)
            for (int a, b; !fast_job.stop && take_missing_range(&a, &b);) compute_missing(a, b);
        if (!take_missing(false)) break;
        if (Clock::now() >= until) return true;
    }
    if (fill_job.tiles_seen == fill_job.tiles && fill_job.missing_taken == fill_job.missing_count &&
        !fill_job.closed.load(std::memory_order_relaxed))
        close_fill();
    return false;
}

// ---- The grid and the queue

// Once the closure is settled, rows [y0, y1): computed cells outside it go
// back to unvisited, and its uncomputed cells (after a stop) read as queued
// and count in the queue. Returns how many closure cells were computed.
static uint64_t finish_rows(int y0, int y1) {
    const int words = fill_job.words;
    thread_local std::vector<uint64_t> reached;
    reached.resize(size_t(words));
    uint64_t computed = 0;
    for (int y = y0; y < y1; y++) {
        reached_row(y, reached.data());
        const uint64_t* const known = bits_row(fill_job.known, y);
        for (int i = 0; i < words; i++) {
            computed += uint64_t(__builtin_popcountll(reached[size_t(i)] & known[i]));
            for (uint64_t m = known[i] & ~reached[size_t(i)]; m; m &= m - 1)
                plot_grid.cells[(i << 6) + __builtin_ctzll(m)][y] = CODE_UNVISITED;
            // Only after a stop, with this thread alone.
            for (uint64_t m = reached[size_t(i)] & ~known[i]; m; m &= m - 1) {
                plot_grid.cells[(i << 6) + __builtin_ctzll(m)][y] = CODE_QUEUED;
                plot_grid.queue_len++;
            }
        }
    }
    return computed;
}

// The same for the whole grid, after a stop; rows of tiles the stop left
// untaken get their grid cells here.
static void finish_grid() {
    const int w = fast_job.w;
    for (int t = 0; t < fill_job.tiles; t++) {
        if (fill_job.tile_done[size_t(t)].load(std::memory_order_relaxed)) continue;
        for (int x = 0; x < w; x++)
            for (int y = t * TILE_ROWS; y < imin(fast_job.h, (t + 1) * TILE_ROWS); y++)
                plot_grid.cells[x][y] = CODE_UNVISITED;
    }
    fast_job.calls += finish_rows(0, fast_job.h);
}

static void fill_release() {
    fill_job.known = {};
    fill_job.escaped = {};
    fill_job.spread = {};
    for (auto& wide : fill_job.wide) wide = {};
    fill_job.shown = {};
    fill_job.listed = {};
    fill_job.missing_blocks.clear();
    fill_job.missing_blocks.shrink_to_fit();
    fill_job.tile_done.reset();
    fill_job.corner_state.reset();
    fill_job.corner_values = {};
    fill_job.corner_counts = {};
}

uint8_t fast_border_fill(uint8_t abort) {
    const int w = plot_grid.w, h = plot_grid.h;
    ensure_buffers(w, h);
    fill_job.words = (w + 63) / 64;
    fill_job.tiles = (h + TILE_ROWS - 1) / TILE_ROWS;
    fill_job.corners = (w - 1 + TILE_ROWS - 1) / TILE_ROWS + 1;
    const size_t bits = size_t(h) * size_t(fill_job.words);
    for (auto* v : {&fill_job.known, &fill_job.escaped, &fill_job.spread, &fill_job.wide[0], &fill_job.wide[1], &fill_job.wide[2], &fill_job.shown,
                    &fill_job.listed})
        v->assign(bits, 0);
    fill_job.ready.assign(size_t(h), 0);
    fill_job.pending.assign(size_t(h), 0);
    fill_job.to_visit.assign(size_t(h), 0);
    fill_job.pending_count = 0;
    // Room for every cell of the picture, each listed at most once.
    const size_t blocks = (size_t(w) * size_t(h) + MISSING_BLOCK - 1) / MISSING_BLOCK;
    if (fill_job.missing_blocks.size() != blocks) {
        fill_job.missing_blocks.clear();
        fill_job.missing_blocks.resize(blocks);
    }
    fill_job.missing_count = fill_job.missing_taken = 0;
    fill_job.published = 0;
    fill_job.next_missing = 0;
    fill_job.closed = false;
    fill_job.tiles_seen = 0;
    fill_job.finish_next = fill_job.finish_done = 0;
    fill_job.finish_computed = 0;
    fill_job.tile_seen.assign(size_t(fill_job.tiles), 0);
    plot_keep_until_free(fill_release);
    fill_job.tile_done.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(fill_job.tiles)]);
    fill_job.corner_state.reset(new (std::nothrow) std::atomic<uint8_t>[size_t(fill_job.tiles) + 1]);
    if (!fill_job.tile_done || !fill_job.corner_state) out_of_memory("for", w, h);
    for (int t = 0; t < fill_job.tiles; t++) fill_job.tile_done[size_t(t)].store(0, std::memory_order_relaxed);
    for (int slot = 0; slot <= fill_job.tiles; slot++) fill_job.corner_state[size_t(slot)].store(CORNERS_NONE, std::memory_order_relaxed);
    fill_job.corner_values.resize((size_t(fill_job.tiles) + 1) * size_t(fill_job.corners));
    fill_job.corner_counts.resize((size_t(fill_job.tiles) + 1) * size_t(fill_job.corners));
    fill_job.next_tile = 0;
    plot_grid.queue_len = 0;
    typed_text_discard();

    // The screen is cleared while the first tiles are computed: only this
    // thread touches it.
    abort = run_shares(abort, fill_worker, fill_drain, [] {
        clear_screen_buffers(0);
        lock_display();
    });
    if (fill_job.finish_done.load(std::memory_order_relaxed) == h) {
        fast_job.calls += fill_job.finish_computed.load(std::memory_order_relaxed);
    } else {
        // After a stop the closure of what is known still decides the grid:
        // rows of tiles left untaken hold nothing known, and the left-out
        // cells computed before it count.
        for (int y = 0; y < h; y++)
            if (!fill_job.ready[size_t(y)]) make_ready(y);
        take_missing(true);
        closure_settle(Clock::time_point::max());
        visit_rows();
        finish_grid();
    }
    unlock_display();
    return abort;
}
