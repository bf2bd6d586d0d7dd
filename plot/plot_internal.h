// plot/plot_internal.h: what the files of the plot engine share: the end of an
// orbit, the fill neighbourhood, the edge test, and the frame every driver
// runs its passes in (the colour map is in colour_map.h).
#pragma once
#include <bit>
#include <cmath>

#include "plot/colour_map.h"
#include "plot/plot.h"
#include "util/util.h"

// A finished orbit's count: the limit or cycle code, or the smooth count of
// an escaped point, from its count i and its z at the escape; and its cell.
float escape_count(long long i, double zx, double zy, long long maxit);
inline int escape_result(long long i, double zx, double zy, long long maxit) {
    return cell_of_count(escape_count(i, zx, zy, maxit));
}

// The formulas' counts for the scalar kernels: CODE_UNVISITED's once `stop`
// is set (it is looked at every KERNEL_STOP_CHECK iterations; a loop below the
// cycle test's limit is short and never looks).
float mandelbrot_stoppable(double x, double y, const std::atomic<bool>* stop);
float julia_stoppable(double x, double y, const std::atomic<bool>* stop);

struct FillOffset { int dx, dy; };

// The 37 offsets with dx*dx + dy*dy <= 10 inside the 7 x 7 square, dx outer and
// dy inner: the order in which an escaped cell queues its neighbours.
struct FillOffsets { FillOffset at[49]; int count; };
static constexpr FillOffsets make_fill_offsets() {
    FillOffsets o{};
    for (int dx = -3; dx <= 3; dx++)
        for (int dy = -3; dy <= 3; dy++)
            if (dx * dx + dy * dy <= FILL_RADIUS_SQ) o.at[o.count++] = {dx, dy};
    return o;
}
static constexpr FillOffsets FILL_OFFSETS = make_fill_offsets();
static_assert(FILL_OFFSETS.count == 37);

static inline int channel_diff(int a, int b, int shift) {
    int d = ((a >> shift) & 255) - ((b >> shift) & 255);
    return d < 0 ? -d : d;
}

static inline int colour_diff(int a, int b) {
    return imax(channel_diff(a, b, 16), imax(channel_diff(a, b, 8), channel_diff(a, b, 0)));
}

[[noreturn]] void out_of_memory(const char* what, int w, int h);
// The queue's room, made when the plain fill first needs it: the fast fill
// computes in an order of its own and keeps only queue_len.
void plot_queue_alloc();
void copy_display_to_buffers();   // display rows into the draw buffer and the saved picture
// What the display shows for a cell with its count as it is computed: the
// cell itself under the specified map, else the colouring's colour (black for
// codes).
inline uint32_t shown_colour(int cell, float count) {
    return uint32_t(colouring_is_classic() ? iclamp0(cell) : cell >= 0 ? colour_of_count(count) : 0);
}

// Buffers a driver keeps from one plot to the next are freed with the grid
// (plot/kept.cpp): the driver hands over its release function when it makes
// them (once per function until the next plot_free, which calls
// plot_release_kept).
void plot_keep_until_free(void (*release)());
void plot_release_kept();

// How a plot turns pixels into the points its formula takes: plane points for
// the double plot; for the deep plot, offsets from the centre in pixels, which
// doubles hold exactly, supersamples included. Chosen by plot_points_choose
// (points.cpp) once per plot, before the passes; read by the drivers.
struct PlotPoints {
    bool            deep = false;
    FormulaFn       formula = nullptr;          // the plain driver's
    CountFn         count = nullptr;            // its counts, where known (formula's cells are their cells)
    FormulaKernelFn kernel = nullptr;           // the fast driver's
    void   (*point)(int px, int py, double* x, double* y) = nullptr;
    double (*shift)(float offset) = nullptr;    // a sample's offset from its pixel, in point units
};
extern PlotPoints plot_points;
void plot_points_choose();
// The deep plot's reference orbits (stopped by the poll) and approximation
// tables, before the passes: on this thread, or with the tables on the workers.
// Nothing for the double plot.
uint8_t deep_prepare_here(uint8_t abort);
uint8_t deep_prepare_workers(uint8_t abort);

// The passes of a plot driver. plot_run does what every driver shares: a grid
// of the screen's size, the timing, and the final copies.
struct PlotPasses {
    uint8_t (*prepare)(uint8_t abort);
    uint8_t (*border_fill)(uint8_t abort);
    uint8_t (*row_scan)(uint8_t abort);
    uint8_t (*smooth)(uint8_t abort);
    void    (*copy)();              // the display into the draw buffer and the saved picture
};
void plot_run(const PlotPasses& passes);

// The drivers' passes: the plain reference (plain.cpp) and the threaded one
// (fill.cpp, scan.cpp, smooth_walk.cpp, with fast_start before and
// fast_finish after).
extern const PlotPasses PLAIN_PASSES, FAST_PASSES;
bool fast_driver_handles();        // the formula and the screen size suit the fast driver
void fast_start();                 // the view and the kernel as the workers will see them
void fast_finish();                // the formula calls the workers counted

// What the fast driver's workers did during its last plot, for the
// benchmarks: its wall time less any_busy_s is the serial part, the time in
// which no worker had anything to do. Written by the runs; reset by each plot.
struct PlotWork {
    int      workers = 0;
    uint64_t runs = 0;             // runs of the workers
    double   any_busy_s = 0.0;     // wall time in which some worker was in its share of a run
    double   busy_s = 0.0;         // the workers' time in their shares, summed
};
extern PlotWork plot_work;
