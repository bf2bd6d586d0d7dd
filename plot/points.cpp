// plot/points.cpp: how a plot turns pixels into points: the double plot's
// plane points, or the deep plot's offsets from the centre with the reference
// orbits and approximation tables they are iterated against.
#include <atomic>

#include "display/display.h"
#include "plot/deep/deep.h"
#include "plot/deep/pixel.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

// ---- The double plot ------------------------------------------------------------

// A sample's offset in plane units, in the order of operations the drivers
// have always used: offset * width / w.
static double plane_shift(float offset) { return double(offset) * view_params.width / plot_picture_w(); }

// ---- The deep plot ----------------------------------------------------------------

// Pixel (px, py) as its offset from the centre pixel (W / 2, H / 2) of the
// whole picture, whose centre the reference orbit starts from.
static void pixel_offset(int px, int py, double* x, double* y) {
    *x = double(px + plot_window.x - plot_picture_w() / 2);
    *y = double(py + plot_window.y - plot_picture_h() / 2);
}

static double pixel_shift(float offset) { return double(offset); }

static float deep_count(double ox, double oy) {
    DeepCounts counts;
    const float count = deep_point_count(ox, oy, &counts);
    deep_counts_add(counts);
    return count;
}

static int deep_formula(double ox, double oy) { return cell_of_count(deep_count(ox, oy)); }

void plot_points_choose() {
    // Chosen once, before the first plot, whichever plot it is: the deep
    // kernels follow the double ones' width.
    if (!plot_kernels.mandelbrot) plot_kernels_select(KERNELS_BEST);
    const bool formula_known = view_params.formula == mandelbrot || view_params.formula == julia;
    if (!formula_known || !location_deep()) {
        const bool is_julia = view_params.formula == julia;
        const CountFn count = !formula_known ? nullptr : is_julia ? julia_count : mandelbrot_count;
        plot_points = {false, view_params.formula, count, is_julia ? plot_kernels.julia : plot_kernels.mandelbrot,
                       pixel_to_plane, plane_shift};
        return;
    }
    const ViewLocation& l = view_location;
    deep_view_set(view_params.formula == julia, l.centre_x, l.centre_y, l.seed_x, l.seed_y, l.width,
                  plot_picture_w(), plot_picture_h(), view_params.maxit, l.typed);
    plot_points = {true, deep_formula, deep_count, deep_kernel_pick(plot_kernels.width), pixel_offset, pixel_shift};
}

// The reference orbits, computed on this thread; a stop (polled every quarter
// of a millisecond or so) leaves them to be continued by the next plot.
static struct {
    uint8_t abort = 0;
} orbit_poll;

static bool orbit_should_stop() {
    orbit_poll.abort = plot_should_stop(orbit_poll.abort);
    return orbit_poll.abort != 0;
}

static uint8_t prepare_orbits(uint8_t abort) {
    orbit_poll.abort = abort;
    if (abort == 0 && !deep_view_prepare(orbit_should_stop)) return imax(orbit_poll.abort, 1);
    return orbit_poll.abort;
}

uint8_t deep_prepare_here(uint8_t abort) {
    if (!plot_points.deep) return abort;
    abort = prepare_orbits(abort);
    if (abort == 0) deep_bla_build();
    return abort;
}

// The approximation tables on the workers, level by level: a level reads only
// the one below, and its runs split into ranges that any worker may build.
static struct {
    DeepBla* table = nullptr;
    int level = 0;
    std::atomic<long long> next{0};
} bla_job;

static const long long BLA_MERGES = 4096;   // merges a worker does at a time

// Merges per run of a level: one, but a whole block at the level that also
// builds the runs to the next stop.
static long long bla_cost(int level) { return level == DEEP_BLA_SKIP_LEVEL ? DEEP_BLA_SKIP_BLOCK : 1; }
static long long bla_range(int level) { return imax(1, int(BLA_MERGES / bla_cost(level))); }

static void bla_worker(int) {
    const long long count = bla_job.table->count[bla_job.level], range = bla_range(bla_job.level);
    for (long long a; (a = bla_job.next.fetch_add(range, std::memory_order_relaxed)) < count;)
        deep_bla_build_range(bla_job.table, bla_job.level, a, a + range < count ? a + range : count);
}

// Two orbits (a Julia view, or a Mandelbrot view from a seed other than 0)
// are computed at once, one on each of two workers; the main thread polls
// meanwhile, and a stop reaches them through the job's flag.
static std::atomic<bool> orbit_cut{false};       // an orbit stopped before its end

static bool orbit_worker_should_stop() { return fast_job.stop.load(std::memory_order_relaxed); }

static void orbit_worker(int worker) {
    const bool done = worker == 0   ? deep_view_prepare_own(orbit_worker_should_stop)
                      : worker == 1 ? deep_view_prepare_crit(orbit_worker_should_stop)
                                    : true;
    if (!done) orbit_cut = true;
}

static uint8_t prepare_orbits_apart(uint8_t abort) {
    if (abort != 0 || deep_view.crit != &deep_view.crit_orbit || fast_job.workers < 2) return abort;
    deep_view.bla_ready = false;
    orbit_cut = false;
    abort = run_workers(abort, orbit_worker, no_drain);
    return abort == 0 && orbit_cut ? 1 : abort;
}

uint8_t deep_prepare_workers(uint8_t abort) {
    if (!plot_points.deep) return abort;
    abort = prepare_orbits(prepare_orbits_apart(abort));
    if (abort != 0 || !deep_bla_alloc()) return abort;
    for (DeepBla* t : {&deep_view.view_bla, &deep_view.crit_bla})
        for (int l = DEEP_BLA_FIRST_LEVEL; l <= t->top; l++) {
            bla_job.table = t;
            bla_job.level = l;
            bla_job.next = 0;
            // A short level is quicker here than handed out.
            if (t->count[l] * bla_cost(l) <= BLA_MERGES) bla_worker(0);
            else abort = run_workers(abort, bla_worker, no_drain);
            if (abort != 0) return abort;
        }
    deep_bla_finish();
    return abort;
}
