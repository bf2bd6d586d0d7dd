// tests/plot/plot_fast_test.cpp: the threaded plot against the plain one, byte
// for byte (grid, display, draw buffer, saved picture), the vector kernel
// against the scalar one, and stopping or minimising while the workers run.
#include <gtest/gtest.h>

#include <bit>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "plot/plot.h"
#include "display/display.h"
#include "bench/views.h"
#include "display/platform_headless.h"
#include "tests/support/plot_support.h"
#include "tests/support/support.h"
#include "util/util.h"

// Besides the benchmark's views, variants below the cycle-test limit.
static const PlotView LIMIT_VIEWS[] = {
    {"whole-150", mandelbrot, -0.5, 0.0, 3.0, 150, 0.0, 0.0},
    {"julia-199", julia, 0.0, 0.0, 3.5, 199, -0.8, 0.156},
    {"seeded-200", mandelbrot, -0.5, 0.1, 2.5, 200, 0.1, -0.05},
};

// A full plot of v, then a replot with the limit lowered, by one driver.
static void plot_both_ways(const PlotView& v, void (*plot)(), Picture* full, Picture* lowered) {
    use_view(v);
    plot_state = PLOT_FULL;
    plot();
    *full = take_picture();
    view_params.maxit = imax(1, v.maxit / 3);
    plot_state = PLOT_LOWERED_LIMIT;
    plot();
    *lowered = take_picture();
}

struct Size { int w, h, bpp; };

static void compare_views(Size s, int workers, KernelWidth kernels, bool guess_none = false) {
    auto compare = [&](const PlotView& v) {
        SCOPED_TRACE(v.name);
        reset_all();
        headless_start(s.w, s.h, s.bpp);
        plot_alloc(s.w, s.h);
        Picture plain_full, plain_lowered, fast_full, fast_lowered;
        plot_both_ways(v, plot_picture_plain, &plain_full, &plain_lowered);
        plot_options.workers = workers;
        plot_options.guess_none = guess_none;
        plot_kernels_select(kernels);
        plot_both_ways(v, plot_picture_fast, &fast_full, &fast_lowered);
        expect_same(plain_full, fast_full);
        expect_same(plain_lowered, fast_lowered);
    };
    for (const PlotView& v : BENCH_VIEWS) compare(v);
    for (const PlotView& v : LIMIT_VIEWS) compare(v);
}

struct PlotFast : ::testing::Test {
    void SetUp() override { reset_all(); }
};

TEST_F(PlotFast, SmallOddPicturesMatchThePlainPlot) {
    for (int bpp : {3, 4})
        for (int workers : {1, 2, 5}) {
            SCOPED_TRACE(testing::Message() << bpp << " bytes, " << workers << " workers");
            compare_views({37, 23, bpp}, workers, KERNELS_BEST);
        }
}

// With no cell computed ahead, the fill finds the whole closure in rounds of
// missing cells, both on this thread and, once a round is long, on the workers.
TEST_F(PlotFast, AFillThatGuessesNothingAheadMatchesThePlainPlot) {
    for (int workers : {1, 3}) {
        SCOPED_TRACE(workers);
        compare_views({240, 180, 3}, workers, KERNELS_BEST, true);
    }
}

// ---- Made-up pictures: the fill's closure against the plain fill's -----------------

// A picture of formula results, one per pixel, that both drivers plot: the
// plain one through the formula, the fast one through a kernel. The view is
// centred on 0 with one plane unit per pixel, so a point maps back to the
// pixel it lies in (samples to a neighbour).
static struct {
    int w = 0, h = 0;
    std::vector<int> cells;   // y * w + x
    std::atomic<int> points{0};
    std::atomic<int> stopped_at{-1};   // points when Q went down
    int stop_after = -1;      // points, then Q goes down
    bool paced = false;       // the workers' points go at the pace of the polls
    int slow_row = -1;        // if set, the points of this row wait for Q instead
    bool samples_white = false;   // a sample (off a pixel's centre) is white
} made_up;

// Workers' points go at the pace of the main thread's input polls: a batch
// waits for the next poll before it is handed back, so a stop made in a poll
// is seen before more than a batch or two more are taken, however busy the
// machine is. (The main thread computes some points itself: those never wait.)
static struct {
    std::atomic<int> polls{0};
    std::thread::id  main_thread;
} pace;

static void wait_until(const std::function<bool()>& done) {
    if (std::this_thread::get_id() == pace.main_thread) return;
    const auto give_up = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done() && std::chrono::steady_clock::now() < give_up)
        std::this_thread::sleep_for(std::chrono::microseconds(20));
}

static void wait_for_a_poll() {
    const int seen = pace.polls.load();
    wait_until([seen] { return pace.polls.load() != seen; });
}

static int made_up_formula(double x, double y) {
    const double rx = std::round(x), ry = std::round(y);
    if (made_up.samples_white && (std::fabs(x - rx) > 0.1 || std::fabs(y - ry) > 0.1)) return 0xFFFFFF;
    const int px = std::clamp(int(rx) + made_up.w / 2, 0, made_up.w - 1);
    const int py = std::clamp(int(ry) + made_up.h / 2, 0, made_up.h - 1);
    return made_up.cells[size_t(py) * size_t(made_up.w) + size_t(px)];
}

static void made_up_kernel(FormulaStream* s) {
    double xs[8], ys[8];
    int tags[8], out[8];
    float counts[8];   // made-up colours have no count: escaped, black in every map
    std::fill(counts, counts + 8, std::nanf(""));
    for (int n; (n = s->take(s, xs, ys, tags, 8)) > 0;) {
        bool slow_row = false;
        for (int k = 0; k < n; k++) {
            out[k] = made_up_formula(xs[k], ys[k]);
            slow_row |= int(std::round(ys[k])) + made_up.h / 2 == made_up.slow_row;
        }
        if (slow_row) wait_until([] { return made_up.stopped_at.load() >= 0; });
        else if (made_up.paced) wait_for_a_poll();
        made_up.points += n;
        s->give(s, tags, out, counts, n);
    }
}

static void press_q_after_points() {
    pace.polls++;
    if (made_up.stop_after < 0 || made_up.points.load() < made_up.stop_after || made_up.stopped_at >= 0) return;
    made_up.stopped_at = made_up.points.load();
    headless_key(VK_Q, true);
}

// A fast plot of the made-up picture, its points paced by the polls, with Q
// pressed once `points` points have been computed.
static void plot_fast_stopped_after(int points) {
    plot_kernels.mandelbrot = made_up_kernel;
    made_up.paced = true;
    pace.main_thread = std::this_thread::get_id();
    made_up.points = 0;
    made_up.stopped_at = -1;
    made_up.stop_after = points;
    headless_set_frame_hook(press_q_after_points);
    plot_picture_fast();
    headless_set_frame_hook(nullptr);
    headless_key(VK_Q, false);
    made_up.stop_after = -1;
    made_up.paced = false;
}

// Escaped cells (three colours far apart) with inside cells (-1) where
// inside(x, y) says. Without `inside`: a white first column, the rest black
// (with white samples, chains of changes along the rows, across the bands).
static void make_picture(int w, int h, bool (*inside)(int x, int y, int w, int h)) {
    made_up.w = w;
    made_up.h = h;
    made_up.cells.resize(size_t(w) * size_t(h));
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++)
            made_up.cells[size_t(y) * size_t(w) + size_t(x)] =
                !inside                ? (x == 0 ? 0xFFFFFF : 0)
                : inside(x, y, w, h)   ? -1
                : (x / 5 + y / 3) % 3 == 0 ? 0xF04010
                : (x + y) % 2          ? 0x10C0F0
                                       : 0x206020;
}

static void use_made_up_view(int w, int h) {
    headless_start(w, h, 4);
    plot_alloc(w, h);
    use_view({"made-up", mandelbrot, 0.0, 0.0, double(w), 1000, 0.0, 0.0});
}

static const struct {
    const char* name;
    bool (*inside)(int x, int y, int w, int h);
} PICTURES[] = {
    // Every guide point inside: the fill leaves out every block and finds the
    // whole closure itself.
    {"guides inside", [](int x, int y, int w, int h) { return (x % 8 == 0 || x == w - 1) && (y % 8 == 0 || y == h - 1); }},
    // Walls three cells thick stop the fill; two thick it reaches over them.
    // Gaps sit either side of a word's edge.
    {"walls", [](int x, int y, int, int) {
         const bool thick = x >= 20 && x < 23 && y != 10, thin = x >= 70 && x < 72 && y > 4;
         const bool wall = y >= 25 && y < 28 && x != 63 && x != 64 && x != 90;
         return thick || thin || wall;
     }},
    // A lane between inside rows, with gaps of one and two cells (which the
    // fill reaches over, one across a word's edge) and of three (which stop it).
    {"lane", [](int x, int y, int, int h) {
         return y != h / 2 || x == 10 || x == 20 || x == 21 || (x >= 30 && x <= 32) || (x >= 40 && x <= 42) ||
                x == 62 || x == 63 || x == 128;
     }},
    // A corridor winding down and up between walls: a sweep per turn.
    {"corridor", [](int x, int y, int, int h) {
         const int lane = x / 6;
         return x % 6 < 3 && (lane % 2 ? y < h - 6 : y >= 6);
     }},
    {"chains", nullptr},
    // Rings of inside cells, 1 to 4 thick, some broken.
    {"rings", [](int x, int y, int w, int h) {
         const double r = std::hypot(x - w / 2.0, y - h / 2.0);
         return (r > 8 && r < 9) || (r > 14 && r < 16 && x != w / 2) || (r > 22 && r < 26);
     }},
};

// With white samples every supersampled pixel changes, and its change
// selects its neighbours in turn: the smoothing walk's bands must hand each
// row over exactly.
TEST_F(PlotFast, MadeUpPicturesFillAsThePlainFillDoes) {
    const struct { int w, h; } sizes[] = {{130, 57}, {129, 64}, {65, 9}, {5, 7}};
    for (const auto& picture : PICTURES)
        for (auto size : sizes)
            for (int workers : {1, 3})
                for (bool guess_none : {false, true}) {
                    const bool white = guess_none;   // both ways, without doubling the cases
                    SCOPED_TRACE(testing::Message() << picture.name << " " << size.w << "x" << size.h << " "
                                                    << workers << " workers" << (guess_none ? ", no guesses" : ""));
                    reset_all();
                    use_made_up_view(size.w, size.h);
                    make_picture(size.w, size.h, picture.inside);
                    made_up.samples_white = white;
                    view_params.formula = made_up_formula;
                    plot_picture_plain();
                    const Picture want = take_picture();
                    const int want_queue = plot_grid.queue_len;
                    view_params.formula = mandelbrot;
                    plot_kernels.mandelbrot = made_up_kernel;
                    plot_options.workers = workers;
                    plot_options.guess_none = guess_none;
                    plot_picture_fast();
                    made_up.samples_white = false;
                    expect_same(want, take_picture());
                    ASSERT_EQ(want_queue, plot_grid.queue_len);
                }
}

// Stopped at any point of the fill, the grid holds only true results of cells
// it reached, queued cells and unvisited ones, all three buffers show it, and
// the queue holds every reached cell.
TEST_F(PlotFast, AFillStoppedAnywhereLeavesAConsistentPicture) {
    for (bool guess_none : {false, true})
        for (int stop_after : {10, 300, 1500, 4000}) {
            SCOPED_TRACE(testing::Message() << stop_after << " points" << (guess_none ? ", no guesses" : ""));
            reset_all();
            use_made_up_view(130, 57);
            make_picture(130, 57, PICTURES[1].inside);
            view_params.formula = made_up_formula;
            plot_picture_plain();
            const int closure = plot_grid.queue_len;
            view_params.formula = mandelbrot;
            plot_options.workers = 2;
            plot_options.guess_none = guess_none;
            plot_fast_stopped_after(stop_after);
            int reached = 0;
            for (int y = 0; y < 57; y++)
                for (int x = 0; x < 130; x++) {
                    const int c = plot_grid.cells[x][y];
                    if (c != CODE_QUEUED && c != CODE_UNVISITED) {
                        ASSERT_EQ(made_up.cells[size_t(y) * 130 + x], c) << x << "," << y;
                    }
                    reached += c != CODE_UNVISITED;
                    ASSERT_EQ(saved_pixel(x, y), uint32_t(iclamp0(c))) << x << "," << y;
                    ASSERT_EQ(draw_pixel(x, y), uint32_t(iclamp0(c))) << x << "," << y;
                }
            EXPECT_EQ(reached, plot_grid.queue_len);
            EXPECT_LT(plot_formula_calls, uint64_t(closure));   // it did stop
        }
}

// A replot with a lowered limit after a stopped plot: the cells the stop left
// queued were never computed and stay black. Smoothing the edge between them
// and the computed cells must not creep into them, pass after pass, with
// samples the plot never made.
TEST_F(PlotFast, SmoothingLeavesTheQueuedCellsOfAStoppedPlotBlack) {
    const int w = 40, h = 20;
    use_made_up_view(w, h);
    make_picture(w, h, [](int, int, int, int) { return false; });
    auto stopped_grid = [&] {
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++)
                plot_grid.cells[x][y] = y >= 8 && y < 12 ? CODE_QUEUED : made_up.cells[size_t(y) * size_t(w) + size_t(x)];
    };
    stopped_grid();
    view_params.formula = made_up_formula;
    plot_state = PLOT_LOWERED_LIMIT;
    plot_picture_plain();
    const Picture plain = take_picture();
    stopped_grid();
    view_params.formula = mandelbrot;
    plot_kernels.mandelbrot = made_up_kernel;
    plot_options.workers = 2;
    plot_picture_fast();
    expect_same(plain, take_picture());
    for (int y = 8; y < 12; y++)
        for (int x = 0; x < w; x++) ASSERT_EQ(saved_pixel(x, y), 0u) << x << "," << y;
}

// A row whose first pixel is white and whose samples are all white: each
// pixel's change selects the next one, which computes its samples on the
// spot. Q in the middle of such a row stops the walk within a pixel or two,
// and the grid, which the walk smooths in place, gets its formula results
// back all the same.
TEST_F(PlotFast, TheSmoothingWalkStopsWithinARow) {
    use_made_up_view(60, 5);
    make_picture(60, 5, nullptr);
    made_up.samples_white = true;
    plot_options.workers = 2;
    plot_fast_stopped_after(600);   // past the fill (about 320 points) and the first samples
    made_up.samples_white = false;
    ASSERT_GE(made_up.stopped_at.load(), 0);
    // The pixels in hand (eight samples each) and a point or two before the poll.
    EXPECT_LE(made_up.points.load() - made_up.stopped_at.load(), 24);
    EXPECT_GT(plot_grid.n_samples, 0);   // the walk had smoothed some
    for (int y = 0; y < 5; y++)
        for (int x = 0; x < 60; x++) ASSERT_EQ(plot_grid.cells[x][y], made_up.cells[size_t(y) * 60 + size_t(x)]) << x << "," << y;
}

// The rows of a lowered-limit replot finish out of order: one worker is held
// up in the slow first row while the other finishes all the others. Q then
// cuts the first row short; the rows finished below it are shown all the
// same, and the row cut short keeps its old cells, so the grid is what the
// picture shows.
TEST_F(PlotFast, AStoppedRowScanShowsEveryRowItChanged) {
    const int w = 40, h = 12;
    use_made_up_view(w, h);
    make_picture(w, h, nullptr);
    for (int& c : made_up.cells) c = 0x204080;
    plot_options.workers = 2;
    plot_kernels.mandelbrot = made_up_kernel;
    plot_picture_fast();
    for (int& c : made_up.cells) c = 0xC08040;   // what the lower limit gives
    plot_state = PLOT_LOWERED_LIMIT;
    made_up.slow_row = 0;
    plot_fast_stopped_after((h - 1) * w);   // every row but the slow one
    made_up.slow_row = -1;
    int changed = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            const int c = plot_grid.cells[x][y];
            changed += c == 0xC08040;
            ASSERT_EQ(saved_pixel(x, y), uint32_t(c)) << x << "," << y;
        }
    EXPECT_EQ(plot_grid.cells[0][0], 0x204080);   // the slow row was cut short
    EXPECT_EQ(changed, (h - 1) * w);
}

// The constant of the golden-mean rotation on the main cardioid's rim: its
// critical orbit circles a disk for ever and never repeats a point exactly,
// so no cycle is found and it runs every iteration of any limit.
static const double SIEGEL_X = -0.3905408702184, SIEGEL_Y = -0.5867879073469687;

// The Siegel point (and the critical point of its Julia set) runs every
// iteration of the largest limit: several seconds each. A stop set
// while the kernel holds them makes it drop them and return; points that
// finished are still handed over.
TEST_F(PlotFast, AStoppedKernelDropsThePointsItHolds) {
    headless_start(64, 64, 3);
    view_params.maxit = 2147483647;
    std::vector<double> xs, ys;
    for (int k = 0; k < 24; k++) {
        xs.push_back(0.0);
        ys.push_back(0.0);
    }
    const int n = int(xs.size());
    for (KernelWidth width : {KERNELS_SCALAR, KERNELS_AVX2, KERNELS_AVX512})
        for (bool is_julia : {false, true}) {
            if (!plot_kernels_select(width)) continue;
            SCOPED_TRACE(testing::Message() << plot_kernels.name << (is_julia ? " julia" : " mandelbrot"));
            view_params.seed_x = is_julia ? SIEGEL_X : 0.0;
            view_params.seed_y = is_julia ? SIEGEL_Y : 0.0;
            for (int k = 0; k < n; k++) {   // escapes at once, or runs to the limit
                xs[size_t(k)] = k % 3 == 0 ? 3.0 : is_julia ? 0.0 : SIEGEL_X;
                ys[size_t(k)] = k % 3 == 0 ? 0.0 : is_julia ? 0.0 : SIEGEL_Y;
            }
            StoppingStream s(xs, ys);
            (is_julia ? plot_kernels.julia : plot_kernels.mandelbrot)(&s);
            // The first point escapes at once, before any look at the flag.
            EXPECT_EQ(s.given[0], 1);
            EXPECT_EQ(s.result[0], 0);
            for (int k = 1; k < n; k++) {
                if (k % 3 != 0) {
                    EXPECT_EQ(s.given[size_t(k)], 0) << k;
                }
            }
        }
}

// A fatal error from the pump (the display cannot be made again after a
// restore) while the workers are in the middle of a run ends the program at
// once, with the usual message and status, and nothing they use is freed
// under them (the sanitizer builds would say so).
TEST(PlotFastExit, AFatalErrorWhileWorkersRunEndsTheProgramCleanly) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
#if defined(__SANITIZE_ADDRESS__)
    // The child's finding must not pass for the fatal error's status.
    const char* options = std::getenv("ASAN_OPTIONS");
    setenv("ASAN_OPTIONS", (std::string(options ? options : "") + ":exitcode=66").c_str(), 1);
#endif
    EXPECT_EXIT(
        {
            reset_all();
            headless_start(200, 150, 4);
            plot_alloc(200, 150);
            use_view({"slow", mandelbrot, -0.75, 0.0, 3.0, 50000000, 0.0, 0.0});
            plot_options.workers = 2;
            headless_set_frame_hook([] {
                headless_fail_site(2401);
                headless_push({PlatformEvent::Minimise});
                headless_push({PlatformEvent::Restore});
            });
            plot_picture_fast();
        },
        ::testing::ExitedWithCode(1), "Oh sod it");
}

#if defined(__linux__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
static long status_kb(const char* field) {
    FILE* f = std::fopen("/proc/self/status", "r");
    char line[256];
    long kb = -1;
    while (f && std::fgets(line, sizeof line, f))
        if (std::strncmp(line, field, std::strlen(field)) == 0) kb = std::atol(line + std::strlen(field));
    if (f) std::fclose(f);
    return kb;
}

// A fast plot of a large picture holds, besides the grid (a cell and a count
// per pixel) and the three frames, at most 16 bytes a pixel at its peak: the
// buffers of its passes follow what they use, not the picture's size. In a
// fresh process, so that the peak is this plot's.
static void plot_large_and_exit() {
    const long before_kb = status_kb("VmRSS:");
    const int w = 1536, h = 1536, bpp = 3;
    reset_all();
    headless_start(w, h, bpp);
    plot_alloc(w, h);
    use_view(BENCH_VIEWS[0]);
    plot_picture_fast();
    const double pixels = double(w) * h, slack = 24.0 * 1024 * 1024;   // stacks, arenas, the program
    const double beyond = ((status_kb("VmHWM:") - before_kb) * 1024.0 - slack) / pixels - 8 - 3 * bpp;
    std::fprintf(stderr, "%.1f bytes a pixel beyond the grid and the frames\n", beyond);
    std::exit(beyond <= 16.0 ? 0 : 1);
}

TEST(PlotFastMemory, ALargePlotHoldsAtMost16BytesAPixelBeyondTheGridAndFrames) {
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(plot_large_and_exit(), ::testing::ExitedWithCode(0), "bytes a pixel");
}
#endif

TEST_F(PlotFast, NarrowerKernelsMatchThePlainPlot) {
    for (KernelWidth kernels : {KERNELS_SCALAR, KERNELS_AVX2}) {
        SCOPED_TRACE(kernels);
        compare_views({61, 45, 3}, 3, kernels);
    }
}

TEST_F(PlotFast, MidSizePicturesMatchThePlainPlot) {
    for (KernelWidth kernels : {KERNELS_AVX2, KERNELS_BEST}) {
        SCOPED_TRACE(kernels);
        compare_views({160, 120, 4}, 0, kernels);
    }
}

// Where the fill's row bitmaps and bands have edges: one-pixel-high and -wide
// pictures, widths either side of a 64-cell word, heights either side of a band.
TEST_F(PlotFast, EdgeSizesMatchThePlainPlot) {
    static const PlotView EDGE_VIEWS[] = {
        {"whole-300", mandelbrot, -0.5, 0.0, 3.0, 300, 0.0, 0.0},
        {"julia-256", julia, 0.0, 0.0, 3.5, 256, -0.8, 0.156},
        {"thin-150", mandelbrot, -0.75, 0.0, 0.5, 150, 0.0, 0.0},
    };
    const struct { int w, h; } sizes[] = {{1, 1},    {1, 300},  {300, 1},  {2, 2},    {64, 9},  {65, 17},
                                           {63, 8},   {128, 16}, {129, 25}, {3, 70},   {70, 3},  {191, 7},
                                           {257, 49}, {130, 200}, {4096, 1}, {1, 4096}, {127, 33}};
    for (auto size : sizes)
        for (const PlotView& v : EDGE_VIEWS)
            for (int workers : {1, 2, 3}) {
                SCOPED_TRACE(testing::Message() << size.w << "x" << size.h << " " << v.name << " " << workers);
                reset_all();
                headless_start(size.w, size.h, 4);
                plot_alloc(size.w, size.h);
                use_view(v);
                plot_picture_plain();
                const Picture want = take_picture();
                const int want_queue = plot_grid.queue_len;
                plot_options.workers = workers;
                plot_picture_fast();
                expect_same(want, take_picture());
                ASSERT_EQ(want_queue, plot_grid.queue_len);
            }
}

#if defined(__OPTIMIZE__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
// At full size only in the optimised build: the plain plot of the boundary
// view takes about a second there.
TEST_F(PlotFast, FullSizePicturesMatchThePlainPlot) {
    compare_views({800, 600, 3}, 0, KERNELS_BEST);
}
#endif

// The vector kernels; plot_kernels_select() says whether this processor has the one asked for.
static const KernelWidth VECTOR_WIDTHS[] = {KERNELS_AVX2, KERNELS_AVX512};

// A stream that hands out 0 to 3 points per take (at least one while it has
// any), as a stream short of ready points does.
struct StingyStream : FormulaStream {
    const std::vector<double>* xs;
    const std::vector<double>* ys;
    std::vector<int>*          out;
    size_t                     at = 0;
    unsigned                   state = 7;
};

static void run_stingy(FormulaKernelFn kernel, const std::vector<double>& xs, const std::vector<double>& ys,
                       std::vector<int>* out) {
    StingyStream s;
    s.xs = &xs;
    s.ys = &ys;
    s.out = out;
    s.take = [](FormulaStream* fs, double* x, double* y, int* tags, int max) {
        StingyStream* s = static_cast<StingyStream*>(fs);
        s->state = s->state * 1103515245u + 12345u;
        int n = int((s->state >> 16) % 4);
        if (n == 0 && s->at < s->xs->size()) n = 1;
        n = imin(n, max);
        int k = 0;
        for (; k < n && s->at < s->xs->size(); k++, s->at++) {
            x[k] = (*s->xs)[s->at];
            y[k] = (*s->ys)[s->at];
            tags[k] = int(s->at);
        }
        return k;
    };
    s.give = [](FormulaStream* fs, const int* tags, const int* results, const float*, int n) {
        StingyStream* s = static_cast<StingyStream*>(fs);
        for (int k = 0; k < n; k++) (*s->out)[size_t(tags[k])] = results[k];
    };
    kernel(&s);
}

// The kernels against the scalar formula on points that stress every exit:
// escape at once, the limit, cycles found at each check (limits either side
// of 200 and at powers of two), NaN orbits; fed whole and a few at a time.
TEST_F(PlotFast, KernelsMatchTheScalarFormulaPointByPoint) {
    headless_start(64, 64, 3);
    std::vector<double> xs, ys;
    for (int i = 0; i < 400; i++) {
        xs.push_back(-2.2 + 0.0071 * i * 0.97);
        ys.push_back(std::sin(i * 0.37) * 1.3);
    }
    for (double x : {0.0, -1.0, 0.25, -0.75, 2.0, 20.0, 16.0, -16.0, 1e200, -1e308}) {
        xs.push_back(x);
        ys.push_back(0.0);
    }
    const int n = int(xs.size());
    for (int maxit : {1, 2, 3, 16, 17, 32, 199, 200, 201, 256, 512, 1000, 1024, 4096, 2147483647})
        for (FormulaFn f : {mandelbrot, julia}) {
            SCOPED_TRACE(maxit);
            view_params.maxit = maxit;
            view_params.seed_x = f == julia ? -0.8 : 0.0;
            view_params.seed_y = f == julia ? 0.156 : 0.0;
            if (maxit == 2147483647 && f == mandelbrot) continue;   // (0.25, 0) would run forever-ish
            std::vector<int> want(xs.size()), scalar(xs.size());
            std::vector<uint32_t> want_counts(xs.size());
            const CountFn count = f == julia ? julia_count : mandelbrot_count;
            for (int k = 0; k < n; k++) {
                want[size_t(k)] = f(xs[size_t(k)], ys[size_t(k)]);
                want_counts[size_t(k)] = std::bit_cast<uint32_t>(count(xs[size_t(k)], ys[size_t(k)]));
                ASSERT_EQ(cell_of_count(std::bit_cast<float>(want_counts[size_t(k)])), want[size_t(k)]);
            }
            // Counts bit for bit, codes and NaNs included.
            auto bits = [](const std::vector<float>& v) {
                std::vector<uint32_t> out;
                for (float c : v) out.push_back(std::bit_cast<uint32_t>(c));
                return out;
            };
            std::vector<float> counts(xs.size());
            plot_kernels_select(KERNELS_SCALAR);
            EXPECT_STREQ(plot_kernels.name, "scalar");
            plot_kernel_batch(f == julia ? plot_kernels.julia : plot_kernels.mandelbrot, xs.data(), ys.data(), n,
                              scalar.data(), nullptr, counts.data());
            EXPECT_EQ(scalar, want);
            EXPECT_EQ(bits(counts), want_counts);
            for (KernelWidth kernels : VECTOR_WIDTHS) {
                if (!plot_kernels_select(kernels)) continue;
                std::vector<int> vector(xs.size()), stingy(xs.size(), 12345);
                plot_kernel_batch(f == julia ? plot_kernels.julia : plot_kernels.mandelbrot, xs.data(), ys.data(), n,
                                  vector.data(), nullptr, counts.data());
                run_stingy(f == julia ? plot_kernels.julia : plot_kernels.mandelbrot, xs, ys, &stingy);
                EXPECT_EQ(vector, want) << plot_kernels.name;
                EXPECT_EQ(bits(counts), want_counts) << plot_kernels.name;
                EXPECT_EQ(stingy, want) << plot_kernels.name << ", a few points at a time";
            }
        }
}

// The vector kernel colours four finished points at once. Dense sweeps give
// escapes at every count from 0 (Julia points outside the bailout circle,
// down to overflowing orbits) to thousands (Mandelbrot points just right of
// the cusp at 0.25), and so every band, hue and clamp of the colour map; each
// result must be the scalar formula's.
TEST_F(PlotFast, VectorColoursMatchTheScalarFormulaAcrossTheMap) {
    headless_start(64, 64, 3);
    view_params.maxit = 20000;   // the fourth hue starts near 2980
    view_params.seed_x = -0.8;
    view_params.seed_y = 0.156;
    std::vector<double> jx, jy, mx, my;
    for (int k = 0; k < 200000; k++) {
        jx.push_back(-17.0 + 34.0 * (k / 200000.0));
        jy.push_back(0.01 * std::sin(k * 0.001));
    }
    for (double r = 16.0; r < 1e300; r *= 1.7) {
        jx.push_back(r);
        jy.push_back(r * 0.5);
    }
    for (int k = 0; k < 20000; k++) {
        mx.push_back(0.25 + std::pow(10.0, -1.0 - 6.5 * (k / 20000.0)));
        my.push_back(0.0);
    }
    std::vector<int> colours;
    for (FormulaFn f : {julia, mandelbrot}) {
        const std::vector<double>& xs = f == julia ? jx : mx;
        const std::vector<double>& ys = f == julia ? jy : my;
        if (f == mandelbrot) view_params.seed_x = view_params.seed_y = 0.0;
        std::vector<int> want(xs.size()), got(xs.size());
        for (size_t k = 0; k < xs.size(); k++) want[k] = f(xs[k], ys[k]);
        for (KernelWidth kernels : VECTOR_WIDTHS) {
            if (!plot_kernels_select(kernels)) continue;
            plot_kernel_batch(f == julia ? plot_kernels.julia : plot_kernels.mandelbrot, xs.data(), ys.data(),
                              int(xs.size()), got.data());
            for (size_t k = 0; k < xs.size(); k++) ASSERT_EQ(got[k], want[k]) << plot_kernels.name << " " << xs[k] << ", " << ys[k];
        }
        colours.insert(colours.end(), want.begin(), want.end());
    }
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 1500);
}

// ---- Stopping and minimising while workers run ------------------------------------

static struct {
    int frames = 0;
    int stop_at = 3;
    bool minimise = false;
} hook;

static void stop_or_minimise_hook() {
    if (++hook.frames != hook.stop_at) return;
    if (hook.minimise) {
        headless_push({PlatformEvent::Minimise});
        headless_push({PlatformEvent::Restore});
    } else {
        headless_key(VK_Q, true);
    }
}

// A slow view (the whole set with a very high limit), stopped at its first
// frame, while the border fill has barely started.
static const PlotView SLOW = {"slow", mandelbrot, -0.75, 0.0, 3.0, 50000000, 0.0, 0.0};

TEST_F(PlotFast, AKeyStopsTheWorkersAndKeepsThePartialPicture) {
    headless_start(200, 150, 4);
    plot_alloc(200, 150);
    use_view(SLOW);
    hook = {};
    hook.stop_at = 1;
    headless_set_frame_hook(stop_or_minimise_hook);
    plot_picture_fast();
    headless_set_frame_hook(nullptr);
    headless_key(VK_Q, false);
    ASSERT_GE(hook.frames, 1);
    int unreached = 0;
    for (int y = 0; y < 150; y++)
        for (int x = 0; x < 200; x++) {
            const int c = plot_grid.cells[x][y];
            unreached += c == CODE_QUEUED || c == CODE_UNVISITED;
            ASSERT_EQ(saved_pixel(x, y), uint32_t(iclamp0(c))) << x << "," << y;
            ASSERT_EQ(draw_pixel(x, y), uint32_t(iclamp0(c))) << x << "," << y;
        }
    EXPECT_GT(unreached, 0);
    EXPECT_LT(plot_formula_calls, 200u * 150u);
}

// A kernel that makes one kind of stream slow: one point at a time, each at the
// pace of the polls, so the points a worker takes after a stop can be counted.
// The first stream of a full plot is the border fill's; a stream with another
// take function is the supersamples'.
static struct {
    std::atomic<void*> fill_take{nullptr};
    bool               slow_fill = false;
    std::atomic<int>   slow_points{0};
    FormulaKernelFn    usual = nullptr;   // the kernel for the other streams
} slow;

static void slow_kernel(FormulaStream* s) {
    void* take = reinterpret_cast<void*>(s->take);
    void* none = nullptr;
    slow.fill_take.compare_exchange_strong(none, take);
    if ((slow.fill_take.load() == take) != slow.slow_fill) {
        slow.usual(s);
        return;
    }
    double x, y;
    int tag;
    while (s->take(s, &x, &y, &tag, 1) == 1) {
        wait_for_a_poll();
        const float count = mandelbrot_count(x, y);
        const int r = cell_of_count(count);
        slow.slow_points++;
        s->give(s, &tag, &r, &count, 1);
    }
}

// Q goes down as soon as a slow point has been computed: a worker holds work then.
static void press_q_once_slow() {
    pace.polls++;
    if (slow.slow_points.load() > 0) headless_key(VK_Q, true);
}

// Q stops the plot while a worker is in the middle of the points it took; it
// must stop taking points then, not finish its share first (a fill chunk holds
// up to 64 points, a supersampling chunk 256).
TEST_F(PlotFast, WorkersTakeNoMorePointsAfterAStop) {
    // Besides the point in hand (and, for supersamples, the rest of its
    // pixel's eight) a worker may take a point or two before it sees the stop.
    const struct { const char* phase; bool slow_fill; int most; } cases[] = {
        {"border fill", true, 16}, {"supersamples", false, 40}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.phase);
        reset_all();
        headless_start(80, 60, 4);
        plot_alloc(80, 60);
        use_view(PlotView{"whole-300", mandelbrot, -0.5, 0.0, 3.0, 300, 0.0, 0.0});
        plot_options.workers = 1;
        slow.usual = plot_kernels.mandelbrot;
        plot_kernels.mandelbrot = slow_kernel;
        slow.fill_take = nullptr;
        slow.slow_fill = c.slow_fill;
        slow.slow_points = 0;
        headless_set_frame_hook(press_q_once_slow);
        pace.main_thread = std::this_thread::get_id();
        plot_picture_fast();
        headless_set_frame_hook(nullptr);
        headless_key(VK_Q, false);
        EXPECT_GT(slow.slow_points.load(), 0);
        EXPECT_LE(slow.slow_points.load(), c.most);
    }
}

TEST_F(PlotFast, MinimisingDuringAFastPlotLosesNothing) {
    const PlotView v = {"deep", mandelbrot, -0.7436447860, 0.1318252536, 0.0001, 5000, 0.0, 0.0};
    headless_start(160, 120, 3);
    plot_alloc(160, 120);
    use_view(v);
    plot_picture_plain();
    const Picture want = take_picture();
    for (int at : {1, 2, 3, 5}) {
        SCOPED_TRACE(at);
        hook = {};
        hook.stop_at = at;
        hook.minimise = true;
        plot_state = PLOT_FULL;
        headless_set_frame_hook(stop_or_minimise_hook);
        plot_picture_fast();
        headless_set_frame_hook(nullptr);
        expect_same(want, take_picture());
    }
}

// Any size: a stop must cut a long point short in tiny pictures too.
TEST_F(PlotFast, PlotPictureTakesTheFastDriverOnlyForTheTwoFormulas) {
    headless_start(64, 64, 3);
    EXPECT_TRUE(plot_fast_suits());
    view_params.formula = julia;
    EXPECT_TRUE(plot_fast_suits());
    view_params.formula = [](double, double) { return 0; };
    EXPECT_FALSE(plot_fast_suits());
    reset_all();
    headless_start(3, 2, 3);
    EXPECT_TRUE(plot_fast_suits());
    plot_options.fast = false;
    EXPECT_FALSE(plot_fast_suits());
}

// At the largest limit the main cardioid's rim runs every iteration. Q stops
// such a plot within a few milliseconds of work (without the kernels dropping
// their points it would take minutes), and the picture shows exactly the
// grid's cells: those the fill reached and computed, and black elsewhere.
TEST_F(PlotFast, QStopsAPlotAtTheLargestLimit) {
    headless_start(96, 64, 4);
    plot_alloc(96, 64);
    use_view({"largest", mandelbrot, SIEGEL_X, SIEGEL_Y, 0.05, 2147483647, 0.0, 0.0});
    plot_options.workers = 2;
    for (int at : {1, 3, 10}) {
        SCOPED_TRACE(at);
        plot_state = PLOT_FULL;
        hook = {};
        hook.stop_at = at;
        headless_set_frame_hook(stop_or_minimise_hook);
        plot_picture();
        headless_set_frame_hook(nullptr);
        headless_key(VK_Q, false);
        int reached = 0;
        for (int y = 0; y < 64; y++)
            for (int x = 0; x < 96; x++) {
                const int c = plot_grid.cells[x][y];
                reached += c != CODE_UNVISITED;
                ASSERT_EQ(saved_pixel(x, y), uint32_t(iclamp0(c))) << x << "," << y << ": " << c;
            }
        EXPECT_EQ(reached, plot_grid.queue_len);
    }
}

