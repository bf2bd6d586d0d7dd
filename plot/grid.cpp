// plot/grid.cpp: the iteration grid and its fill queue, the abort poll, and
// the frame every driver runs its passes in (timing and the final copies).
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

PlotGrid    plot_grid;
uint8_t     plot_state = PLOT_FULL;
double      plot_time = 0.0;
uint64_t    plot_formula_calls = 0;
PlotOptions plot_options;
PlotPoints  plot_points;

// ---- Grid and queue -----------------------------------------------------------

void plot_free() {
    plot_release_kept();
    std::free(plot_grid.cells);
    std::free(plot_grid.cell_store);
    std::free(plot_grid.queue_x);
    std::free(plot_grid.queue_y);
    std::free(plot_grid.counts);
    std::free(plot_grid.samples);
    std::free(plot_grid.sample_counts);
    plot_grid = PlotGrid{};
}

void plot_note_samples(int at, const float* counts) {
    PlotGrid& g = plot_grid;
    const int per = SUPERSAMPLE_N * SUPERSAMPLE_N - 1;
    if (g.n_samples == g.samples_room) {
        const int room = g.samples_room < 1024 ? 1024 : g.samples_room * 2;
        g.samples = static_cast<int*>(mem_realloc(g.samples, size_t(room) * sizeof(int)));
        g.sample_counts = static_cast<float*>(mem_realloc(g.sample_counts, size_t(room) * per * sizeof(float)));
        g.samples_room = room;
    }
    g.samples[g.n_samples] = at;
    std::memcpy(g.sample_counts + size_t(g.n_samples) * per, counts, per * sizeof(float));
    g.n_samples++;
}

void plot_reset() {
    plot_free();
    plot_state = PLOT_FULL;
    plot_time = 0.0;
    plot_formula_calls = 0;
    plot_options = PlotOptions{};
    plot_window = PlotWindow{};
    plot_points = PlotPoints{};
    plot_kernels_select(KERNELS_BEST);
    deep_reset();
    colouring_reset();
}

[[noreturn]] void out_of_memory(const char* what, int w, int h) {
    char message[120];
    std::snprintf(message, sizeof message, "Not enough memory %s a %dx%d picture", what, w, h);
    fatal_error(message);
}

void plot_alloc(int w, int h) {
    plot_free();
    if (w <= 0 || h <= 0) return;
    // Queue indices and lengths are ints: the cell count must fit one.
    size_t n = size_t(w) * size_t(h);
    if (n > size_t(INT_MAX)) out_of_memory("for", w, h);
    int** cells = static_cast<int**>(std::malloc(size_t(w) * sizeof(int*)));
    int*  store = static_cast<int*>(mem_alloc_big(n * sizeof(int)));
    float* counts = static_cast<float*>(mem_alloc_big(n * sizeof(float)));
    if (!cells || !store || !counts) {
        std::free(cells);
        std::free(store);
        std::free(counts);
        out_of_memory("for", w, h);
    }
    for (int x = 0; x < w; x++) cells[x] = store + size_t(x) * size_t(h);
    // A fresh grid reads as never computed, so a row scan on it shows black
    // instead of stale memory.
    std::fill(store, store + n, CODE_UNVISITED);
    plot_grid.cells = cells;
    plot_grid.cell_store = store;
    plot_grid.counts = counts;
    plot_grid.w = w;
    plot_grid.h = h;
}

void plot_queue_alloc() {
    if (plot_grid.queue_x) return;
    const size_t n = size_t(plot_grid.w) * size_t(plot_grid.h);
    plot_grid.queue_x = static_cast<int*>(std::malloc(n * sizeof(int)));
    plot_grid.queue_y = static_cast<int*>(std::malloc(n * sizeof(int)));
    if (!plot_grid.queue_x || !plot_grid.queue_y) out_of_memory("for", plot_grid.w, plot_grid.h);
}

// ---- Abort poll ---------------------------------------------------------------

// The presses, middle presses and wheel notches seen when the plot began: a
// new one stops it, and the view loop then acts on it as on any other.
static struct {
    uint32_t presses = 0, middle_presses = 0;
    int      wheel = 0;
} stop_marks;

void plot_mark_input() {
    stop_marks = {input_state.mouse_presses, input_state.middle_presses, input_state.wheel};
}

uint8_t plot_should_stop(uint8_t abort) {
    frame_pump();
    if ((input_state.keys[VK_Q] & KEY_DOWN) || (input_state.keys[VK_ESCAPE] & KEY_DOWN)) abort |= 1;
    if (input_state.mouse_presses != stop_marks.presses || input_state.middle_presses != stop_marks.middle_presses ||
        input_state.wheel != stop_marks.wheel)
        abort |= 8;
    if (typed_text_take(nullptr, 0) != 0) abort |= 2;   // spent by the stop it asks for
    if (input_state.close_requested) abort |= 4;
    return abort;
}

// ---- The plot -----------------------------------------------------------------

void plot_run(const PlotPasses& passes) {
    // A grid of another size (or none) would be read out of bounds: make a
    // fresh one, and since it holds no picture, fill it from the border.
    uint8_t mode = plot_state;
    if (plot_grid.w != screen.screen_w || plot_grid.h != screen.screen_h || !plot_grid.cells) {
        plot_alloc(screen.screen_w, screen.screen_h);
        mode = PLOT_FULL;
    }
    plot_formula_calls = 0;
    uint8_t abort = 0;
    const uint32_t start = ticks_ms();
    plot_mark_input();
    if (plot_grid.w > 0 && plot_grid.h > 0) {
        // A deep full plot shows the cleared screen while its reference orbit
        // is computed, and leaves it so (every cell unvisited) when stopped then.
        // Text typed before a full plot is not a request to stop it: the fill
        // empties it before it first looks, and so must the orbit, which looks
        // first (or the same text, never emptied, would stop every deep plot).
        if (plot_points.deep && mode == PLOT_FULL) {
            clear_screen_buffers(0);
            typed_text_discard();
        }
        abort = passes.prepare(abort);
        if (abort != 0 && mode == PLOT_FULL) {
            std::fill(plot_grid.cell_store, plot_grid.cell_store + size_t(plot_grid.w) * size_t(plot_grid.h),
                      CODE_UNVISITED);
            plot_grid.queue_len = 0;
        }
        // Every plot smooths afresh, from the grid.
        plot_grid.n_samples = 0;
        if (abort == 0) abort = mode == PLOT_FULL ? passes.border_fill(abort) : passes.row_scan(abort);
        if (abort == 0) abort = passes.smooth(abort);
        // The drivers show a palette's colours cell by cell as they go; the
        // supersampled pixels, and a spread fitted to the whole view, come here.
        if (!colouring_is_classic()) plot_recolour();
    }
    const uint32_t end = ticks_ms();
    plot_time = MS_TO_SECONDS * (double(end) - double(start));
    if (plot_grid.w > 0 && plot_grid.h > 0) passes.copy();
}
