// plot/scan.cpp: the fast driver's row scan after a lowered limit: the
// workers recompute the escaped cells row by row; this thread shows the rows
// in order as they are finished.
#include <algorithm>
#include <atomic>
#include <vector>

#include "display/display.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "raster/raster.h"
#include "util/util.h"

static struct {
    std::atomic<int> next_row{0};
    std::atomic<uint8_t>* row_done = nullptr;
    int shown = 0;                 // rows below this are on the display
} scan;

static void scan_worker(int) {
    const int w = fast_job.w, h = fast_job.h;
    int** const grid = plot_grid.cells;
    std::vector<double> xs(static_cast<size_t>(w)), ys(static_cast<size_t>(w));
    std::vector<int> at(static_cast<size_t>(w)), out(static_cast<size_t>(w));
    std::vector<float> counts(static_cast<size_t>(w));
    uint64_t calls = 0;
    for (;;) {
        if (fast_job.stop) break;
        const int y = scan.next_row.fetch_add(1);
        if (y >= h) break;
        int n = 0;
        for (int x = 0; x < w; x++)
            if (grid[x][y] >= 0) {
                plane(x, y, &xs[size_t(n)], &ys[size_t(n)]);
                at[size_t(n++)] = x;
            }
        plot_kernel_batch(fast_job.kernel, xs.data(), ys.data(), n, out.data(), &fast_job.stop, counts.data());
        // A row a stop cut short keeps its old cells: every cell of the grid
        // stays as the display shows it.
        if (std::find(out.begin(), out.begin() + n, CODE_UNVISITED) != out.begin() + n) break;
        calls += uint64_t(n);
        for (int k = 0; k < n; k++) {
            grid[at[size_t(k)]][y] = out[size_t(k)];
            plot_grid.counts[size_t(at[size_t(k)]) * size_t(h) + size_t(y)] = counts[size_t(k)];
        }
        scan.row_done[y].store(1, std::memory_order_release);
    }
    fast_job.calls += calls;
}

static void show_cell(int x, int y) {
    pixel_ops.put_display_pixel(x, y, shown_colour(plot_grid.cells[x][y], plot_grid.counts[size_t(x) * size_t(fast_job.h) + size_t(y)]));
}

// Rows are shown in order, each once it is finished.
static bool scan_drain() {
    while (scan.shown < fast_job.h && scan.row_done[scan.shown].load(std::memory_order_acquire)) {
        const int y = scan.shown++;
        for (int x = 0; x < fast_job.w; x++)
            show_cell(x, y);
    }
    return false;
}

uint8_t fast_row_scan(uint8_t abort) {
    const int h = plot_grid.h;
    std::atomic<uint8_t>* done = new (std::nothrow) std::atomic<uint8_t>[size_t(h)];
    if (!done) out_of_memory("for", plot_grid.w, h);
    for (int y = 0; y < h; y++) done[y].store(0, std::memory_order_relaxed);
    scan.row_done = done;
    scan.next_row = 0;
    scan.shown = 0;
    lock_display();
    abort = run_shares(abort, scan_worker, scan_drain);
    // After a stop, rows finished below one that was not are shown too.
    for (int y = scan.shown; y < h; y++)
        if (done[y].load(std::memory_order_acquire))
            for (int x = 0; x < fast_job.w; x++)
                show_cell(x, y);
    unlock_display();
    delete[] done;
    scan.row_done = nullptr;
    return abort;
}
