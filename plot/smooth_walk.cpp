// plot/smooth_walk.cpp: the fast driver's smoothing. Each pass repeats the
// plain pass's decisions in scan order, walked by the workers in column bands
// with the samples computed ahead; this thread shows what they change.
#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <vector>

#include "display/display.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "raster/raster.h"
#include "util/util.h"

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
    std::vector<int> noted;             // the pixels it supersampled (x * h + y)
    std::vector<int> noted_cells;       // and their cells before
    std::vector<float> noted_counts;    // and their samples' counts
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
    std::atomic<int> next_band{0};          // bands taken by a worker
    // The smoothing works on the grid itself: the cells of the pixels it
    // supersampled, one per plot_grid.samples entry, to be put back after it.
    std::vector<int> cells_before;
} walk;

static const int WALK_SHOW_ROWS = 32;    // rows of the last band between its news to this thread
static const int WALK_BANDS_MIN = 2048;   // pixels a later pass walks, at least, for more than one band

// Splits the columns so that each band has about as many candidates.
static void walk_bands(int nc, int nl, bool first) {
    const int w = fast_job.w, h = fast_job.h;
    // A short later pass goes faster in one band than handed from band to
    // band row by row.
    const int bands = !first && nc + nl < WALK_BANDS_MIN ? 1 : imax(1, imin(fast_job.workers, w));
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
        band.noted.clear();
        band.noted_cells.clear();
        band.noted_counts.clear();
        band.changed = fast_buffers.changed + size_t(band.x0) * size_t(h);   // room for all its pixels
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

// Each worker takes a band, in order (a band waits for the one to its left),
// until none is left.
static void walk_worker(int) {
    const int b = walk.next_band.fetch_add(1);
    if (b >= walk.bands) return;
    const int w = fast_job.w, h = fast_job.h;
    WalkBand& band = walk.band[size_t(b)];
    int* const copy = plot_grid.cell_store;
    uint8_t* const done = fast_buffers.done;
    const int* const sums = fast_buffers.sums;
    const float* const counts = smoothing.counts.data();
    std::vector<int> below;   // keys of lower neighbours to visit, rising
    size_t bi = 0;
    int ci = band.first, li = band.likely_first, changed = 0;
    bool stopped = false;
    for (int y = 0; y < h && !stopped; y++) {
        if (fast_job.stop) break;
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
            if (done[at] == DONE_SMOOTHED || !selects(copy, x, y, w, h)) continue;
            int spot[3];
            float spot_counts[SAMPLES];
            const int* s = candidate >= 0 ? sums + 3 * size_t(candidate) : spot;
            const float* found = candidate >= 0 ? counts + SAMPLES * size_t(candidate) : spot_counts;
            if (candidate < 0) {
                while (li < band.likely_end && walk.likely[walk.likely_items[size_t(li)]] < key) li++;
                if (li < band.likely_end && walk.likely[walk.likely_items[size_t(li)]] == key) {
                    const size_t at_likely = size_t(walk.nc) + size_t(walk.likely_items[size_t(li)]);
                    s = sums + 3 * at_likely;
                    found = counts + SAMPLES * at_likely;
                }
            }
            if (s == spot) {
                // A stop takes effect here too, not only at the row's end: a
                // stopped pass is thrown away.
                if (fast_job.stop) {
                    stopped = true;
                    break;
                }
                double xs[SAMPLES], ys[SAMPLES];
                int out[SAMPLES];
                sample_points(x, y, xs, ys);
                plot_kernel_batch(fast_job.kernel, xs, ys, SAMPLES, out, &fast_job.stop, spot_counts);
                if (std::find(out, out + SAMPLES, CODE_UNVISITED) != out + SAMPLES) {
                    stopped = true;
                    break;
                }
                sum_samples(out, spot);
            }
            band.noted_cells.push_back(copy[at]);
            copy[at] = smoothed(copy[at], s);
            done[at] = DONE_SMOOTHED;
            band.noted.push_back(int(at));
            band.noted_counts.insert(band.noted_counts.end(), found, found + SAMPLES);
            band.changed[changed++] = uint32_t(x) << 16 | uint32_t(y);
            if (x + 1 < band.x1) right = key + 1;
            if (y + 1 < h) below.push_back(key + w);
            if (s == spot) band.changed_count.store(changed, std::memory_order_release);   // shown at once
        }
        band.changed_count.store(changed, std::memory_order_release);
        band.rows_done.store(y + 1, std::memory_order_release);
        band.rows_done.notify_all();
        // The last band trails the others: as it goes, this thread shows
        // what every band changed, rather than all of it after the pass
        // (not for a lone worker, whose processor this thread shares).
        if (b == walk.bands - 1 && fast_job.workers > 1 && (y + 1) % WALK_SHOW_ROWS == 0) wake_main();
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
    if (fast_job.stop) return;
    for (int k = 0; k < changed; k++) {
        const int x = int(band.changed[k] >> 16), y = int(band.changed[k] & 0xFFFF);
        const int nx[2] = {x - 1, x}, ny[2] = {y, y - 1};
        for (int j = 0; j < 2; j++) {
            if (nx[j] < 0 || ny[j] < 0 || done[size_t(nx[j]) * size_t(h) + size_t(ny[j])] == DONE_SMOOTHED) continue;
            if (selects(copy, nx[j], ny[j], w, h)) band.next.push_back(ny[j] * w + nx[j]);
        }
    }
}

// Shows what the bands changed so far (under another colouring than the
// specified map, the plot's last recolouring shows it).
static bool walk_drain() {
    if (!colouring_is_classic()) return false;
    for (int b = 0; b < walk.bands; b++) {
        WalkBand& band = walk.band[size_t(b)];
        const int to = band.changed_count.load(std::memory_order_acquire);
        for (; band.changed_shown < to; band.changed_shown++) {
            const uint32_t p = band.changed[band.changed_shown];
            const int x = int(p >> 16), y = int(p & 0xFFFF);
            pixel_ops.put_display_pixel(x, y, uint32_t(plot_grid.cells[x][y]));
        }
    }
    return false;
}

// One pass over the candidates (samples summed ahead) and the likely pixels
// after them; `first` for the first pass. Then the next pass's candidates
// replace them, in scan order: *nc says how many. Adds the number of pixels
// it changed to *changed.
static uint8_t walk_pass(uint8_t abort, int* nc, int nl, bool first, uint64_t* changed) {
    int* const keys = fast_buffers.candidates;
    walk.candidates = keys;
    walk.nc = *nc;
    walk.likely = keys + *nc;
    walk.nl = nl;
    walk_bands(*nc, nl, first);
    walk.finished = 0;
    walk.next_band = 0;
    abort = run_shares(abort, walk_worker, walk_drain);
    int n = 0;
    for (int b = 0; b < walk.bands; b++) {
        const WalkBand& band = walk.band[size_t(b)];
        *changed += uint64_t(band.changed_count.load(std::memory_order_relaxed));
        for (size_t k = 0; k < band.noted.size(); k++)
            plot_note_samples(band.noted[k], band.noted_counts.data() + SAMPLES * k);
        walk.cells_before.insert(walk.cells_before.end(), band.noted_cells.begin(), band.noted_cells.end());
        std::copy(band.next.begin(), band.next.end(), keys + n);
        n += int(band.next.size());
    }
    std::sort(keys, keys + n);
    *nc = int(std::unique(keys, keys + n) - keys);
    return abort;
}

uint8_t fast_smooth(uint8_t abort) {
    ensure_buffers(fast_job.w, fast_job.h);   // the grid's size: plot_run made them agree

    smooth_offsets();

    // The first pass may select any pixel; a later one starts from the left
    // and upper neighbours of the pixels the pass before changed (a pixel's
    // test last ran at its own visit, and only its right and lower neighbours
    // can change after that; the others see what they saw then). Within
    // a pass a pixel not selected at its start can only be selected once its
    // left or upper neighbour has changed, so the pass visits the candidates
    // and the right and lower neighbours of each pixel it changes, in scan
    // order: the pixels where the full scan could decide differently.
    lock_display();
    walk.cells_before.clear();
    int pass = 0;
    smoothing.mark = pass_mark(pass);
    int nc = first_candidates(&abort);
    uint64_t supersampled = 0;
    while (nc > 0 && abort == 0) {
        int nl = 0;
        smoothing.mark = pass_mark(pass);
        abort = sample_pass(abort, nc, pass == 0, &nl);
        if (abort) break;
        abort = walk_pass(abort, &nc, nl, pass == 0, &supersampled);
        pass++;
    }
    unlock_display();
    // The grid keeps the formula results: a later row scan recomputes them.
    for (size_t k = 0; k < walk.cells_before.size(); k++)
        plot_grid.cell_store[plot_grid.samples[k]] = walk.cells_before[k];
    fast_job.calls += supersampled * uint64_t(SAMPLES);
    smoothing.candidates = nullptr;
    smoothing.sums = nullptr;
    return abort;
}
