// plot/fast_internal.h: what the files of the threaded driver share: the job
// the workers run and the buffers they fill (pool.cpp), the passes (fill.cpp,
// scan.cpp, smooth_walk.cpp) and the smoothing's samples (smooth_samples.cpp).
//
// Workers compute formula results into the grid and the buffers; only the main
// thread touches the display, the input and the frame pump: between pumps it
// shows the cells the workers have finished, so a minimise (which moves the
// display) never meets a worker writing into it.
#pragma once
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <vector>

#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

using Clock = std::chrono::steady_clock;
// Input is polled every millisecond, as often as the platform fetches it; the
// platform itself shows the progress at most about 60 times a second.
inline constexpr auto PUMP_INTERVAL = std::chrono::milliseconds(1);
constexpr int SAMPLES = SUPERSAMPLE_N * SUPERSAMPLE_N - 1;   // a supersampled pixel's, besides its own

// ---- The job and the workers (pool.cpp) ------------------------------------------

// The view as the workers see it: a copy taken before they start, so they read
// nothing the main thread's pump may change. Written by fast_start and the
// main thread between runs; the stop flag and the counts during runs.
struct FastJob {
    int             w = 0, h = 0;
    FormulaKernelFn kernel = nullptr;
    int             workers = 1;
    alignas(64) std::atomic<bool> stop{false};   // read on every take: clear of the lock's line
    std::atomic<uint64_t> calls{0};
    alignas(64) std::mutex lock;                 // taken by this thread at every look while a run goes
    std::condition_variable main_wake;           // the last worker of a run to finish wakes it
    std::atomic<int> active{0};                  // workers in a run (or just looking in)
    std::atomic<int> returned{0};                // workers that did their work in this run
    std::atomic<uint64_t> progress{0};           // raised by wake_main
    std::atomic<bool> main_asleep{false};        // set under `lock` while the main thread waits
};
extern FastJob& fast_job;

// The point coordinates of every column and row, made once per plot with
// plot_points' arithmetic: a point costs two loads, not two divisions.
struct FastAxis {
    std::vector<double> x, y;
};
extern FastAxis fast_axis;

inline void plane(int px, int py, double* x, double* y) {
    *x = fast_axis.x[size_t(px)];
    *y = fast_axis.y[size_t(py)];
}

// The picture-sized work buffers of the passes. They stay allocated between
// plots of one size (freed with the grid): fresh pages cost more to fault in
// than a whole pass of a simple view.
struct FastBuffers {
    size_t    n = 0;
    int*      result = nullptr;       // fill: per cell (y * w + x), its formula result once known
    uint8_t*  done = nullptr;         // smoothing: DONE_SMOOTHED, or a pass's mark on its candidates
    int*      candidates = nullptr;   // smoothing: scan keys (y * w + x)
    int*      sums = nullptr;         // smoothing: per candidate, R, G, B sums of its samples
    uint32_t* changed = nullptr;      // smoothing: per column band, the pixels a pass changed
};
extern FastBuffers fast_buffers;
void ensure_buffers(int w, int h);   // for a w x h picture; kept until the grid is freed

// Runs work(index) on every worker while this thread pumps input every
// millisecond and calls drain() to show what is finished (at once again when
// it returns true: it has more to do); on an abort it sets fast_job.stop,
// which the workers and their kernels check, and drains once more. Once the
// workers are going, this thread first runs started(), if any. Returns the
// abort flag.
uint8_t run_workers(uint8_t abort, void (*work)(int), bool (*drain)(), void (*started)() = nullptr);
bool    no_drain();
// The same for work made of shares that any worker may take (chunks handed
// out by a counter): the run ends once the shares are done, without waiting
// for workers that have not come yet (a late one finds the run closed). So
// work(index) must take its shares until none is left, and may be called on
// fewer workers than there are.
uint8_t run_shares(uint8_t abort, void (*work)(int), bool (*drain)(), void (*started)() = nullptr);
// Shares without pumping or draining: for work that is over in well under a
// pump's interval.
void    run_shares_quietly(void (*work)(int));
void    wake_main();   // a worker's news: the drain runs soon rather than at the next pump
// A worker waits for work within its share of a run (true), or is back at
// work (false): the time between counts as idle.
void    worker_waits(int index, bool waiting);

// ---- The passes -------------------------------------------------------------------

uint8_t fast_border_fill(uint8_t abort);   // fill.cpp
uint8_t fast_row_scan(uint8_t abort);      // scan.cpp
uint8_t fast_smooth(uint8_t abort);        // smooth_walk.cpp
void    fast_copy();                       // pool.cpp

// ---- The smoothing's samples (smooth_samples.cpp) ---------------------------------

struct Guesses {                       // a worker's likely pixels
    std::vector<int> keys;             // scan keys (y * w + x)
    std::vector<int> sums;             // three per key
    std::vector<float> counts;         // SAMPLES per key
};

// A supersampled pixel's done byte. A pass marks its candidates with a byte
// of its own (the marks of earlier passes mean nothing), so that no pass
// has to take its marks back.
constexpr uint8_t DONE_SMOOTHED = 1;
inline uint8_t pass_mark(int pass) { return uint8_t(2 + pass % 250); }

// A pass's candidates and the sums of their samples; the sample offsets of
// every pass.
struct Smoothing {
    float  offsets[SUPERSAMPLE_N + 1];
    double shift[SUPERSAMPLE_N + 1];   // the offsets in point units
    int    n_offsets = 0;
    const int* candidates = nullptr;   // scan keys (y * w + x), in order; marked in `done`
    uint8_t mark = 0;                  // the current pass's mark: a candidate's done byte
    int    n_candidates = 0;
    int*   sums = nullptr;             // per candidate: R, G, B sums of its eight samples
    std::vector<float> counts;         // per candidate, then per likely pixel: its samples' counts
    std::atomic<int> next{0};
    std::vector<uint8_t> got;          // per candidate: samples summed, for its worker
    std::vector<Guesses> guesses;      // per worker
};
extern Smoothing smoothing;

void smooth_offsets();                                   // the offsets and shifts for this plot
void sample_points(int x, int y, double* xs, double* ys);   // pixel (x, y)'s eight extra samples
void sum_samples(const int* out, int* sums);             // their R, G, B sums
// The first pass's candidates, in scan order, in fast_buffers.candidates,
// marked with smoothing.mark; returns how many.
int first_candidates(uint8_t* abort);
// The samples of a pass's candidates (marked with smoothing.mark first,
// unless `marked`) and of its likely pixels, which join the list after the
// candidates; *nl says how many likely pixels there are.
uint8_t sample_pass(uint8_t abort, int nc, bool marked, int* nl);

inline int clamp0(int v) { return v < 0 ? 0 : v; }

inline bool strong_edge(int c, int right, int down, int left, int up) {
    if ((((right ^ c) | (down ^ c) | (left ^ c) | (up ^ c)) & SMOOTH_MASK) == 0) return false;
    const int d = imax(imax(colour_diff(c, right), colour_diff(c, down)),
                       imax(colour_diff(c, left), colour_diff(c, up)));
    return d >= SMOOTH_DIFF_MIN;
}

// The plain pass's edge test for pixel (x, y) on the picture being smoothed
// (the grid, column by column, as the passes have left it); a queued cell
// (never computed) is never selected.
inline bool selects(const int* copy, int x, int y, int w, int h) {
    const int* col = copy + size_t(x) * size_t(h);
    if (col[y] == CODE_QUEUED) return false;
    return strong_edge(clamp0(col[y]), clamp0(x + 1 < w ? col[size_t(h) + size_t(y)] : col[y]),
                       clamp0(col[y + 1 < h ? y + 1 : y]), clamp0(x > 0 ? col[y - h] : col[y]),
                       clamp0(col[y > 0 ? y - 1 : 0]));
}

// A supersampled pixel's colour: its own channels and its samples' sums,
// averaged over the nine.
inline int smoothed(int cell, const int* sums) {
    const int samples = SUPERSAMPLE_N * SUPERSAMPLE_N;
    const int c = clamp0(cell);
    const int r = ((c >> 16) & 255) + sums[0], g = ((c >> 8) & 255) + sums[1], b = (c & 255) + sums[2];
    return ((r / samples) * 256 + g / samples) * 256 + b / samples;
}

// Column and row of scan keys (y * w + x) that come in rising order, without
// dividing.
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
