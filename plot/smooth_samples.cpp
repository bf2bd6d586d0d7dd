// plot/smooth_samples.cpp: the smoothing's samples, computed ahead by the
// workers: the first pass's candidates (found four pixels of a column at a
// time), and each pass's samples of its candidates and of the pixels their
// changes will likely select.
#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

static const int SAMPLE_CHUNK = 32;     // supersampled pixels a worker takes at once

Smoothing smoothing;

// The sample offsets in single precision (-1/3, exactly 0, +1/3), as the
// plain pass makes them, and their shifts in point units for this plot.
void smooth_offsets() {
    smoothing.n_offsets = 0;
    const float step = 1.0f / float(SUPERSAMPLE_N);
    for (float a = -((float(SUPERSAMPLE_N) - 1.0f) / float(SUPERSAMPLE_N)) / 2.0f;
         a < SUPERSAMPLE_BOUND && smoothing.n_offsets < SUPERSAMPLE_N + 1; a += step)
        smoothing.offsets[smoothing.n_offsets++] = a;
    for (int i = 0; i < smoothing.n_offsets; i++)
        smoothing.shift[i] = plot_points.shift(smoothing.offsets[i]);
}

// Each pass first lists the pixels the edge test selects on the picture as it
// stands (its candidates); the workers compute their eight extra samples, and
// those of the pixels that will likely be selected once a candidate beside
// them has changed. Then the workers repeat the plain pass in scan order, in
// column bands: a pixel selected there uses the samples computed ahead, or
// computes them on the spot.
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

// The eight extra sample points of pixel (x, y), in the plain driver's order:
// px + offset * width / w, where the second term is the same for every pixel.
void sample_points(int x, int y, double* xs, double* ys) {
    double px, py;
    plane(x, y, &px, &py);
    int n = 0;
    for (int i = 0; i < smoothing.n_offsets; i++)
        for (int j = 0; j < smoothing.n_offsets; j++) {
            if (smoothing.offsets[i] == 0.0f && smoothing.offsets[j] == 0.0f) continue;
            xs[n] = px + smoothing.shift[i];
            ys[n] = py + smoothing.shift[j];
            n++;
        }
}

void sum_samples(const int* out, int* sums) {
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
    const int w = fast_job.w, nc = smoothing.n_candidates;
    int n = 0;
    while (n < max) {
        if (ss->j == SAMPLES) {
            if (fast_job.stop) break;   // the rest of the chunk too: its sums go unused
            int key;
            if (ss->guess_at < ss->guesses->keys.size()) {
                ss->at = nc + int(ss->guess_at);
                key = ss->guesses->keys[ss->guess_at++];
            } else {
                if (ss->next == ss->end) {
                    const int a = smoothing.next.fetch_add(SAMPLE_CHUNK, std::memory_order_relaxed);
                    if (a >= nc) break;
                    ss->next = a;
                    ss->end = imin(a + SAMPLE_CHUNK, nc);
                }
                ss->at = ss->next++;
                key = smoothing.candidates[ss->at];
                // Its sums start here: all eight samples come to this worker.
                std::fill_n(smoothing.sums + 3 * size_t(ss->at), 3, 0);
                smoothing.got[size_t(ss->at)] = 0;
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
    const int w = fast_job.w, h = fast_job.h;
    const int* const copy = plot_grid.cell_store;
    const uint8_t* const done = fast_buffers.done;
    const int key = smoothing.candidates[k], x = key % w, y = key / w;
    const size_t at = size_t(x) * size_t(h) + size_t(y);
    const int colour = smoothed(copy[at], smoothing.sums + 3 * size_t(k));
    const int nx[2] = {x + 1, x}, ny[2] = {y, y + 1};
    for (int j = 0; j < 2; j++) {
        if (nx[j] >= w || ny[j] >= h) continue;
        const uint8_t d = done[size_t(nx[j]) * size_t(h) + size_t(ny[j])];
        if (d == DONE_SMOOTHED || d == smoothing.mark) continue;   // done, or a candidate
        // A tag is the pixel's place times eight: the guesses follow the candidates.
        if ((int64_t(smoothing.n_candidates) + int64_t(g->keys.size()) + 1) * SAMPLES > INT_MAX) return;
        if (!selects_if(copy, nx[j], ny[j], w, h, at, colour)) continue;
        g->keys.push_back(ny[j] * w + nx[j]);
        g->sums.insert(g->sums.end(), 3, 0);
        g->counts.insert(g->counts.end(), SAMPLES, 0.0f);
    }
}

static void sample_give(FormulaStream* s, const int* tags, const int* results, const float* counts, int n) {
    SampleStream* ss = static_cast<SampleStream*>(s);
    const int nc = smoothing.n_candidates;
    for (int i = 0; i < n; i++) {
        const int v = iclamp0(results[i]), k = tags[i] / SAMPLES;
        int* const sums = k < nc ? smoothing.sums + 3 * size_t(k) : ss->guesses->sums.data() + 3 * size_t(k - nc);
        float* const found = k < nc ? smoothing.counts.data() + SAMPLES * size_t(k)
                                    : ss->guesses->counts.data() + SAMPLES * size_t(k - nc);
        found[tags[i] % SAMPLES] = counts[i];
        sums[0] += (v >> 16) & 255;
        sums[1] += (v >> 8) & 255;
        sums[2] += v & 255;
        if (k < nc && ++smoothing.got[size_t(k)] == SAMPLES) guess_likely(k, ss->guesses);
    }
}

static void sample_worker(int worker) {
    SampleStream ss;
    ss.take = sample_take;
    ss.give = sample_give;
    ss.stop = &fast_job.stop;
    ss.guesses = &smoothing.guesses[size_t(worker)];
    // The last guesses may come once the kernel holds no point any more.
    do fast_job.kernel(&ss);
    while (!fast_job.stop && ss.guess_at < ss.guesses->keys.size());
}

// The first pass's candidates, in scan order. The grid is column by column, so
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

static int* chunk_keys(int c) { return fast_buffers.sums + size_t(c) * SELECT_COLUMNS * size_t(fast_job.h); }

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

// Each chunk clears its columns' done bytes while it tests them.
static void select_worker(int) {
    const int w = fast_job.w, h = fast_job.h;
    const int* const grid = plot_grid.cell_store;
    for (int c; (c = select_scan.next.fetch_add(1, std::memory_order_relaxed)) < select_scan.chunks;) {
        if (fast_job.stop) break;
        const int x0 = c * SELECT_COLUMNS, x1 = imin(w, x0 + SELECT_COLUMNS);
        const size_t from = size_t(x0) * size_t(h), cells = size_t(x1 - x0) * size_t(h);
        std::memset(fast_buffers.done + from, 0, cells);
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
    const int w = fast_job.w, h = fast_job.h;
    for (int c; (c = select_scan.next.fetch_add(1, std::memory_order_relaxed)) < select_scan.chunks;) {
        const int* const keys = chunk_keys(c);
        int* const place = select_scan.place.data() + size_t(c) * size_t(h);
        for (int k = 0; k < select_scan.taken[size_t(c)]; k++) {
            const int key = keys[k], y = key / w;
            fast_buffers.candidates[place[y]++] = key;
            fast_buffers.done[size_t(key - y * w) * size_t(h) + size_t(y)] = smoothing.mark;
        }
    }
}

// The keys wait in the sums buffer (three ints per pixel), which the passes
// fill only later.
int first_candidates(uint8_t* abort) {
    const int h = fast_job.h;
    const int chunks = (fast_job.w + SELECT_COLUMNS - 1) / SELECT_COLUMNS;
    select_scan.chunks = chunks;
    select_scan.count.assign(size_t(chunks) * size_t(h), 0);
    select_scan.place.resize(size_t(chunks) * size_t(h));
    select_scan.taken.assign(size_t(chunks), 0);
    select_scan.next = 0;
    *abort = run_shares(*abort, select_worker, no_drain);
    if (*abort) return 0;
    int nc = 0;
    for (int y = 0; y < h; y++)
        for (int c = 0; c < chunks; c++) {
            const size_t at = size_t(c) * size_t(h) + size_t(y);
            select_scan.place[at] = nc;
            nc += select_scan.count[at];
        }
    select_scan.next = 0;
    *abort = run_shares(*abort, place_worker, no_drain);
    return nc;
}

// The samples of the pass's candidates, and of its likely pixels: these join
// the list after the candidates, in scan order, with their sums after the
// candidates' sums. Returns how many likely pixels there are in *nl.
uint8_t sample_pass(uint8_t abort, int nc, bool marked, int* nl) {
    *nl = 0;
    if (nc == 0 || abort) return abort;
    const int w = fast_job.w, h = fast_job.h;
    int* const candidates = fast_buffers.candidates;
    int* const sums = fast_buffers.sums;
    uint8_t* const done = fast_buffers.done;
    // The guesses leave out candidates: they carry the pass's mark.
    if (!marked) {
        KeyRows rows(w);
        for (int k = 0; k < nc; k++) done[size_t(rows.x_of(candidates[k])) * size_t(h) + size_t(rows.y)] = smoothing.mark;
    }
    smoothing.candidates = candidates;
    smoothing.sums = sums;
    smoothing.n_candidates = nc;
    smoothing.next = 0;
    // Never shrunk: growing it again would fill it with zeros first, which
    // every plot's first pass would pay for on this thread alone.
    if (smoothing.counts.size() < SAMPLES * size_t(nc)) smoothing.counts.resize(SAMPLES * size_t(nc));
    if (smoothing.got.size() < size_t(nc)) smoothing.got.resize(size_t(nc));
    smoothing.guesses.resize(size_t(fast_job.workers));
    for (Guesses& g : smoothing.guesses) {
        g.keys.clear();
        g.sums.clear();
        g.counts.clear();
    }
    abort = run_shares(abort, sample_worker, no_drain);
    if (abort) return abort;

    struct Guess { int key, worker, index; };
    std::vector<Guess> all;
    for (int j = 0; j < fast_job.workers; j++)
        for (size_t i = 0; i < smoothing.guesses[size_t(j)].keys.size(); i++)
            all.push_back({smoothing.guesses[size_t(j)].keys[i], j, int(i)});
    std::sort(all.begin(), all.end(), [](const Guess& a, const Guess& b) { return a.key < b.key; });
    if (smoothing.counts.size() < SAMPLES * (size_t(nc) + all.size()))
        smoothing.counts.resize(SAMPLES * (size_t(nc) + all.size()));
    int n = 0;
    for (size_t i = 0; i < all.size(); i++) {
        if (i > 0 && all[i].key == all[i - 1].key) continue;
        candidates[nc + n] = all[i].key;
        const Guesses& g = smoothing.guesses[size_t(all[i].worker)];
        std::memcpy(sums + 3 * (size_t(nc) + size_t(n)), g.sums.data() + 3 * size_t(all[i].index), 3 * sizeof(int));
        std::copy_n(g.counts.begin() + SAMPLES * all[i].index, SAMPLES,
                    smoothing.counts.begin() + SAMPLES * (ptrdiff_t(nc) + n));
        n++;
    }
    *nl = n;
    return abort;
}
