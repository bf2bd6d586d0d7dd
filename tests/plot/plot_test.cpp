// tests/plot/plot_test.cpp: the border fill, the abort poll, the row scan after a
// lowered limit, the smoothing decision and the copies, on the headless display.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <map>
#include <utility>
#include <vector>

#include "plot/plot.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "tests/support/support.h"
#include "util/util.h"

// ---- Fixture helpers ----------------------------------------------------------

// Counts formula calls per plane point, passing them on to the real formula.
static struct {
    FormulaFn inner = mandelbrot;
    std::map<std::pair<double, double>, int> calls;
} counting;

static int counting_formula(double x, double y) {
    counting.calls[{x, y}]++;
    return counting.inner(x, y);
}

static void count_calls_of(FormulaFn inner) {
    counting.inner = inner;
    counting.calls.clear();
    view_params.formula = counting_formula;
}

// How often the pixel (x, y) itself (its exact plane point) was computed.
static int pixel_calls(int x, int y) {
    double re, im;
    pixel_to_plane(x, y, &re, &im);
    auto it = counting.calls.find({re, im});
    return it == counting.calls.end() ? 0 : it->second;
}

static int raw_formula(FormulaFn f, int x, int y) {
    double re, im;
    pixel_to_plane(x, y, &re, &im);
    return f(re, im);
}

static int cell(int x, int y) { return plot_grid.cells[x][y]; }

// Checks that the draw buffer and the saved picture both show every cell as
// iclamp0(cell): negative cells black.
static void expect_pictures_show_cells() {
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) {
            uint32_t want = uint32_t(iclamp0(cell(x, y)));
            ASSERT_EQ(saved_pixel(x, y), want) << x << "," << y;
            ASSERT_EQ(draw_pixel(x, y), want) << x << "," << y;
        }
}

struct Plot : ::testing::Test {
    void SetUp() override { reset_all(); }
    void start(int w, int h, int bpp = 3) {
        headless_start(w, h, bpp);
        plot_alloc(w, h);
    }
};

// ---- Border fill --------------------------------------------------------------

TEST_F(Plot, OutsideViewComputesEveryPixelExactlyOnce) {
    start(24, 16);
    view_params.centre_x = 10.0;
    count_calls_of(mandelbrot);
    plot_picture();
    EXPECT_EQ(plot_formula_calls, 24u * 16u);
    EXPECT_EQ(counting.calls.size(), 24u * 16u);
    for (int y = 0; y < 16; y++)
        for (int x = 0; x < 24; x++) {
            EXPECT_EQ(pixel_calls(x, y), 1) << x << "," << y;
            EXPECT_GE(cell(x, y), 0) << x << "," << y;
        }
    expect_pictures_show_cells();
}

TEST_F(Plot, InsideViewComputesOnlyTheBorderInQueueOrder) {
    const int w = 20, h = 12;
    start(w, h);
    view_params.centre_x = -0.1;
    view_params.width = 0.1;
    count_calls_of(mandelbrot);
    plot_picture();
    const int border = 2 * w + 2 * h - 4;
    // Smoothing found nothing to do: no call beyond the border.
    EXPECT_EQ(plot_formula_calls, uint64_t(border));
    ASSERT_EQ(plot_grid.queue_len, border);
    // Top row, bottom row, left column, right column.
    for (int i = 0; i < border; i++) {
        int x, y;
        if (i < w) x = i, y = 0;
        else if (i < 2 * w) x = i - w, y = h - 1;
        else if (i < 2 * w + h - 2) x = 0, y = i - 2 * w + 1;
        else x = w - 1, y = i - (2 * w + h - 2) + 1;
        ASSERT_EQ(plot_grid.queue_x[i], x) << i;
        ASSERT_EQ(plot_grid.queue_y[i], y) << i;
    }
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            bool edge = x == 0 || y == 0 || x == w - 1 || y == h - 1;
            if (edge) EXPECT_TRUE(cell(x, y) == CODE_LIMIT || cell(x, y) == CODE_CYCLE) << x << "," << y;
            else EXPECT_EQ(cell(x, y), CODE_UNVISITED) << x << "," << y;
            EXPECT_EQ(saved_pixel(x, y), 0u);
        }
}

// A square ring of inside points, `thick` cells wide, starting three cells in
// from the border; open escaped space outside and inside it. Plane x and y are
// the pixel coordinates.
static int ring_thick = 0;
static int ring_formula(double x, double y) {
    int d = int(dmin(dmin(x, y), dmin(15.0 - x, 15.0 - y)));   // cells in from the border
    return d >= 3 && d < 3 + ring_thick ? CODE_LIMIT : 0x102030;
}

TEST_F(Plot, FillCrossesAWallTwoCellsThickButNotThree) {
    struct Case { int thick; bool reached; };
    for (Case c : {Case{1, true}, Case{2, true}, Case{3, false}}) {
        SCOPED_TRACE(c.thick);
        reset_all();
        start(16, 16);
        view_params.width = 16.0;
        view_params.centre_x = view_params.centre_y = 8.0;
        ring_thick = c.thick;
        view_params.formula = ring_formula;
        plot_picture();
        EXPECT_EQ(cell(8, 8), c.reached ? 0x102030 : CODE_UNVISITED);
        EXPECT_EQ(saved_pixel(8, 8), c.reached ? 0x102030u : 0u);
    }
}

struct SizeCase { int w, h; };
static const SizeCase ODD_SIZES[] = {{1, 1}, {1, 7}, {7, 1}, {2, 2}, {3, 2}};

TEST_F(Plot, ThinPicturesQueueEachBorderCellOnce) {
    for (const SizeCase& s : ODD_SIZES) {
        SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
        reset_all();
        headless_start(s.w, s.h, 3);   // no plot_alloc: the plot makes a grid of the screen's size
        view_params.centre_x = 10.0;
        count_calls_of(mandelbrot);
        plot_picture();
        ASSERT_EQ(plot_grid.w, s.w);
        ASSERT_EQ(plot_grid.h, s.h);
        EXPECT_EQ(plot_formula_calls, uint64_t(s.w * s.h));
        EXPECT_LE(plot_grid.queue_len, s.w * s.h);
        for (int y = 0; y < s.h; y++)
            for (int x = 0; x < s.w; x++) EXPECT_EQ(pixel_calls(x, y), 1) << x << "," << y;
    }
}

TEST_F(Plot, FullPlotLeavesNoQueuedCellAndRawResultsInTheGrid) {
    const int w = 64, h = 48;
    start(w, h);
    plot_picture();
    int escaped = 0, differs = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            ASSERT_NE(cell(x, y), CODE_QUEUED) << x << "," << y;
            if (cell(x, y) == CODE_UNVISITED) continue;
            ASSERT_EQ(cell(x, y), raw_formula(mandelbrot, x, y)) << x << "," << y;
            escaped += cell(x, y) >= 0;
            differs += saved_pixel(x, y) != uint32_t(iclamp0(cell(x, y)));
        }
    EXPECT_GT(escaped, 0);
    EXPECT_GT(differs, 0);   // smoothing changed the picture, not the grid
    EXPECT_GT(plot_formula_calls, uint64_t(escaped));
}

// ---- Abort --------------------------------------------------------------------

// The key goes down (or the text or the close request arrives) while a point
// is computed, between two polls: the poll after it must stop the fill.
enum StopBy { STOP_Q, STOP_ESCAPE, STOP_TYPED, STOP_QUIT };
static struct {
    StopBy   by = STOP_Q;
    uint64_t calls = 0;
    uint64_t stop_at = 0;   // the call during which the stop comes
} stopper;

static int stopping_formula(double x, double y) {
    if (++stopper.calls == stopper.stop_at) {
        switch (stopper.by) {
        case STOP_Q: headless_key(VK_Q, true); break;
        case STOP_ESCAPE: headless_key(VK_ESCAPE, true); break;
        case STOP_TYPED: headless_type("k"); break;
        case STOP_QUIT: headless_push({PlatformEvent::Quit}); break;
        }
    }
    return mandelbrot(x, y);
}

struct PlotStop : ::testing::TestWithParam<int> {   // param: bytes per pixel
    void SetUp() override { reset_all(); }
};
INSTANTIATE_TEST_SUITE_P(Formats, PlotStop, ::testing::Values(3, 4));

TEST_P(PlotStop, KeysTextOrCloseStopAFullPlotWithin50Pixels) {
    struct Case { const char* name; StopBy by; };
    static const Case CASES[] = {
        {"Q", STOP_Q}, {"Escape", STOP_ESCAPE}, {"typed", STOP_TYPED}, {"close", STOP_QUIT},
    };
    for (const Case& c : CASES)
        for (uint64_t at : {1, 2, 51, 99, 175}) {
            SCOPED_TRACE(testing::Message() << c.name << " at call " << at);
            reset_all();
            headless_start(64, 48, GetParam());
            plot_alloc(64, 48);
            view_params.centre_x = -0.75;
            view_params.width = 3.0;
            view_params.formula = stopping_formula;
            stopper = {};
            stopper.by = c.by;
            stopper.stop_at = at;
            plot_picture();
            headless_key(VK_Q, false);
            headless_key(VK_ESCAPE, false);
            // Polls follow queue entries 0, 50, 100, ... (calls 1, 51, 101):
            // the first one after the call that brought the stop ends the fill.
            EXPECT_EQ(plot_formula_calls, (at - 1 + POLL_EVERY - 1) / POLL_EVERY * POLL_EVERY + 1);
            int unreached = 0;
            for (int y = 0; y < 48; y++)
                for (int x = 0; x < 64; x++) unreached += cell(x, y) == CODE_QUEUED || cell(x, y) == CODE_UNVISITED;
            EXPECT_GT(unreached, 64 * 48 / 2);
            expect_pictures_show_cells();
        }
}

TEST_F(Plot, ShouldStopKeepsOldBitsAndAddsNewOnes) {
    headless_start(8, 8, 3);
    EXPECT_EQ(plot_should_stop(0), 0);
    EXPECT_EQ(plot_should_stop(8), 8);
    headless_key(VK_ESCAPE, true);
    EXPECT_EQ(plot_should_stop(0), 1);
    headless_key(VK_ESCAPE, false);
    headless_type("a");
    EXPECT_EQ(plot_should_stop(0), 2);
}

// Text typed before a full plot is not a request to stop it; a lowered-limit
// replot, which does not empty the text first, stops on it at its first row;
// text typed while a plot runs stops it. Whichever way, the plot spends the
// text: none is left over to go into a menu text being edited next. (The
// threaded driver's kernels never call a formula that could type.)
TEST_F(Plot, TypedTextStopsOnlyThePlotItWasTypedForAndIsSpent) {
    struct Case { const char* name; uint8_t state; bool before; bool stops; };
    static const Case CASES[] = {
        {"before a full plot", PLOT_FULL, true, false},
        {"before a lowered-limit replot", PLOT_LOWERED_LIMIT, true, true},
        {"during a full plot", PLOT_FULL, false, true},
        {"during a lowered-limit replot", PLOT_LOWERED_LIMIT, false, true},
    };
    for (bool fast : {false, true})
        for (const Case& c : CASES) {
            if (fast && !c.before) continue;
            SCOPED_TRACE(testing::Message() << c.name << (fast ? ", threaded driver" : ", plain driver"));
            std::vector<uint32_t> clean;
            uint64_t clean_calls = 0;
            for (bool typed : {false, true}) {
                reset_all();
                start(48, 36);
                view_params.centre_x = -0.5;
                view_params.width = 2.5;
                view_params.formula = fast ? mandelbrot : stopping_formula;   // plain: polls at known points
                stopper = {};
                plot_picture();
                view_params.maxit = c.state == PLOT_LOWERED_LIMIT ? 20 : 1000;
                plot_state = c.state;
                stopper.by = STOP_TYPED;
                if (typed && c.before) {
                    headless_type("k");
                    frame_pump();   // as the view loop's frames take it in
                }
                if (typed && !c.before) stopper.stop_at = stopper.calls + 60;
                plot_picture();
                std::vector<uint32_t> picture;
                for (int y = 0; y < 36; y++)
                    for (int x = 0; x < 48; x++) picture.push_back(saved_pixel(x, y));
                if (!typed) {
                    clean = picture;
                    clean_calls = plot_formula_calls;
                } else {
                    EXPECT_EQ(picture != clean, c.stops);
                    if (!fast) {
                        EXPECT_EQ(plot_formula_calls < clean_calls, c.stops) << plot_formula_calls;
                    }
                }
                EXPECT_STREQ(typed_text_peek(), "");
            }
        }
}

// ---- Progress on the display --------------------------------------------------

static const int FLAT_COLOUR = 0x123456;
static int flat_formula(double, double) { return FLAT_COLOUR; }

static struct {
    int frames = 0;
    int shown = -1, computed = -1;
} growth;

static void growth_hook() {
    if (++growth.frames != 4) return;
    growth.shown = growth.computed = 0;
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) {
            growth.shown += display_pixel(x, y) == uint32_t(FLAT_COLOUR);
            growth.computed += cell(x, y) == FLAT_COLOUR;
        }
}

TEST_F(Plot, PictureGrowsOnTheDisplayDuringThePlot) {
    start(40, 30);
    view_params.formula = flat_formula;
    headless_set_frame_hook(growth_hook);
    plot_picture();
    headless_set_frame_hook(nullptr);
    EXPECT_GT(growth.computed, 0);
    EXPECT_LT(growth.computed, 40 * 30);
    EXPECT_EQ(growth.shown, growth.computed);
    expect_pictures_show_cells();
}

// Minimised at the third frame and restored: the display is suspended and made
// anew inside that pump, and the plot must go on into the new surface.
static int minimise_frames = 0;
static void minimise_hook() {
    if (++minimise_frames != 3) return;
    headless_push({PlatformEvent::Minimise});
    headless_push({PlatformEvent::Restore});
}

TEST_F(Plot, MinimisingDuringAPlotLosesNoPixel) {
    std::vector<uint32_t> reference;
    for (bool minimise : {false, true}) {
        SCOPED_TRACE(minimise);
        reset_all();
        start(48, 36);
        view_params.centre_x = -0.75;
        view_params.width = 3.0;
        minimise_frames = 0;
        headless_set_frame_hook(minimise ? minimise_hook : nullptr);
        plot_picture();
        headless_set_frame_hook(nullptr);
        std::vector<uint32_t> picture;
        for (int y = 0; y < 36; y++)
            for (int x = 0; x < 48; x++) picture.push_back(saved_pixel(x, y));
        if (!minimise) reference = picture;
        else EXPECT_EQ(picture, reference);
    }
    EXPECT_GE(minimise_frames, 3);
}

// ---- Row scan after a lowered limit -------------------------------------------

TEST_F(Plot, LoweredLimitRecomputesEscapedCellsOnly) {
    const int w = 48, h = 36;
    start(w, h);
    view_params.centre_x = -0.5;
    view_params.width = 2.5;
    plot_picture();
    std::vector<int> before(plot_grid.cell_store, plot_grid.cell_store + w * h);

    view_params.maxit = 20;
    plot_state = PLOT_LOWERED_LIMIT;
    count_calls_of(mandelbrot);
    plot_picture();
    int negative = 0, escaped = 0;
    for (int y = 0; y < h; y++)
        for (int x = 0; x < w; x++) {
            int old = before[size_t(x) * h + y];
            if (old < 0) {
                negative++;
                EXPECT_EQ(cell(x, y), old) << x << "," << y;
                EXPECT_EQ(pixel_calls(x, y), 0) << x << "," << y;
            } else {
                escaped++;
                EXPECT_EQ(pixel_calls(x, y), 1) << x << "," << y;
                EXPECT_EQ(cell(x, y), raw_formula(mandelbrot, x, y)) << x << "," << y;
            }
        }
    EXPECT_GT(negative, 0);
    EXPECT_GT(escaped, 0);
    EXPECT_EQ(plot_state, PLOT_LOWERED_LIMIT);   // the view loop resets it, not the plot
}

// ---- Smoothing ----------------------------------------------------------------

// Two colours side by side: plane x below the edge gives `left`, the rest `right`.
static struct { int left, right; double edge; } split;
static int split_formula(double x, double) { return x < split.edge ? split.left : split.right; }

TEST_F(Plot, SmoothingStartsAtADifferenceOf64InAnyChannel) {
    struct Case { const char* name; int left, right; bool sampled; };
    static const Case CASES[] = {
        {"blue 63",              0x000000, 0x00003F, false},
        {"blue 64",              0x000000, 0x000040, true},
        {"green 64 at the top",  0x00BF00, 0x00FF00, true},
        {"red 64",               0x400000, 0x800000, true},
        {"top bits differ by 1", 0x00003F, 0x000040, false},   // passes the mask, not the difference
        {"red 63 across bits",   0x7F0000, 0xBE0000, false},
        {"all channels 63",      0x101010, 0x4F4F4F, false},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        reset_all();
        start(8, 4);
        view_params.width = 8.0;   // plane x = pixel x - 4
        split = {c.left, c.right, 0.5};
        view_params.formula = split_formula;
        plot_picture();
        // Pixels 4 and 5 meet halfway between them; their samples stay on their own side.
        EXPECT_EQ(plot_formula_calls, uint64_t(8 * 4 + (c.sampled ? 2 * 4 * 8 : 0)));
        expect_pictures_show_cells();
    }
}

TEST_F(Plot, SupersamplingAveragesNineSamplesOnACopy) {
    start(8, 3);
    view_params.width = 8.0;   // plane x = pixel x - 4
    // The edge lies 0.1 pixel right of pixel 4's centre: its right-hand
    // samples (+1/3) fall on the blue side.
    split = {0x000000, 0x0000FF, 0.1};
    view_params.formula = split_formula;
    plot_picture();
    for (int y = 0; y < 3; y++) {
        for (int x = 0; x < 8; x++) {
            uint32_t want = x < 4 ? 0x000000 : x == 4 ? 765 / 9 : 0x0000FF;
            EXPECT_EQ(saved_pixel(x, y), want) << x << "," << y;
            EXPECT_EQ(cell(x, y), x <= 4 ? 0x000000 : 0x0000FF);   // raw results stay
        }
    }
    // Pass 1: pixels 4 and 5 of every row; pass 2: pixel 3, next to the new 0x55.
    EXPECT_EQ(plot_formula_calls, uint64_t(8 * 3 + 3 * 3 * 8));
}

// ---- Allocation ---------------------------------------------------------------

// Caps the address space at 512 MB, so that a large grid's malloc fails for real.
[[maybe_unused]] static void alloc_in_small_address_space(int w, int h) {
    rlimit limit;
    limit.rlim_cur = limit.rlim_max = rlim_t(512) << 20;
    setrlimit(RLIMIT_AS, &limit);
    plot_alloc(w, h);
}

TEST_F(Plot, AllocationRefusalIsAClearFatalError) {
    // Earlier tests may have started the plot's workers: a forked child would
    // wait for them at exit.
    testing::FLAGS_gtest_death_test_style = "threadsafe";
    EXPECT_EXIT(plot_alloc(100000, 100000), ::testing::ExitedWithCode(1),
                "Not enough memory for a 100000x100000 picture");
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
    // A real malloc failure: the address space is capped in the child.
    EXPECT_EXIT(alloc_in_small_address_space(8192, 8192), ::testing::ExitedWithCode(1),
                "Not enough memory for a 8192x8192 picture");
#endif
}

TEST_F(Plot, ResetFreesTheGridAndRestoresTheStartState) {
    plot_alloc(10, 5);
    plot_state = PLOT_NONE;
    plot_time = 3.0;
    plot_reset();
    EXPECT_EQ(plot_grid.cells, nullptr);
    EXPECT_EQ(plot_grid.w, 0);
    EXPECT_EQ(plot_state, PLOT_FULL);
    EXPECT_EQ(plot_time, 0.0);
}
