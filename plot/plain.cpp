// plot/plain.cpp: the plain single-threaded driver's passes: the border fill,
// the row scan after a lowered limit, and adaptive supersampling of strong
// edges. It is the reference every faster driver must match byte for byte.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "raster/raster.h"
#include "util/util.h"

// The cell of the point at (re, im), and its count where the formula has one.
static inline int compute(double re, double im, float* count) {
    if (!plot_points.count) {
        *count = NAN;
        return plot_points.formula(re, im);
    }
    *count = plot_points.count(re, im);
    return cell_of_count(*count);
}

// ---- Border fill --------------------------------------------------------------


// Appends (x, y) when it was never reached; queuing marks it, so no cell is
// queued twice (which also keeps a one-pixel-high or -wide border from counting
// its cells twice).
static inline void queue_cell(int x, int y) {
    int* cell = &plot_grid.cells[x][y];
    if (*cell != CODE_UNVISITED) return;
    *cell = CODE_QUEUED;
    plot_grid.queue_x[plot_grid.queue_len] = x;
    plot_grid.queue_y[plot_grid.queue_len] = y;
    plot_grid.queue_len++;
}

static uint8_t plot_border_fill(uint8_t abort) {
    const int w = plot_grid.w, h = plot_grid.h;
    int** const grid = plot_grid.cells;
    plot_queue_alloc();
    int* const queue_x = plot_grid.queue_x;
    int* const queue_y = plot_grid.queue_y;
    const int capacity = w * h;

    clear_screen_buffers(0);
    lock_display();
    std::fill(plot_grid.cell_store, plot_grid.cell_store + size_t(capacity), CODE_UNVISITED);

    // The border: top row, bottom row, left column, right column.
    plot_grid.queue_len = 0;
    for (int x = 0; x < w; x++) queue_cell(x, 0);
    for (int x = 0; x < w; x++) queue_cell(x, h - 1);
    for (int y = 1; y < h - 1; y++) queue_cell(0, y);
    for (int y = 1; y < h - 1; y++) queue_cell(w - 1, y);
    typed_text_discard();

    int queue_len = plot_grid.queue_len;
    for (int i = 0; i < queue_len && abort == 0; i++) {
        const int x = queue_x[i], y = queue_y[i];
        double re, im;
        plot_points.point(x, y, &re, &im);
        float count;
        const int cell = compute(re, im, &count);
        plot_formula_calls++;
        grid[x][y] = cell;
        plot_grid.counts[size_t(x) * size_t(h) + size_t(y)] = count;
        pixel_ops.put_display_pixel(x, y, shown_colour(cell, count));
        // Only escaped points spread the fill; inside points wall it off.
        if (cell >= 0) {
            for (int k = 0; k < FILL_OFFSETS.count; k++) {
                const int nx = x + FILL_OFFSETS.at[k].dx, ny = y + FILL_OFFSETS.at[k].dy;
                if (unsigned(nx) >= unsigned(w) || unsigned(ny) >= unsigned(h)) continue;
                if (queue_len < capacity && grid[nx][ny] == CODE_UNVISITED) {
                    grid[nx][ny] = CODE_QUEUED;
                    queue_x[queue_len] = nx;
                    queue_y[queue_len] = ny;
                    queue_len++;
                }
            }
        }
        if (i % POLL_EVERY == 0) abort = plot_should_stop(abort);
    }
    plot_grid.queue_len = queue_len;
    unlock_display();
    return abort;
}

// ---- Row scan after a lowered limit -------------------------------------------

// A lower limit cannot make an inside point escape: only escaped cells are
// recomputed; every cell is redrawn.
static uint8_t plot_row_scan(uint8_t abort) {
    const int w = plot_grid.w, h = plot_grid.h;
    int** const grid = plot_grid.cells;
    for (int y = 0; y < h && abort == 0; y++) {
        lock_display();
        for (int x = 0; x < w; x++) {
            int* cell = &grid[x][y];
            float* count = &plot_grid.counts[size_t(x) * size_t(h) + size_t(y)];
            if (*cell >= 0) {
                double re, im;
                plot_points.point(x, y, &re, &im);
                *cell = compute(re, im, count);
                plot_formula_calls++;
            }
            pixel_ops.put_display_pixel(x, y, shown_colour(*cell, *count));
        }
        abort = plot_should_stop(abort);
        unlock_display();
    }
    return abort;
}

// ---- Adaptive supersampling ---------------------------------------------------

// Works on a copy, so the grid keeps the raw formula results for the next
// row scan. A supersampled pixel changes what its neighbours compare against,
// so passes repeat until one changes nothing; each pixel is done at most once.
static uint8_t plot_smooth(uint8_t abort) {
    const int w = plot_grid.w, h = plot_grid.h;
    const size_t n = size_t(w) * size_t(h);
    int* copy = static_cast<int*>(std::malloc(n * sizeof(int)));
    uint8_t* done = static_cast<uint8_t*>(std::calloc(n, 1));
    if (!copy || !done) {
        std::free(copy);
        std::free(done);
        out_of_memory("to smooth", w, h);
    }
    for (int x = 0; x < w; x++)
        std::memcpy(copy + size_t(x) * size_t(h), plot_grid.cells[x], size_t(h) * sizeof(int));

    // The sample offsets in single precision: -1/3, exactly 0, +1/3.
    float offsets[SUPERSAMPLE_N + 1];
    int n_offsets = 0;
    const float step = 1.0f / float(SUPERSAMPLE_N);
    for (float a = -((float(SUPERSAMPLE_N) - 1.0f) / float(SUPERSAMPLE_N)) / 2.0f;
         a < SUPERSAMPLE_BOUND && n_offsets < SUPERSAMPLE_N + 1; a += step)
        offsets[n_offsets++] = a;
    const int samples = SUPERSAMPLE_N * SUPERSAMPLE_N;

    // Under another colouring the supersampled pixels wait for the plot's
    // last recolouring, with the samples' counts noted.
    const bool show = colouring_is_classic();
    lock_display();
    bool sampled = true;
    while (sampled) {
        sampled = false;
        for (int y = 0; y < h && abort == 0; y++) {
            for (int x = 0; x < w; x++) {
                const size_t at = size_t(x) * size_t(h) + size_t(y);
                // A queued cell was never computed (a stopped plot left it): its
                // samples would paint a picture the plot never made.
                if (done[at] || copy[at] == CODE_QUEUED) continue;
                const int c = iclamp0(copy[at]);
                const int right = iclamp0(copy[size_t(imin(x + 1, w - 1)) * size_t(h) + size_t(y)]);
                const int down = iclamp0(copy[size_t(x) * size_t(h) + size_t(imin(y + 1, h - 1))]);
                const int left = iclamp0(copy[size_t(iclamp0(x - 1)) * size_t(h) + size_t(y)]);
                const int up = iclamp0(copy[size_t(x) * size_t(h) + size_t(iclamp0(y - 1))]);
                // Two channels 64 or more apart always differ in their top two
                // bits, so the cheap masked test never hides a strong edge.
                if ((((right ^ c) | (down ^ c) | (left ^ c) | (up ^ c)) & SMOOTH_MASK) == 0) continue;
                const int d = imax(imax(colour_diff(c, right), colour_diff(c, down)),
                                   imax(colour_diff(c, left), colour_diff(c, up)));
                if (d < SMOOTH_DIFF_MIN) continue;

                if (show) pixel_ops.put_display_pixel(x, y, 0xFFFFFF);   // progress mark
                double px, py;
                plot_points.point(x, y, &px, &py);
                int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
                float counts[SUPERSAMPLE_N * SUPERSAMPLE_N];
                int n = 0;
                for (int i = 0; i < n_offsets; i++) {
                    for (int j = 0; j < n_offsets; j++) {
                        if (offsets[i] == 0.0f && offsets[j] == 0.0f) continue;
                        const int v = iclamp0(compute(px + plot_points.shift(offsets[i]),
                                                      py + plot_points.shift(offsets[j]), &counts[n++]));
                        plot_formula_calls++;
                        r += (v >> 16) & 255;
                        g += (v >> 8) & 255;
                        b += v & 255;
                    }
                }
                const int colour = ((r / samples) * 256 + g / samples) * 256 + b / samples;
                copy[at] = colour;
                plot_note_samples(int(at), counts);
                if (show) pixel_ops.put_display_pixel(x, y, uint32_t(colour));
                done[at] = 1;
                sampled = true;
            }
            abort = plot_should_stop(abort);
        }
    }
    unlock_display();
    std::free(copy);
    std::free(done);
    return abort;
}

const PlotPasses PLAIN_PASSES = {deep_prepare_here, plot_border_fill, plot_row_scan, plot_smooth,
                                 copy_display_to_buffers};
