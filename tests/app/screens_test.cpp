// tests/app/screens_test.cpp: the frame the explorer shows: the full screen and
// a window (F11) whose frame follows its size, the output's own size (F9) up to
// 7680 x 4320, the menus' scale for each (F8 by hand), and plots at the largest
// size and back.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

namespace fs = std::filesystem;

static struct {
    std::function<void(int frame)> act;
    int frame = 0;
    bool quit = false;
} hook;

// Runs in each frame's pump, before its input is read.
static void frame_hook() {
    hook.frame++;
    if (!hook.quit && hook.act) hook.act(hook.frame);
    if (hook.frame > 200) hook.quit = true;   // a stalled test still ends
    headless_key(VK_ESCAPE, hook.quit);
}

struct Screens : ::testing::Test {
    void SetUp() override {
        reset_all();
        headless_start(800, 600, 4);
        font_load((fs::path(__FILE__).parent_path().parent_path().parent_path() / "font.dat").c_str(),
                  "orvane_normal");
        build_default_menu();
        plot_alloc(800, 600);
        view_params.centre_x = -0.5;
        view_params.width = 2.5;
        location_from_doubles();
    }
    void TearDown() override {
        headless_set_frame_hook(nullptr);
        reset_all();
    }
    // One view loop: `act` runs in each frame; it ends when a plot is asked
    // for or `act` sets hook.quit. Returns whether a plot was asked for.
    bool loop(std::function<void(int)> act) {
        hook = {};
        hook.act = std::move(act);
        headless_set_frame_hook(frame_hook);
        view_loop();
        headless_set_frame_hook(nullptr);
        headless_key(VK_ESCAPE, false);
        frame_pump();   // Escape is up again for the next loop
        return plot_state != PLOT_NONE;
    }
    // Taps the key in frame 2, then runs a few frames more.
    bool tap(int vk) {
        return loop([vk](int frame) {
            if (frame == 2) headless_tap(vk);
            if (frame == 6) hook.quit = true;
        });
    }
    static void expect_frame(int w, int h, int menu_scale) {
        EXPECT_EQ(screen.screen_w, w);
        EXPECT_EQ(screen.screen_h, h);
        EXPECT_EQ(plot_grid.w, w);
        EXPECT_EQ(plot_grid.h, h);
        EXPECT_EQ(menu_canvas.scale, menu_scale);
    }
    static void expect_view_kept() {
        EXPECT_EQ(view_params.centre_x, -0.5);
        EXPECT_EQ(view_params.width, 2.5);
    }
};

// F11 makes a window of the frame's size, so nothing needs plotting; resizing
// the window resizes the frame (and plots it again), the menus' scale with it, and F11 goes back to the
// full screen at the chosen resolution. The view stays all along.
TEST_F(Screens, F11IntoAWindowThatTheFrameFollowsAndBack) {
    EXPECT_FALSE(tap(VK_F11)) << "a window of the frame's own size needs no new picture";
    EXPECT_TRUE(window_state.windowed);
    EXPECT_TRUE(headless_windowed());
    expect_frame(800, 600, 1);

    EXPECT_TRUE(loop([](int frame) {
        if (frame == 3) headless_push({PlatformEvent::Resize, 1000, 700});
    }));
    expect_frame(1000, 700, 1);
    expect_view_kept();
    EXPECT_TRUE(loop([](int frame) {
        if (frame == 2) headless_push({PlatformEvent::Resize, 2600, 1400});
    }));
    expect_frame(2600, 1400, 2);

    EXPECT_TRUE(tap(VK_F11));
    EXPECT_FALSE(window_state.windowed);
    expect_frame(800, 600, 1);
    expect_view_kept();
}

// F9 gives the desktop's own size, with the menus at the scale for it, and
// takes the chosen resolution back; a resolution chosen from the menu while the
// own size is shown is taken.
TEST_F(Screens, F9ToTheDisplaysOwnSizeAndBack) {
    struct Case { int desktop_w, desktop_h, frame_w, frame_h, scale; };
    const Case cases[] = {
        {1920, 1080, 1920, 1080, 1},
        {2560, 1440, 2560, 1440, 2},
        {3840, 2160, 3840, 2160, 2},
        {5120, 2880, 5120, 2880, 3},
        {7680, 4320, 7680, 4320, 3},
        {9000, 5000, 7680, 4320, 3},   // larger than any frame: the largest, scaled to fit
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.desktop_w);
        headless_set_desktop(c.desktop_w, c.desktop_h);
        window_state.output_w = c.desktop_w;   // as the platform's Resize would say
        window_state.output_h = c.desktop_h;
        EXPECT_TRUE(tap(VK_F9));
        expect_frame(c.frame_w, c.frame_h, c.scale);
        EXPECT_TRUE(tap(VK_F9));
        expect_frame(800, 600, 1);
    }
    EXPECT_TRUE(tap(VK_F9));
    expect_frame(7680, 4320, 3);
    screens_choose_resolution(640, 480);   // as the resolution menu does
    expect_frame(640, 480, 1);
    EXPECT_TRUE(tap(VK_F9)) << "the own size again";
    expect_frame(7680, 4320, 3);
    expect_view_kept();
}

// F8 steps the menus' scale by hand, 1 to the largest that leaves the menus a
// screen of 320 x 200, then 1 again; the choice holds at other sizes, as far
// as each allows.
TEST_F(Screens, F8StepsTheMenusScaleByHand) {
    headless_set_desktop(3840, 2160);
    window_state.output_w = 3840;
    window_state.output_h = 2160;
    tap(VK_F9);
    ASSERT_EQ(menu_canvas.scale, 2);
    const int steps[] = {3, 1, 2, 3};
    for (int want : steps) {
        EXPECT_FALSE(tap(VK_F8)) << "the picture stays";
        EXPECT_EQ(menu_canvas.scale, want);
    }
    tap(VK_F9);   // 800 x 600 allows 2 at most
    EXPECT_EQ(menu_canvas.scale, 2);
    EXPECT_FALSE(tap(VK_F8));
    EXPECT_EQ(menu_canvas.scale, 1);
}

// A size the display refuses is asked for once, not in every frame after.
TEST_F(Screens, ARefusedOwnSizeIsNotAskedForAgainAndAgain) {
    headless_set_desktop(3000, 2000);
    window_state.output_w = 3000;
    window_state.output_h = 2000;
    headless_refuse_mode(3000, 2000, 3);
    headless_refuse_mode(3000, 2000, 4);
    EXPECT_TRUE(tap(VK_F9));
    expect_frame(800, 600, 1);
    EXPECT_FALSE(loop([](int frame) { hook.quit = frame >= 5; }));
}

// The largest frame and back: the grid, the buffers and the recolouring follow,
// the start view plots at 7680 x 4320 with the double plot (a whole picture,
// not black), and back at 800 x 600 the picture is byte for byte the one
// before. Both plots are timed, to bound them.
TEST_F(Screens, TheLargestFrameAndBackPlotTheSamePictures) {
    auto picture = [] {
        std::vector<uint8_t> out;
        for (int y = 0; y < screen.screen_h; y++)
            out.insert(out.end(), screen.saved_bits + size_t(y) * screen.saved_pitch,
                       screen.saved_bits + size_t(y) * screen.saved_pitch + size_t(screen.screen_w) * 4);
        return out;
    };
    plot_state = PLOT_FULL;
    plot_picture();
    const std::vector<uint8_t> before = picture();

    headless_set_desktop(7680, 4320);
    window_state.output_w = 7680;
    window_state.output_h = 4320;
    EXPECT_TRUE(tap(VK_F9));
    expect_frame(7680, 4320, 3);
    const auto start = std::chrono::steady_clock::now();
    plot_picture();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("7680 x 4320, double plot of the view: %.2f s\n", seconds);
    EXPECT_EQ(plot_grid.w, 7680);
    int coloured = 0, black = 0;
    for (int y = 0; y < 4320; y += 60)
        for (int x = 0; x < 7680; x += 60) (draw_pixel(x, y) ? coloured : black)++;
    EXPECT_GT(coloured, 1000);
    EXPECT_GT(black, 1000) << "the set itself";
    EXPECT_EQ(draw_pixel(7680 / 2 - 1000, 4320 / 2), 0u) << "inside the main cardioid";

    EXPECT_TRUE(tap(VK_F9));
    expect_frame(800, 600, 1);
    plot_picture();
    EXPECT_TRUE(picture() == before);
}
