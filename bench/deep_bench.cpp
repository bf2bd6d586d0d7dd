// bench/deep_bench.cpp: the deep-zoom core on one thread: for each view, the
// reference orbits' and the tables' time, the plot's time over every pixel of
// the picture (by the clock and in processor time, which a busy machine
// disturbs far less), the iterations performed and skipped; then deep
// iterations per second against the double formula's, kernel width by kernel
// width, on one view both can draw.
//
//   build/release/bench/deep_bench                    # every view at 800x600 (but mini-1e-1000)
//   build/release/bench/deep_bench --view "1e-100 deep" --size 200x150   # one view (or "compare")
//   build/release/bench/deep_bench --centre X,Y --width W --maxit N [--julia --seed X,Y] --ascii
//   --no-bla: every iteration performed, none skipped; --kernel scalar|avx2|avx512 (default scalar; for compare, that width only)
//   --no-nucleus: the reference orbit at the view's centre, never at a minibrot's nucleus
//   --check: the picture, and the one with every iteration performed, against direct iteration in MPFR
//   (every pixel at its own point, on every hardware thread); --radius-scale S: the tables' radii times S
//   --minibrot: instead of the plot, the nearest minibrot's finder from each view's centre and from a
//   point a quarter of the width right of it and a fifth above (median of 5 runs)
//   --driver: instead, the whole plot through the threaded driver on the headless display (as the
//   explorer plots it) on one worker and on --workers N (default one per hardware thread), the
//   median of --runs R (default 3) each, with the reference orbit's time alone and the serial part
//   (the main thread's processor time, and by T(n) = S + P / n)
#include <mpfr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <thread>
#include <vector>

#include "bench/views.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "raster/raster.h"

namespace {

const char* const KERNEL_NAMES[] = {"scalar", "avx2", "avx512"};

using Clock = std::chrono::steady_clock;
double seconds_since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

// This thread's processor time: on a machine shared with other work it moves
// far less than the clock does.
double cpu_seconds() {
    timespec t;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + 1e-9 * double(t.tv_nsec);
}

struct Options {
    int         w = 800, h = 600;
    const char* view = nullptr;
    DeepPlace   custom = {false, nullptr, nullptr, nullptr, "0", "0", 1000};
    bool        ascii = false;
    bool        compare = true;
    bool        bla = true;
    KernelWidth kernel = KERNELS_SCALAR;
    bool        kernel_named = false;           // compare: that width only
    double      radius_scale = 1.0;
    bool        check = false;
    bool        minibrot = false;
    bool        nucleus = true;
    bool        driver = false;
    int         workers = 0;                    // --driver: 0, one per hardware thread
    int         runs = 3;
};

// The place's numbers, at bits enough for every digit written (and the
// exponent's zeros); cleared by the caller.
void read_place(const DeepPlace& v, mpfr_t cx, mpfr_t cy, mpfr_t sx, mpfr_t sy, mpfr_t width) {
    size_t chars = 0;
    for (const char* s : {v.centre_x, v.centre_y, v.seed_x, v.seed_y}) chars = std::max(chars, std::strlen(s));
    const long long exponent = std::abs(std::atoll(std::strchr(v.width, 'e') ? std::strchr(v.width, 'e') + 1 : "0"));
    const mpfr_prec_t prec = mpfr_prec_t(3.33 * double(chars + size_t(exponent))) + 128;
    mpfr_inits2(prec, cx, cy, sx, sy, width, (mpfr_ptr)nullptr);
    mpfr_set_str(cx, v.centre_x, 10, MPFR_RNDN);
    mpfr_set_str(cy, v.centre_y, 10, MPFR_RNDN);
    mpfr_set_str(sx, v.seed_x, 10, MPFR_RNDN);
    mpfr_set_str(sy, v.seed_y, 10, MPFR_RNDN);
    mpfr_set_str(width, v.width, 10, MPFR_RNDN);
}

void set_deep_view(const DeepPlace& v, int w, int h) {
    mpfr_t cx, cy, sx, sy, width;
    read_place(v, cx, cy, sx, sy, width);
    deep_view_set(v.julia, cx, cy, sx, sy, width, w, h, v.maxit);
    mpfr_clears(cx, cy, sx, sy, width, (mpfr_ptr)nullptr);
}

// x as d.dde-N, whatever its exponent.
std::string real_text(DeepReal x) {
    if (x.m == 0.0) return "0";
    const double l = std::log10(std::fabs(x.m)) + double(x.e) * std::log10(2.0), e = std::floor(l);
    char text[64];
    std::snprintf(text, sizeof text, "%.2fe%+.0f", std::pow(10.0, l - e), e);
    return text;
}

// --minibrot: the finder from the view's centre and from (a quarter of the
// width, a fifth of it) away, with the view's width and limit: the median
// time of five runs, what it found and how far from the start, in widths.
void time_minibrot(const char* name, const DeepPlace& v) {
    mpfr_t cx, cy, sx, sy, width, dx, dy;
    read_place(v, cx, cy, sx, sy, width);
    mpfr_inits2(mpfr_get_prec(cx), dx, dy, (mpfr_ptr)nullptr);
    for (int moved = 0; moved < 2; moved++) {
        if (moved) {
            mpfr_div_ui(dx, width, 4, MPFR_RNDN);
            mpfr_add(cx, cx, dx, MPFR_RNDN);
            mpfr_div_ui(dy, width, 5, MPFR_RNDN);
            mpfr_add(cy, cy, dy, MPFR_RNDN);
        }
        DeepMinibrot m;
        std::vector<double> times;
        for (int run = 0; run < 5; run++) {
            const auto t0 = Clock::now();
            deep_minibrot_find(&m, cx, cy, sx, sy, width, v.maxit, nullptr);
            times.push_back(seconds_since(t0));
        }
        std::sort(times.begin(), times.end());
        printf("%-12s from %-10s %.4f s (%.4f to %.4f): %s", name, moved ? "(w/4, w/5)" : "the centre", times[2],
               times[0], times[4], deep_minibrot_text(m.code));
        if (m.code == DEEP_MINIBROT_FOUND) {
            mpfr_sub(dx, m.nucleus_x, cx, MPFR_RNDN);
            mpfr_sub(dy, m.nucleus_y, cy, MPFR_RNDN);
            mpfr_hypot(dx, dx, dy, MPFR_RNDN);
            mpfr_div(dx, dx, width, MPFR_RNDN);
            printf(", period %lld, size %s, %.3g widths away, %ld bits, %d Newton steps, %lld iterations", m.period,
                   real_text(m.size).c_str(), mpfr_get_d(dx, MPFR_RNDN), long(m.prec), m.newton_steps, m.iterations);
        }
        printf("\n");
        if (m.code == DEEP_MINIBROT_FOUND && !std::strcmp(name, "custom")) {
            // The copy's view, for the renderer: digits down to a millionth of its size.
            const double log10_size = std::log10(std::fabs(m.size.m)) + double(m.size.e) * std::log10(2.0);
            const size_t digits = size_t(std::max(17.0, 6.0 - log10_size));
            mpfr_printf("             --centre %.*Rg,%.*Rg --width %.3Rg\n", int(digits), m.nucleus_x, int(digits),
                        m.nucleus_y, m.width);
        }
        deep_minibrot_free(&m);
    }
    mpfr_clears(cx, cy, sx, sy, width, dx, dy, (mpfr_ptr)nullptr);
}

void print_ascii(const std::vector<int>& pic, int w, int h) {
    static const char SHADES[] = " .:-=+*#%@";
    const int step = w / 100 + 1;
    for (int row = 0; row < h; row += 2 * step) {
        for (int col = 0; col < w; col += step) {
            const int v = pic[size_t(row) * w + col];
            putchar(v < 0 ? 'o' : SHADES[(((v >> 16) & 255) * 7 + ((v >> 8) & 255) * 3 + (v & 255)) / 4 % 10]);
        }
        putchar('\n');
    }
}

// The largest gap between two colours in any channel (codes count as black).
int colour_gap(int a, int b) {
    int gap = 0;
    for (int shift = 0; shift < 24; shift += 8) {
        const int ca = a < 0 ? 0 : (a >> shift) & 255, cb = b < 0 ? 0 : (b >> shift) & 255;
        gap = std::abs(ca - cb) > gap ? std::abs(ca - cb) : gap;
    }
    return gap;
}

// How far a picture is from another: the share of pixels whose colours
// differ by more than 4 and by more than 32 units in a channel, and the
// largest difference; --ascii draws where ('+' and '#', two rows to a line).
void print_gaps(const char* what, const std::vector<int>& pic, const std::vector<int>& want, const Options& o) {
    size_t off = 0, far = 0;
    int worst = 0;
    for (size_t k = 0; k < pic.size(); k++) {
        const int gap = colour_gap(pic[k], want[k]);
        off += gap > 4;
        far += gap > 32;
        worst = gap > worst ? gap : worst;
    }
    if (o.ascii)
        for (int row = 0; row < o.h; row += 2) {
            for (int col = 0; col < o.w; col++) {
                int gap = 0;
                for (int r = row; r < row + 2 && r < o.h; r++) {
                    const size_t k = size_t(r) * o.w + col;
                    gap = std::max(gap, colour_gap(pic[k], want[k]));
                }
                putchar(gap > 32 ? '#' : gap > 4 ? '+' : '.');
            }
            putchar('\n');
        }
    printf("         %s against direct iteration: %.4f%% off by more than 4, %.4f%% by more than 32, worst %d\n", what,
           100.0 * double(off) / double(pic.size()), 100.0 * double(far) / double(pic.size()), worst);
}

// --check: the picture against direct iteration in MPFR at 96 bits beyond
// what the pixel size needs; and the picture with every iteration performed
// (no tables) likewise, which shows what perturbation in doubles leaves.
void check_against_direct_iteration(const DeepPlace& v, const std::vector<int>& pic, const std::vector<double>& xs,
                                    const std::vector<double>& ys, const Options& o) {
    std::vector<int> direct(pic.size());
    const auto t0 = Clock::now();
    deep_direct_picture(v, o.w, o.h, deep_direct_precision(v, o.w, 96), direct.data());
    printf("         direct iteration: %.1f s on every hardware thread\n", seconds_since(t0));
    print_gaps(o.bla ? "with tables" : "every iteration performed", pic, direct, o);
    if (!o.bla) return;
    deep_bla_free();
    std::vector<int> every(xs.size());
    plot_kernel_batch(deep_kernel_pick(o.kernel), xs.data(), ys.data(), int(xs.size()), every.data());
    deep_counts_take();
    print_gaps("every iteration performed", every, direct, o);
}

// Where the view's reference starts: ", at a period-p nucleus (dx, dy)",
// the centre's offset from it in pixels, or nothing for the centre.
std::string reference_text() {
    const DeepOrbit& o = deep_view.view_orbit;
    if (o.period == 0) return "";
    char text[128];
    std::snprintf(text, sizeof text, ", at a period-%lld nucleus %.1f, %.1f pixels off", o.period, -deep_view.centre_dx,
                  -deep_view.centre_dy);
    return text;
}

// Every pixel of the picture once, through the stream kernel as a driver
// would run it.
void run_view(const char* name, const DeepPlace& v, const Options& o) {
    deep_reset();
    deep_view.nucleus = o.nucleus;
    const auto t0 = Clock::now();
    set_deep_view(v, o.w, o.h);
    deep_view_prepare(nullptr);
    const double orbit_s = seconds_since(t0);
    const auto tb = Clock::now();
    deep_view.bla_radius_scale = o.radius_scale;
    if (o.bla) deep_bla_build();
    const double table_s = seconds_since(tb);
    std::vector<double> xs(size_t(o.w) * o.h), ys(xs.size());
    for (int row = 0; row < o.h; row++)
        for (int col = 0; col < o.w; col++) {
            xs[size_t(row) * o.w + col] = col - o.w / 2;
            ys[size_t(row) * o.w + col] = row - o.h / 2;
        }
    std::vector<int> pic(xs.size());
    deep_counts_take();
    const auto t1 = Clock::now();
    const double c1 = cpu_seconds();
    plot_kernel_batch(deep_kernel_pick(o.kernel), xs.data(), ys.data(), int(xs.size()), pic.data());
    const double plot_s = seconds_since(t1), plot_cpu = cpu_seconds() - c1;
    const DeepCounts c = deep_counts_take();
    long long inside = 0;
    for (int r : pic) inside += r < 0;
    const double total = orbit_s + table_s + plot_s;
    printf("%-8s %s %dx%d limit %lld, %ld bits: orbits %.3f s (%lld + %lld entries%s), tables %.3f s, plot %.3f s "
           "(processor %.3f s), total %.3f s (orbit share %.1f%%)\n",
           name, KERNEL_NAMES[o.kernel], o.w, o.h, v.maxit, long(deep_view.prec), orbit_s, deep_view.view_orbit.len,
           deep_view.crit == &deep_view.crit_orbit ? deep_view.crit_orbit.len : 0LL, reference_text().c_str(), table_s,
           plot_s, plot_cpu, total, 100.0 * orbit_s / total);
    printf("         iterations %.4g performed + %.4g skipped = %.4g (%.0f per pixel), %lld inside, %.3g performed/s\n",
           double(c.performed), double(c.skipped), double(c.performed + c.skipped),
           double(c.performed + c.skipped) / double(pic.size()), inside, double(c.performed) / plot_s);
    if (o.ascii) print_ascii(pic, o.w, o.h);
    if (o.check) check_against_direct_iteration(v, pic, xs, ys, o);
}

double median_of(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

// One full plot of the place through the threaded driver on `workers`
// workers, from a fresh location (no orbit kept from before): its time,
// and the main thread's processor time in *main_cpu.
double driver_plot(const DeepPlace& v, int workers, bool nucleus, double* main_cpu) {
    deep_reset();
    deep_view.nucleus = nucleus;
    plot_options.workers = workers;
    view_params.formula = v.julia ? julia : mandelbrot;
    view_params.maxit = int(v.maxit);
    location_set(v.centre_x, v.centre_y, v.width, v.seed_x, v.seed_y);
    plot_state = PLOT_FULL;
    const auto t0 = Clock::now();
    const double c0 = cpu_seconds();
    plot_picture_fast();
    *main_cpu = cpu_seconds() - c0;
    return seconds_since(t0);
}

// --driver: the plot as the explorer makes it, on one worker and on many;
// the reference orbits (and whatever chooses them) timed alone, on this
// thread, as the driver computes them before any pixel; and the serial
// part: the main thread's processor time on many workers (it computes no
// pixel, and waits while they run: what it does is done alone; a machine
// shared with other work leaves it nearly as it is), and S in
// T(n) = S + P / n from the two medians (which adds the workers' uneven
// ends and, on a busy machine, whatever the others take from them).
void run_driver(const char* name, const DeepPlace& v, const Options& o) {
    if (screen.screen_w != o.w || screen.screen_h != o.h) headless_start(o.w, o.h, 3);
    if (plot_grid.w != o.w || plot_grid.h != o.h) plot_alloc(o.w, o.h);
    const int many = o.workers > 0 ? o.workers : int(std::thread::hardware_concurrency());
    std::vector<double> one, all, orbit, main_cpu;
    double cpu = 0.0;
    for (int run = 0; run < o.runs; run++) one.push_back(driver_plot(v, 1, o.nucleus, &cpu));
    const uint64_t calls = plot_formula_calls;
    for (int run = 0; run < o.runs; run++) {
        all.push_back(driver_plot(v, many, o.nucleus, &cpu));
        main_cpu.push_back(cpu);
    }
    for (int run = 0; run < o.runs; run++) {
        deep_reset();
        deep_view.nucleus = o.nucleus;
        view_params.formula = v.julia ? julia : mandelbrot;
        view_params.maxit = int(v.maxit);
        location_set(v.centre_x, v.centre_y, v.width, v.seed_x, v.seed_y);
        const auto t0 = Clock::now();
        plot_points_choose();
        deep_view_prepare(nullptr);
        orbit.push_back(seconds_since(t0));
    }
    const double t1 = median_of(one), tn = median_of(all), ref = median_of(orbit), alone = median_of(main_cpu);
    const double serial = many > 1 ? (double(many) * tn - t1) / double(many - 1) : t1;
    printf("%-12s %dx%d limit %lld: 1 worker %.3f s, %d workers %.3f s (x%.1f); reference %.1f ms (%ld bits, "
           "%lld entries%s), %.1f%% of 1 worker, %.1f%% of %d; serial part: main thread %.1f ms (%.1f%% of 1 "
           "worker), by T(n) %.1f ms (%.1f%%); %llu calls\n",
           name, o.w, o.h, v.maxit, t1, many, tn, t1 / tn, ref * 1e3, long(deep_view.prec), deep_view.view_orbit.len,
           reference_text().c_str(), 100.0 * ref / t1, 100.0 * ref / tn, many, alone * 1e3, 100.0 * alone / t1,
           serial * 1e3, 100.0 * serial / t1, (unsigned long long)calls);
    deep_reset();
}

// The double formula's iterations over the points, counted by its loop again
// (its cycle test ends inside points early, so it does fewer than deep zoom).
long long double_iterations(const std::vector<double>& xs, const std::vector<double>& ys, long long maxit) {
    long long total = 0;
    for (size_t k = 0; k < xs.size(); k++) {
        double zx = 0.0, zy = 0.0, sx = PERIOD_SAVED_INIT, sy = PERIOD_SAVED_INIT;
        long long i = 0, check = PERIOD_FIRST_CHECK, steps = 0;
        while (i < maxit && BAILOUT_SQ > zx * zx + zy * zy) {
            if (zx == sx && zy == sy) i = maxit;
            if (i == check) {
                check *= 2;
                sx = zx;
                sy = zy;
            }
            const double nx = zx * zx - zy * zy + xs[k];
            zy = 2.0 * (zy * zx) + ys[k];
            zx = nx;
            i++;
            steps++;
        }
        total += steps;
    }
    return total;
}

// The best processor time of three runs of a kernel over the points.
double best_time(FormulaKernelFn kernel, const std::vector<double>& xs, const std::vector<double>& ys,
                 std::vector<int>& out) {
    double best = 1e30;
    for (int run = 0; run < 3; run++) {
        const double c0 = cpu_seconds();
        plot_kernel_batch(kernel, xs.data(), ys.data(), int(xs.size()), out.data());
        best = std::min(best, cpu_seconds() - c0);
    }
    return best;
}

// Deep (no tables: every iteration performed) against the double formula,
// kernel width by kernel width, at the plot benchmark's 'boundary' view's
// centre and limit (1000) and the given width, at the same size: iterations
// per second of each, by the best processor time of three runs.
void compare_at(const Options& o, const char* name, double width) {
    const double cx = -0.7436447860, cy = 0.1318252536;
    const int maxit = 1000;
    view_params.centre_x = cx;
    view_params.centre_y = cy;
    view_params.width = width;
    view_params.maxit = maxit;
    view_params.formula = mandelbrot;
    std::vector<double> xs(size_t(o.w) * o.h), ys(xs.size()), px(xs.size()), py(xs.size());
    for (int row = 0; row < o.h; row++)
        for (int col = 0; col < o.w; col++) {
            const size_t k = size_t(row) * o.w + col;
            xs[k] = (col - o.w / 2) * width / o.w + cx;
            ys[k] = (row - o.h / 2) * width / o.w + cy;
            px[k] = col - o.w / 2;
            py[k] = row - o.h / 2;
        }
    const double double_its = double(double_iterations(xs, ys, maxit));

    deep_reset();
    mpfr_t mcx, mcy, zero, mw;
    mpfr_inits2(128, mcx, mcy, zero, mw, (mpfr_ptr)nullptr);
    mpfr_set_d(mcx, cx, MPFR_RNDN);
    mpfr_set_d(mcy, cy, MPFR_RNDN);
    mpfr_set_zero(zero, 1);
    mpfr_set_d(mw, width, MPFR_RNDN);
    deep_view_set(false, mcx, mcy, zero, zero, mw, o.w, o.h, maxit);
    mpfr_clears(mcx, mcy, zero, mw, (mpfr_ptr)nullptr);
    deep_view_prepare(nullptr);

    std::vector<int> out(xs.size());
    printf("%s, width %g, %dx%d, every iteration performed: %.4g double iterations\n", name, width, o.w, o.h,
           double_its);
    for (KernelWidth k : {KERNELS_SCALAR, KERNELS_AVX2, KERNELS_AVX512}) {
        if ((o.kernel_named && k != o.kernel) || !plot_kernels_select(k)) continue;   // not asked, or the processor lacks it
        const FormulaKernelFn deep = deep_kernel_pick(k);
        const double double_s = best_time(plot_kernels.mandelbrot, xs, ys, out);
        deep_counts_take();
        const double deep_s = best_time(deep, px, py, out);
        const double deep_its = double(deep_counts_take().performed) / 3.0;
        printf("  %-6s double %.3f s (%.3g it/s), deep %.3f s for %.4g iterations (%.3g it/s): deep costs %.2fx\n",
               KERNEL_NAMES[k], double_s, double_its / double_s, deep_s, deep_its, deep_its / deep_s,
               (double_its / double_s) / (deep_its / deep_s));
    }
    plot_kernels_select(KERNELS_BEST);
}

// The boundary view itself, where the double plot serves and neighbouring
// pixels' differences from the centre are far from in proportion; and the
// same place 1e-12 wide, where the explorer takes the deep plot (the double
// formula's pixels are still distinct points there).
void compare_with_doubles(const Options& o) {
    compare_at(o, "'boundary' view", 1e-4);
    compare_at(o, "the deep plot's range", 1e-12);
}

bool parse_pair(const char* s, const char** a, const char** b) {
    const char* comma = std::strchr(s, ',');
    if (!comma) return false;
    *a = strndup(s, size_t(comma - s));
    *b = comma + 1;
    return true;
}

}   // namespace

int main(int argc, char** argv) {
    Options o;
    for (int k = 1; k < argc; k++) {
        const char* a = argv[k];
        const char* next = k + 1 < argc ? argv[k + 1] : nullptr;
        if (!std::strcmp(a, "--size") && next && std::sscanf(next, "%dx%d", &o.w, &o.h) == 2) k++;
        else if (!std::strcmp(a, "--view") && next) o.view = argv[++k];
        else if (!std::strcmp(a, "--centre") && next && parse_pair(next, &o.custom.centre_x, &o.custom.centre_y)) k++;
        else if (!std::strcmp(a, "--seed") && next && parse_pair(next, &o.custom.seed_x, &o.custom.seed_y)) k++;
        else if (!std::strcmp(a, "--width") && next) o.custom.width = argv[++k];
        else if (!std::strcmp(a, "--maxit") && next) o.custom.maxit = std::atoll(argv[++k]);
        else if (!std::strcmp(a, "--julia")) o.custom.julia = true;
        else if (!std::strcmp(a, "--ascii")) o.ascii = true;
        else if (!std::strcmp(a, "--no-compare")) o.compare = false;
        else if (!std::strcmp(a, "--no-bla")) o.bla = false;
        else if (!std::strcmp(a, "--check")) o.check = true;
        else if (!std::strcmp(a, "--minibrot")) o.minibrot = true;
        else if (!std::strcmp(a, "--driver")) o.driver = true;
        else if (!std::strcmp(a, "--no-nucleus")) o.nucleus = false;
        else if (!std::strcmp(a, "--workers") && next) o.workers = std::atoi(argv[++k]);
        else if (!std::strcmp(a, "--runs") && next && std::atoi(next) > 0) o.runs = std::atoi(argv[++k]);
        else if (!std::strcmp(a, "--radius-scale") && next) o.radius_scale = std::atof(argv[++k]);
        else if (!std::strcmp(a, "--kernel") && next) {
            const char* name = argv[++k];
            o.kernel = !std::strcmp(name, "avx512") ? KERNELS_AVX512 : !std::strcmp(name, "avx2") ? KERNELS_AVX2 : KERNELS_SCALAR;
            o.kernel_named = true;
        }
        else {
            std::fprintf(stderr, "deep_bench: bad argument %s\n", a);
            return 2;
        }
    }
    if (o.minibrot) {
        if (o.custom.centre_x && o.custom.width) time_minibrot("custom", o.custom);
        else
            for (const DeepBenchView& v : DEEP_BENCH_VIEWS)
                if (o.view ? !std::strcmp(o.view, v.name) : !v.named_only) time_minibrot(v.name, v.place);
        return 0;
    }
    if (o.driver) {
        raster_attach();
        if (o.custom.centre_x && o.custom.width) run_driver("custom", o.custom, o);
        else
            for (const DeepBenchView& v : DEEP_BENCH_VIEWS)
                if (o.view ? !std::strcmp(o.view, v.name) : !v.named_only) run_driver(v.name, v.place, o);
        deep_reset();
        return 0;
    }
    if (o.custom.centre_x && o.custom.width) {
        run_view("custom", o.custom, o);
        return 0;
    }
    for (const DeepBenchView& v : DEEP_BENCH_VIEWS)
        if (o.view ? !std::strcmp(o.view, v.name) : !v.named_only) run_view(v.name, v.place, o);
    if (o.compare && (!o.view || !std::strcmp(o.view, "compare"))) compare_with_doubles(o);
    deep_reset();
    return 0;
}
