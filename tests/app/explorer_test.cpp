// tests/app/explorer_test.cpp: the whole program on the headless display, driven
// through scripted uses: menus, zooming, the iteration limit, resolutions, the
// Julia switch, quitting and the menu file between two starts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "image/png.h"
#include "plot/place.h"
#include "plot/plot.h"
#include "tests/support/plot_support.h"
#include "text/text.h"
#include "tests/support/support.h"

namespace fs = std::filesystem;

// A scripted use: each step runs once per frame of the view loop and returns
// true when it is done; the next step starts in the following frame. Frames of
// a running plot (the plot's input polls) only count the plot.
using Step = std::function<bool()>;

static struct {
    std::vector<Step> steps;
    size_t            next = 0;
    int               view_frames = 0;
    bool              in_plot = false;
    int               held_polls = 0;    // input polls of plots with a button held
    std::vector<int>  plot_kinds;        // plot_state at the start of each plot
    std::function<void()> during_plot;   // runs at every input poll of a plot
    int               most_frames = 2000;   // view frames before the script gives up
    int               frame_waits = 0;      // headless_frame_waits() at the last pump
} script;


static void script_hook() {
    // The pump that ends a view frame comes after the frame's wait; a plot's
    // polls come after none.
    const bool view_frame = headless_frame_waits() != script.frame_waits;
    script.frame_waits = headless_frame_waits();
    if (plot_state != PLOT_NONE) {
        // A plot begins at the pump of the view frame that asked for it, also
        // when that was the first frame after the plot before.
        if (!script.in_plot || view_frame) script.plot_kinds.push_back(plot_state);
        script.in_plot = true;
        // A button held through some fifty plots (one polls about a hundred times)
        // would go on zooming for ever: let it go, so that the script ends.
        script.held_polls = input_state.mouse_buttons ? script.held_polls + 1 : 0;
        if (script.held_polls > 5000) headless_move(input_state.mouse_x, input_state.mouse_y, 0);
        if (script.during_plot) script.during_plot();
        return;
    }
    // A pump outside a plot and outside a view frame: a search polling for a
    // stop (the nearest minibrot). The script waits for the next frame.
    if (!view_frame) return;
    script.in_plot = false;
    headless_advance_ms(16);   // about 60 frames a second: pop-ups close, timers run
    if (++script.view_frames > script.most_frames) {   // a script that stalls still ends the program
        headless_key(VK_ESCAPE, true);
        return;
    }
    if (script.next < script.steps.size() && script.steps[script.next]()) script.next++;
}

// The node with that text and kind, a shown one first ("x2" is in two pop-ups).
static MenuNode* find_text(const char* s, int kinds) {
    MenuNode* hidden = nullptr;
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if (!(n->flags & kinds) || std::strcmp(n->s, s) != 0) continue;
        if (n->shown) return n;
        if (!hidden) hidden = n;
    }
    return hidden;
}

static int centre_x(const MenuNode* n) { return int(n->abs_x + n->w / 2); }
static int centre_y(const MenuNode* n) { return int(n->abs_y + n->h / 2); }

// Steps.
static Step wait_frames(int n) {
    auto left = std::make_shared<int>(n);
    return [left] { return --*left <= 0; };
}
static Step move_to(int x, int y, int buttons = 0) {
    return [=] {
        headless_move(x, y, buttons);
        return true;
    };
}
// Rests the pointer on a shown node with that text (a pop-up opens under it).
static Step hover(const char* text, int kinds = Option | Menu) {
    return [=] {
        MenuNode* n = find_text(text, kinds);
        if (!n || !n->shown || n->w <= 0) return false;   // not laid out yet: wait
        headless_move(centre_x(n), centre_y(n), 0);
        return true;
    };
}
static Step press_here(int buttons) {
    return [=] {
        headless_move(input_state.mouse_x, input_state.mouse_y, buttons);
        return true;
    };
}
// A right press at the far end of the limit's text: editing starts with the
// caret at the end.
static Step right_press_limit_end() {
    return [] {
        MenuNode* n = menu_find("maxit");
        headless_move(int(n->abs_x + n->w - 1), centre_y(n), MOUSE_RIGHT);
        return true;
    };
}
static Step type(const char* text) {
    return [=] {
        headless_type(text);
        return true;
    };
}
static Step key(int vk, bool down) {
    return [=] {
        headless_key(vk, down);
        return true;
    };
}
static Step check(std::function<void()> f) {
    return [=] {
        f();
        return true;
    };
}
// Hover a sub-menu, then click one of its items with the left button. A pop-up
// takes its size from its items' sizes of the frame before, so it is given one
// frame to grow before the pointer goes into it.
static void choose(std::vector<Step>& s, const char* submenu, const char* item) {
    s.push_back(hover(submenu));
    s.push_back(wait_frames(1));
    s.push_back(hover(item));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
}
static Step quit() { return key(VK_Q, true); }
// The view goes to the place as a typed one would, and is plotted.
static Step go_to(const char* cx, const char* cy, const char* width, int maxit) {
    return [=] {
        view_params.maxit = maxit;
        EXPECT_TRUE(location_set(cx, cy, width, "0", "0"));
        view_step = "typed place";
        plot_state = PLOT_FULL;
        return true;
    };
}
static const char SPIRAL_X[] = "-0.743643887037158704752191506114774";
static const char SPIRAL_Y[] = "0.131825904205311970493132056385139";

struct Explorer : ::testing::Test {
    fs::path dir, old_dir;

    void SetUp() override {
        reset_all();
        headless_reset();
        old_dir = fs::current_path();
        dir = fs::temp_directory_path() /
              ("vremble_explorer_" + std::to_string(::getpid()) + "_" +
               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir);
        fs::create_directories(dir);
        // The repository's shipped font, found from this file's own path.
        fs::copy_file(fs::path(__FILE__).parent_path().parent_path().parent_path() / "font.dat",
                      dir / "font.dat");
        fs::current_path(dir);
        script.steps.clear();
        script.next = 0;
        script.view_frames = 0;
        script.in_plot = false;
        script.held_polls = 0;
        script.plot_kinds.clear();
        script.during_plot = nullptr;
        script.most_frames = 2000;
        script.frame_waits = 0;
        headless_set_frame_hook(script_hook);
    }
    void TearDown() override {
        headless_set_frame_hook(nullptr);
        reset_all();
        headless_reset();
        fs::current_path(old_dir);
        fs::remove_all(dir);
    }

    // Runs the program once through the steps, then quits with Q.
    void run(std::vector<Step> steps, bool quit_at_end = true) {
        if (quit_at_end) steps.push_back(quit());
        script.steps = std::move(steps);
        script.next = 0;
        script.view_frames = 0;
        EXPECT_EQ(program_main(), 0);
        EXPECT_EQ(script.next, script.steps.size()) << "the script stalled at step " << script.next;
        headless_key(VK_Q, false);
        headless_key(VK_ESCAPE, false);
    }
    // A second start in the same working directory.
    void restart() {
        reset_all();
        headless_reset();
        headless_set_frame_hook(script_hook);
        script.plot_kinds.clear();
        script.frame_waits = 0;
    }
};

TEST_F(Explorer, FirstStartBuildsTheDefaultTreePlotsAndSavesOnQuit) {
    ASSERT_FALSE(fs::exists("menu.dat"));
    run({check([] {
        EXPECT_EQ(view_params.width, 4.0);
        EXPECT_EQ(view_params.formula, mandelbrot);
        MenuNode* maxit = menu_find("maxit");
        ASSERT_NE(maxit, nullptr);
        EXPECT_STREQ(maxit->s, "1000");
        EXPECT_NE(menu_find("Main Menu"), nullptr);
        EXPECT_FALSE(menu_is_shown("stats"));
        int lit = 0;   // the picture is finished and saved
        for (int y = 0; y < 600; y += 10)
            for (int x = 0; x < 800; x += 10) lit += saved_pixel(x, y) != 0;
        EXPECT_GT(lit, 500);
    })});
    EXPECT_EQ(script.plot_kinds, std::vector<int>{PLOT_FULL});
    EXPECT_TRUE(fs::exists("menu.dat"));
    EXPECT_GT(fs::file_size("menu.dat"), 100u);
}

TEST_F(Explorer, ZoomOutByFourThroughThePopUp) {
    std::vector<Step> s;
    s.push_back(hover("Zoom Out", Menu));
    s.push_back(check([] {
        MenuNode* x4 = find_text("x4", Option);
        ASSERT_NE(x4, nullptr);
        EXPECT_TRUE(x4->parent->shown);   // the pop-up opened under the pointer
    }));
    s.push_back(hover("x4"));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    s.push_back(check([] { EXPECT_EQ(view_params.width, 16.0); }));
    run(s);
    EXPECT_EQ(script.plot_kinds, (std::vector<int>{PLOT_FULL, PLOT_FULL}));
}

TEST_F(Explorer, LeftClickZoomsIntoTheBoxRightClickResets) {
    run({move_to(500, 200), wait_frames(1), press_here(MOUSE_LEFT), press_here(0),
         check([] {
             EXPECT_EQ(view_params.width, 2.0);   // the box starts at half the width
             EXPECT_EQ(view_params.centre_x, 0.5);
             EXPECT_EQ(view_params.centre_y, -0.5);
         }),
         press_here(MOUSE_RIGHT), press_here(0),
         check([] {
             EXPECT_EQ(view_params.width, 4.0);
             EXPECT_EQ(view_params.centre_x, 0.0);
             EXPECT_EQ(view_params.centre_y, 0.0);
         })});
    EXPECT_EQ(script.plot_kinds.size(), 3u);
}

TEST_F(Explorer, ZAndXResizeTheBox) {
    run({move_to(500, 300), key(VK_Z, true), wait_frames(100), key(VK_Z, false),
         press_here(MOUSE_LEFT), press_here(0),
         check([] {
             // 100 frames of Z from 2.0 stop at the smallest box, 1% of the width.
             EXPECT_DOUBLE_EQ(view_params.width, 0.04);
         }),
         key(VK_X, true), wait_frames(200), key(VK_X, false), press_here(MOUSE_LEFT),
         press_here(0), check([] { EXPECT_DOUBLE_EQ(view_params.width, 0.04); })});
}

TEST_F(Explorer, TypedLimitGivesPartialThenFullReplot) {
    std::vector<Step> s;
    s.push_back(hover("Iterations", Menu));
    s.push_back(hover("1000"));
    s.push_back(right_press_limit_end());
    s.push_back(press_here(0));
    s.push_back(type("\b\b\b\b2"));
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, 2); }));
    s.push_back(type("5"));
    s.push_back(type("0"));
    s.push_back(check([] {
        EXPECT_EQ(view_params.maxit, 250);
        EXPECT_STREQ(menu_find("maxit")->s, "250");
    }));
    s.push_back(hover("250"));             // the item is narrower now
    s.push_back(press_here(MOUSE_LEFT));   // pressing the field asks for the plot
    s.push_back(press_here(0));
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, 250); }));
    choose(s, "Iterations", "x0.1");       // 25: the limit goes down again ...
    s.push_back(hover("25"));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    choose(s, "Iterations", "x10");        // ... and up, from 25 at entry
    s.push_back(hover("250"));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    run(s);
    EXPECT_EQ(script.plot_kinds,
              (std::vector<int>{PLOT_FULL, PLOT_LOWERED_LIMIT, PLOT_LOWERED_LIMIT, PLOT_FULL}));
}

// A plot stopped by a key or a typed character: the limit typed next reads as
// typed, and pressing it replots. The character the stop came with (a real
// window types Escape as 27 and Q as q) was once left waiting, went into the
// limit's text as editing began (an Escape there shows as nothing) and made
// the limit read otherwise than it showed, or not at all; pressing it then
// replotted nothing, and every lowered-limit replot stopped on the character
// at once, until a full plot emptied it.
TEST_F(Explorer, LimitTypedAfterAStoppedPlotTakesEffect) {
    struct Case { const char* name; int vk; const char* typed; };
    static const Case CASES[] = {{"Escape", VK_ESCAPE, "\x1b"}, {"Q", VK_Q, "q"}, {"typed letter", 0, "a"}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        plot_options.fast = false;   // the plain driver: a poll every 50 pixels, one per row in a replot
        std::vector<int> polls;      // input polls, plot by plot
        script.during_plot = [&polls, &c] {
            if (polls.size() < script.plot_kinds.size()) polls.push_back(0);
            if (++polls.back() != 3 || polls.size() != 1) return;
            if (c.vk) headless_tap(c.vk);
            headless_type(c.typed);
        };
        std::vector<Step> s;
        s.push_back(wait_frames(2));
        s.push_back(hover("Iterations", Menu));
        s.push_back(hover("1000"));
        s.push_back(right_press_limit_end());
        s.push_back(press_here(0));
        s.push_back(type("\b\b\b\b250"));
        s.push_back(check([] {
            EXPECT_STREQ(menu_find("maxit")->s, "250");
            EXPECT_EQ(view_params.maxit, 250);
        }));
        s.push_back(hover("250"));
        s.push_back(press_here(MOUSE_LEFT));
        s.push_back(press_here(0));
        s.push_back(wait_frames(2));
        run(s);
        EXPECT_EQ(script.plot_kinds, (std::vector<int>{PLOT_FULL, PLOT_LOWERED_LIMIT}));
        ASSERT_EQ(polls.size(), script.plot_kinds.size());
        EXPECT_EQ(polls[0], 3);                // the first plot stopped where the key came
        EXPECT_GE(polls.back(), plot_grid.h);  // the replot went through every row
    }
}

TEST_F(Explorer, QTypedIntoAMenuTextDoesNotQuit) {
    std::vector<Step> s;
    s.push_back(hover("Iterations", Menu));
    s.push_back(wait_frames(1));
    s.push_back(right_press_limit_end());
    s.push_back(press_here(0));
    s.push_back(key(VK_Q, true));
    s.push_back(type("q"));
    s.push_back(wait_frames(2));
    s.push_back(key(VK_Q, false));
    // Still running: the q went into the text (which the view loop reads back as 1000).
    s.push_back(check([] {
        EXPECT_EQ(menu_state.edit_node, menu_find("maxit"));
        EXPECT_STREQ(menu_find("maxit")->s, "1000");
    }));
    s.push_back(type("\r"));   // Return ends editing; Q quits again
    s.push_back(check([] { EXPECT_EQ(menu_state.edit_node, nullptr); }));
    run(s);
}

TEST_F(Explorer, LimitFactorsStayInRange) {
    std::vector<Step> s;
    auto set_limit = [&s](const char* text) {
        s.push_back(hover("Iterations", Menu));
        s.push_back(wait_frames(1));
        s.push_back(right_press_limit_end());
        s.push_back(press_here(0));
        s.push_back([text] {
            std::string t(std::strlen(menu_find("maxit")->s), '\b');
            headless_type((t + text).c_str());
            return true;
        });
    };
    set_limit("5");
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, 5); }));
    choose(s, "Iterations", "x0.1");
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, 1); }));   // never below 1
    set_limit("2147483647");
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, INT_MAX); }));
    choose(s, "Iterations", "x10");
    s.push_back(check([] {
        EXPECT_EQ(view_params.maxit, INT_MAX);
        EXPECT_STREQ(menu_find("maxit")->s, "2147483647");
    }));
    set_limit("99999999999");            // beyond an int: clamped, not overflowed
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, INT_MAX); }));
    run(s);
    EXPECT_EQ(script.plot_kinds, std::vector<int>{PLOT_FULL});   // no press on the field
}

TEST_F(Explorer, ResolutionChangesOnlyForANewSize) {
    std::vector<Step> s;
    choose(s, "Resolution", "800x600");
    s.push_back(wait_frames(2));
    s.push_back(check([] { EXPECT_EQ(script.plot_kinds.size(), 1u); }));   // nothing happened
    choose(s, "Resolution", "640x480");
    s.push_back(check([] {
        EXPECT_EQ(screen.screen_w, 640);
        EXPECT_EQ(screen.screen_h, 480);
        EXPECT_EQ(plot_grid.w, 640);
        EXPECT_EQ(plot_grid.h, 480);
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds, (std::vector<int>{PLOT_FULL, PLOT_FULL}));
}

TEST_F(Explorer, MenuStyleAndColourRestyleTheMainMenu) {
    std::vector<Step> s;
    s.push_back(check([] { EXPECT_EQ(menu_find("main menu")->style->look, 1); }));
    choose(s, "Menus", "Menu Style");
    s.push_back(wait_frames(1));
    s.push_back(check([] {
        MenuStyle* st = menu_find("main menu")->style;
        EXPECT_EQ(st->look, 2);
        EXPECT_EQ(st->pad_x, 3.0f);   // refilled with the look's defaults when drawn
        EXPECT_EQ(st->back_colour, 0xFF0080);
    }));
    choose(s, "Menus", "Menu Colour");
    s.push_back(check([] {
        int c = menu_find("main menu")->style->back_colour;
        EXPECT_GE(c, 0);
        EXPECT_LE(c, 0xFFFFFF);
        EXPECT_NE(c, 0xFF0080);
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds.size(), 1u);
}

TEST_F(Explorer, JuliaOfTheClickedPointAndBack) {
    std::vector<Step> s;
    s.push_back(hover("Mandelbrot/Julia Set"));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    s.push_back(move_to(300, 400));
    s.push_back(wait_frames(1));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    s.push_back(check([] {
        EXPECT_EQ(view_params.formula, julia);
        EXPECT_EQ(view_params.width, 2.0);
        EXPECT_EQ(view_params.seed_x, -0.5);   // (300 - 400) / 800 * 4
        EXPECT_EQ(view_params.seed_y, 0.5);
        EXPECT_EQ(view_params.centre_x, 0.0);  // the old seed
    }));
    s.push_back(hover("Mandelbrot/Julia Set"));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    s.push_back(move_to(500, 300));
    s.push_back(wait_frames(1));
    s.push_back(press_here(MOUSE_RIGHT));   // right: back with the classic start 0
    s.push_back(press_here(0));
    s.push_back(check([] {
        EXPECT_EQ(view_params.formula, mandelbrot);
        EXPECT_EQ(view_params.width, 4.0);
        EXPECT_EQ(view_params.centre_x, -0.5);
        EXPECT_EQ(view_params.centre_y, 0.5);
        EXPECT_EQ(view_params.seed_x, 0.0);
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds.size(), 3u);
}

// Held on the picture, the button zooms 0.4 s after the press and then every
// 0.25 s, timed from the press. The first zoom's plot takes a second on the
// clock: the steps it missed (0.4, 0.65 and 0.9 s) give one zoom as it ends,
// not one each, and from then on the button zooms once per step.
TEST_F(Explorer, AHeldButtonMakesUpNoZoomMissedDuringASlowPlot) {
    constexpr uint32_t SLOW_PLOT_MS = 1000, HOLD_MS = 2000;
    uint32_t press_ms = 0;
    std::vector<uint32_t> plot_ms;   // when each plot began, from the press
    script.during_plot = [&] {
        if (plot_ms.size() == script.plot_kinds.size()) return;   // a later poll of the same plot
        plot_ms.push_back(ticks_ms() - press_ms);
        if (plot_ms.size() == 2) headless_advance_ms(SLOW_PLOT_MS);   // the press's own zoom
    };
    run({move_to(500, 300), wait_frames(1),
         [&] {
             press_ms = ticks_ms();
             headless_move(500, 300, MOUSE_LEFT);
             return true;
         },
         [&] { return ticks_ms() - press_ms >= HOLD_MS; }, press_here(0), wait_frames(2)});
    ASSERT_GE(plot_ms.size(), 3u);
    plot_ms.erase(plot_ms.begin());   // the start-up plot
    EXPECT_EQ(plot_ms[0], 0u);
    EXPECT_EQ(plot_ms[1], SLOW_PLOT_MS);   // the first frame after the slow plot
    // The repeat step each later zoom fell in: one zoom in each, none left out
    // (making the missed steps up gave 2, 2, 2, 3, ...: three zooms at once).
    std::vector<uint32_t> steps;
    for (size_t k = 1; k < plot_ms.size(); k++) steps.push_back((plot_ms[k] - 400) / 250);
    EXPECT_EQ(steps, (std::vector<uint32_t>{2, 3, 4, 5, 6}));
    EXPECT_EQ(view_params.width, 4.0 / (1 << plot_ms.size()));
}

// The press of Q or Escape that stops a plot is spent: held on, or tapped, it
// does not also quit; pressed again, it does.
TEST_F(Explorer, QOrEscapeStopsAPlotAndOnlyANewPressQuits) {
    struct Case { const char* name; int vk; bool tap; };
    static const Case CASES[] = {{"Q held on", VK_Q, false}, {"Escape held on", VK_ESCAPE, false},
                                 {"Escape tapped", VK_ESCAPE, true}};
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        plot_options.fast = false;   // the plain driver polls every 50 pixels: an exact stop point
        int polls = 0;
        script.during_plot = [&polls, &c] {
            if (++polls != 3) return;
            if (c.tap) headless_tap(c.vk);
            else headless_key(c.vk, true);
        };
        run({wait_frames(30),
             check([] {
                 int computed = 0;   // the first plot stopped at its third poll (pixel 100)
                 for (int x = 0; x < plot_grid.w; x++)
                     for (int y = 0; y < plot_grid.h; y++) computed += plot_grid.cells[x][y] >= 0;
                 EXPECT_EQ(computed, 101);
             }),
             key(c.vk, false), wait_frames(1)});   // then Q, pressed anew, quits
        EXPECT_EQ(polls, 3);
        EXPECT_LT(script.view_frames, 100);
        EXPECT_TRUE(fs::exists("menu.dat"));
    }
}

TEST_F(Explorer, CloseRequestQuitsAndSavesTheMenus) {
    run({[] {
        PlatformEvent e{};
        e.kind = PlatformEvent::Quit;
        headless_push(e);
        return true;
    }}, false);
    EXPECT_TRUE(fs::exists("menu.dat"));
}

TEST_F(Explorer, SecondStartLoadsTheSavedMenus) {
    float left_x = 0, left_y = 0;
    std::vector<Step> s;
    s.push_back([] {   // grab the main menu beside its title and drag it away
        MenuNode* m = menu_find("main menu");
        headless_move(int(m->abs_x + m->w - 3), int(m->abs_y + 10), MOUSE_LEFT);
        return true;
    });
    s.push_back([] {
        headless_move(input_state.mouse_x + 200, input_state.mouse_y + 150, MOUSE_LEFT);
        return true;
    });
    s.push_back(press_here(0));
    s.push_back([&] {
        MenuNode* m = menu_find("main menu");
        left_x = m->x;
        left_y = m->y;
        return true;
    });
    run(s);
    EXPECT_EQ(left_x, 200.0f);
    EXPECT_EQ(left_y, 150.0f);
    int nodes = node_table.count;

    restart();
    run({check([&] {
        MenuNode* m = menu_find("main menu");
        EXPECT_EQ(m->x, left_x);
        EXPECT_EQ(m->y, left_y);
        EXPECT_EQ(node_table.count, nodes);   // loaded, not built again
    })});
}

TEST_F(Explorer, CorruptMenuFileFallsBackToTheDefaultTree) {
    {
        std::ofstream f("menu.dat", std::ios::binary);
        f.write("\xff\xff\xff\x7f\x01\x00", 6);   // a huge count and nothing after it
    }
    run({check([] {
        MenuNode* m = menu_find("main menu");
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(m->x, 0.0f);
        EXPECT_NE(menu_find("maxit"), nullptr);
    })});
}

// The pixel nearest the plane point (x, y) = (0, 1), the Misiurewicz point i,
// in the view as it is now: around i there is structure at every depth.
static void pixel_of_i(int* px, int* py) {
    mpfr_t t;
    mpfr_init2(t, mpfr_get_prec(view_location.centre_x) + 64);
    mpfr_neg(t, view_location.centre_x, MPFR_RNDN);
    mpfr_div(t, t, view_location.width, MPFR_RNDN);
    *px = int(std::lround(mpfr_get_d(t, MPFR_RNDN) * screen.screen_w)) + screen.screen_w / 2;
    mpfr_ui_sub(t, 1, view_location.centre_y, MPFR_RNDN);
    mpfr_div(t, t, view_location.width, MPFR_RNDN);
    *py = int(std::lround(mpfr_get_d(t, MPFR_RNDN) * screen.screen_w)) + screen.screen_h / 2;
    mpfr_clear(t);
}

// A number of the location as text with every digit it has.
static std::string exact_text(mpfr_srcptr v) {
    char* s = nullptr;
    mpfr_asprintf(&s, "%.*Re", int(mpfr_get_prec(v) * 0.3011) + 2, v);
    std::string out(s);
    mpfr_free_str(s);
    return out;
}

// From the start-up view to 1e-300 by clicks, as a user would: the smallest
// picture, Z held to shrink the box to a hundredth of the view, then a click
// on the pixel of i, over and over, each zooming a hundred times. The picture
// at the end against the same pixels iterated directly in MPFR.
TEST_F(Explorer, ClicksZoomFromTheStartViewTo1e300AndThePictureIsRight) {
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(key(VK_Z, true));
    int clicks = 0;
    for (int k = 0; k < 152; k++) {
        s.push_back(wait_frames(70));   // 0.5 / 1.06^67 is below a hundredth
        s.push_back([] {
            int x, y;
            pixel_of_i(&x, &y);
            headless_move(x, y, 0);
            return true;
        });
        s.push_back([&clicks] {
            if (mpfr_cmp_d(view_location.width, 1e-300) < 0) return true;   // deep enough
            EXPECT_FALSE(menu_state.pointer_over_menu);
            headless_move(input_state.mouse_x, input_state.mouse_y, MOUSE_LEFT);
            clicks++;
            return true;
        });
        s.push_back(press_here(0));
    }
    s.push_back(key(VK_Z, false));
    script.most_frames = 20000;
    run(s);
    EXPECT_GE(clicks, 150);
    ASSERT_LT(mpfr_cmp_d(view_location.width, 1e-300), 0);
    ASSERT_TRUE(location_deep());
    ASSERT_EQ(plot_grid.w, 320);
    // The raw results of a grid of pixels against direct iteration.
    const std::string cx = exact_text(view_location.centre_x), cy = exact_text(view_location.centre_y),
                      width = exact_text(view_location.width);
    const ExactView v = {"the view at the end", false, cx.c_str(), cy.c_str(), width.c_str(), "0", "0",
                         view_params.maxit};
    int checked = 0, close = 0;
    for (int y = 5; y < 200; y += 19)
        for (int x = 3; x < 320; x += 29) {
            const int c = plot_grid.cells[x][y];
            if (c == CODE_UNVISITED || c == CODE_QUEUED) continue;
            checked++;
            close += colour_gap(c, brute_force_pixel(v, 320, 200, x, y)) <= 4;
        }
    EXPECT_GT(checked, 80);
    EXPECT_GE(close, checked * 99 / 100) << close << " of " << checked;
    // Not a flat picture: the structure around i shows in many colours.
    std::vector<int> colours;
    for (int y = 0; y < 200; y++)
        for (int x = 0; x < 320; x++) colours.push_back(plot_grid.cells[x][y]);
    std::sort(colours.begin(), colours.end());
    EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 20);
}

// The saved picture, to compare a recolouring with.
static std::vector<uint32_t> saved_picture() {
    std::vector<uint32_t> out;
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) out.push_back(saved_pixel(x, y));
    return out;
}
// Pixels of the screen's bottom strip, where the hint is written, that differ
// from the picture under them.
static int hint_pixels() {
    int differ = 0;
    lock_display();
    for (int y = screen.screen_h - 24; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) differ += display_pixel(x, y) != saved_pixel(x, y);
    unlock_display();
    return differ;
}

// The flat 1e-25 spiral gets the hint; P recolours it at once with the first
// palette spread over the view, without a formula call, and takes the hint
// away; K gives back the specified map's picture byte for byte.
TEST_F(Explorer, ColourKeysRecolourWithoutAPlotAndAFlatViewGetsTheHint) {
    auto classic = std::make_shared<std::vector<uint32_t>>();
    auto calls = std::make_shared<uint64_t>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(check([] { EXPECT_EQ(hint_pixels(), 0); }));   // the start view is not flat
    s.push_back(go_to(SPIRAL_X, SPIRAL_Y, "1e-25", 20000));
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        ASSERT_TRUE(location_deep());
        EXPECT_GT(hint_pixels(), 100);
        *classic = saved_picture();
        *calls = plot_formula_calls;
    }));
    s.push_back(key(VK_P, true));
    s.push_back(type("p"));
    s.push_back(key(VK_P, false));
    s.push_back(wait_frames(1));
    s.push_back(check([=] {
        EXPECT_EQ(colouring.palette, 1);
        EXPECT_TRUE(colouring.spread);
        EXPECT_EQ(plot_formula_calls, *calls);
        EXPECT_EQ(hint_pixels(), 0);
        const std::vector<uint32_t> now = saved_picture();
        std::vector<uint32_t> colours = now;
        std::sort(colours.begin(), colours.end());
        EXPECT_GT(std::unique(colours.begin(), colours.end()) - colours.begin(), 200);
        EXPECT_NE(now, *classic);
    }));
    s.push_back(key(VK_K, true));
    s.push_back(key(VK_K, false));
    s.push_back(wait_frames(1));
    s.push_back(check([=] {
        EXPECT_EQ(saved_picture(), *classic);
        EXPECT_EQ(plot_formula_calls, *calls);
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds, (std::vector<int>{PLOT_FULL, PLOT_FULL, PLOT_FULL}));
}

// ---- Keeping places ---------------------------------------------------------------

static std::string place_now() { return place_text(place_of_view()); }

static Step tap(int vk, bool ctrl = false, bool shift = false) {
    auto phase = std::make_shared<int>(0);
    return [=] {
        if (*phase == 0) {
            if (ctrl) headless_key(VK_CONTROL, true);
            if (shift) headless_key(VK_SHIFT, true);
            headless_key(vk, true);
        } else {
            headless_key(vk, false);
            headless_key(VK_CONTROL, false);
            headless_key(VK_SHIFT, false);
        }
        return ++*phase == 2;
    };
}

// The one picture the explorer saved in the working folder.
static std::string saved_png() {
    std::string found;
    for (const auto& e : fs::directory_iterator("."))
        if (e.path().filename().string().rfind("vremble-", 0) == 0) found = e.path().filename().string();
    return found;
}

// Saved with S, the picture carries its place: dropped on the window after a
// reset, it brings the same place and picture back, double and deep; the
// renderer draws it from the file, byte for byte.
TEST_F(Explorer, ASavedPictureDroppedOnTheWindowComesBackAndTheRendererDrawsIt) {
    struct Kept {
        std::string place, file;
        std::vector<uint32_t> picture;
    };
    auto kept = std::make_shared<std::vector<Kept>>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(move_to(200, 70));
    s.push_back(press_here(MOUSE_LEFT));   // a zoom: numbers no one typed
    s.push_back(press_here(0));
    for (int k = 0; k < 2; k++) {
        if (k == 1) {
            s.push_back(go_to(SPIRAL_X, SPIRAL_Y, "1e-25", 20000));   // far below the doubles
            s.push_back(move_to(250, 120));
            s.push_back(press_here(MOUSE_LEFT));
            s.push_back(press_here(0));
        }
        s.push_back(wait_frames(2));
        s.push_back(tap(VK_S));
        s.push_back(check([=] {
            const std::string file = saved_png();
            ASSERT_FALSE(file.empty());
            EXPECT_NE(std::string(view_said()).find(file), std::string::npos) << view_said() << " " << screen.screen_w << " " << file;
            kept->push_back({place_now(), file, saved_picture()});
            fs::rename(file, "kept" + std::to_string(k) + ".png");
            kept->back().file = "kept" + std::to_string(k) + ".png";
        }));
        s.push_back(move_to(160, 100));
        s.push_back(press_here(MOUSE_RIGHT));   // the place is gone
        s.push_back(press_here(0));
        s.push_back(check([=] { EXPECT_NE(place_now(), kept->back().place); }));
        s.push_back(check([=] { headless_drop_file(kept->back().file.c_str()); }));
        s.push_back(wait_frames(3));
        s.push_back(check([=] {
            EXPECT_EQ(place_now(), kept->back().place);
            EXPECT_EQ(saved_picture(), kept->back().picture);
        }));
    }
    run(s);
    ASSERT_EQ(kept->size(), 2u);
#ifdef VREMBLE_RENDER_EXE
    for (const Kept& k : *kept) {
        SCOPED_TRACE(k.file);
        const std::string cmd = std::string(VREMBLE_RENDER_EXE) + " --from " + k.file + " -o drawn.png >/dev/null";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(png_read_rgb("drawn.png", &rgb, &w, &h, &error)) << error;
        ASSERT_EQ(w, 320);
        ASSERT_EQ(h, 200);
        for (size_t i = 0; i < k.picture.size(); i++) {
            const uint32_t from_png = uint32_t(rgb[3 * i]) << 16 | uint32_t(rgb[3 * i + 1]) << 8 | rgb[3 * i + 2];
            ASSERT_EQ(from_png, k.picture[i] & 0xFFFFFF) << i;
        }
    }
#endif
}

// Ctrl+C puts the place on the clipboard and Ctrl+V goes back to it; text
// that is no place, or none at all, is said so and changes nothing.
TEST_F(Explorer, CopyAndPastePlacesAndClipboardsThatHoldNone) {
    auto copied = std::make_shared<std::string>();
    auto picture = std::make_shared<std::vector<uint32_t>>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(move_to(250, 150));   // clear of the menus
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    s.push_back(wait_frames(2));
    s.push_back(tap(VK_C, true));
    s.push_back(check([=] {
        ASSERT_NE(headless_clipboard(), nullptr);
        *copied = headless_clipboard();
        EXPECT_EQ(*copied, place_now());
        *picture = saved_picture();
    }));
    s.push_back(press_here(MOUSE_RIGHT));
    s.push_back(press_here(0));
    s.push_back(wait_frames(2));
    s.push_back(check([=] { headless_set_clipboard(copied->data(), copied->size()); }));
    s.push_back(tap(VK_V, true));
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        EXPECT_EQ(place_now(), *copied);
        EXPECT_EQ(saved_picture(), *picture);
    }));
    static const std::string BAD[] = {"hello", "", "--width 0", "--centre 1,2 --frobnicate 3",
                                      std::string(3 << 20, '1'), std::string("--width\0 2", 10)};
    for (const std::string& bad : BAD) {
        s.push_back(check([&bad] { headless_set_clipboard(bad.data(), bad.size()); }));
        s.push_back(tap(VK_V, true));
        s.push_back(wait_frames(1));
        s.push_back(check([=, &bad] {
            SCOPED_TRACE(bad.substr(0, 30));
            EXPECT_EQ(place_now(), *copied);
            EXPECT_NE(std::string(view_said()).find("Clipboard:"), std::string::npos) << view_said();
            EXPECT_EQ(std::string(view_said()).find('\n'), std::string::npos);
        }));
    }
    run(s);
    // The start, the zoom, the reset, the paste: no plot for what was refused.
    EXPECT_EQ(script.plot_kinds.size(), 5u);
}

// Dropped files that carry no place are said so, and the view stays.
TEST_F(Explorer, DroppedFilesWithoutAPlaceChangeNothing) {
    {
        const uint8_t pixel[3] = {1, 2, 3};
        std::string error;
        ASSERT_TRUE(png_write_bgr("plain.png", pixel, 1, 1, 3, 3, &error));
        std::ofstream("words.png") << "not a picture";
        std::ofstream("bad_place.png");
        ASSERT_TRUE(png_write_bgr("bad_place.png", pixel, 1, 1, 3, 3, &error, "--width -1"));
        fs::create_directory("folder.png");
    }
    const struct {
        const char* file;
        const char* said;
    } CASES[] = {
        {"plain.png", "no place in it"},      {"words.png", "not a PNG"},
        {"bad_place.png", "bad --width"},    {"folder.png", "not a regular file"},
        {"missing.png", "No such file"},
    };
    std::vector<Step> s;
    auto start = std::make_shared<std::string>();
    s.push_back(check([=] { *start = place_now(); }));
    for (const auto& c : CASES) {
        s.push_back(check([&c] { headless_drop_file(c.file); }));
        s.push_back(wait_frames(1));
        s.push_back(check([=, &c] {
            EXPECT_NE(std::string(view_said()).find(c.said), std::string::npos) << c.file << ": " << view_said();
            EXPECT_EQ(place_now(), *start);
        }));
    }
    run(s);
    EXPECT_EQ(script.plot_kinds.size(), 1u);
}

// Backspace goes back past a reset, Shift+Backspace forward again; after a
// restart, the place before the reset is one key away.
TEST_F(Explorer, BackAfterAResetAndAfterARestart) {
    auto places = std::make_shared<std::vector<std::string>>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    for (int x : {230, 290}) {
        s.push_back(move_to(x, 80));
        s.push_back(press_here(MOUSE_LEFT));
        s.push_back(press_here(0));
        s.push_back(wait_frames(2));
        s.push_back(check([=] { places->push_back(place_now()); }));
    }
    s.push_back(press_here(MOUSE_RIGHT));
    s.push_back(press_here(0));
    s.push_back(wait_frames(2));
    s.push_back(tap(VK_BACK));
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        EXPECT_EQ(place_now(), (*places)[1]);
        EXPECT_NE(std::string(view_said()).find("Back, before: reset"), std::string::npos) << "[" << view_said() << "]";
    }));
    s.push_back(tap(VK_Z, true));   // Ctrl+Z too
    s.push_back(wait_frames(2));
    s.push_back(check([=] { EXPECT_EQ(place_now(), (*places)[0]); }));
    s.push_back(tap(VK_BACK, false, true));
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        EXPECT_EQ(place_now(), (*places)[1]);
        EXPECT_NE(std::string(view_said()).find("Forward: zoom"), std::string::npos) << view_said();
    }));
    s.push_back(tap(VK_Y, true));
    s.push_back(wait_frames(2));
    s.push_back(check([=] { EXPECT_EQ(place_text(place_of_view(), false), "--centre 0,0 --width 4 --maxit 1000"); }));
    run(s);
    ASSERT_TRUE(fs::exists("history.txt"));

    restart();
    std::vector<Step> t;
    t.push_back(check([] { EXPECT_EQ(place_text(place_of_view(), false), "--centre 0,0 --width 4 --maxit 1000"); }));
    t.push_back(tap(VK_BACK));
    t.push_back(wait_frames(2));
    t.push_back(check([=] { EXPECT_EQ(place_now(), (*places)[1]); }));   // the resolution came back from the menus
    run(t);
}

// History files that cannot be read, or hold lines that are not places: a
// line says so, the explorer starts as always, the places that read are
// there, and a file it could not read is never written over.
TEST_F(Explorer, HostileHistoryFilesAreSaidAndNothingIsLost) {
    const std::string good = "vremble history 1\nzoom\t--centre 0.5,0.25 --width 0.5 --maxit 1000\n";
    const struct {
        const char* name;
        std::string bytes;       // "" with a folder: history.txt is a folder
        bool        folder;
        bool        sparse_huge;
        int         entries;     // places read
        const char* said;
        bool        kept;        // left exactly as it was
    } CASES[] = {
        {"cut short", good + "zoom\t--centre 0.1,0.2 --wid", false, false, 1, "1 line not a place", false},
        {"lines of junk", good + "\x01\x02\xff\n\tno step\nreset\t--width banana\n", false, false, 1,
         "3 lines not a place", false},
        {"not a history", "#!/bin/sh\nrm -rf /\n", false, false, 0, "not a history file", true},
        {"a folder", "", true, false, 0, "not a regular file", true},
        {"huge", "", false, true, 0, "too large", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        restart();
        fs::remove_all("history.txt");
        if (c.folder) fs::create_directory("history.txt");
        else if (c.sparse_huge) {
            std::ofstream("history.txt") << good;
            fs::resize_file("history.txt", HISTORY_FILE_MAX + 1);
        } else {
            std::ofstream("history.txt", std::ios::binary) << c.bytes;
        }
        const auto before = c.folder ? 0 : fs::file_size("history.txt");
        run({check([&c] {
            EXPECT_NE(std::string(view_said()).find(c.said), std::string::npos) << view_said();
            EXPECT_EQ(place_text(place_of_view(), false), "--centre 0,0 --width 4 --maxit 1000");
            EXPECT_EQ(history_size(), c.entries + 1);   // and the start
        })});
        if (c.folder) EXPECT_TRUE(fs::is_directory("history.txt"));
        else if (c.kept) EXPECT_EQ(fs::file_size("history.txt"), before);
        else EXPECT_LT(fs::file_size("history.txt"), before + 200);
    }
}

// The Position panel's lines are edited as menu texts are: a right press, the
// keys, Return. A width typed there takes the view to it; a line that is no
// place is said so and stays to be mended; Escape gives up, and quits nothing.
TEST_F(Explorer, APlaceTypedIntoThePositionPanel) {
    auto line = [](int k) {
        MenuNode* n = menu_find("stats");
        return std::pair<int, int>(int(n->abs_x) + 12, int(n->abs_y) + 2 + k * text_state.line_height + 5);
    };
    auto edit_width = [line]() -> Step {
        return [line] {
            if (!menu_is_shown("stats")) return false;
            headless_move(line(2).first, line(2).second, MOUSE_RIGHT);
            return true;
        };
    };
    std::vector<Step> s;
    s.push_back(hover("Position", Menu));
    s.push_back(wait_frames(2));
    s.push_back(edit_width());
    s.push_back(press_here(0));
    s.push_back(check([] { EXPECT_TRUE(view_editing()); }));
    s.push_back(type("\b0.5"));
    s.push_back(type("\r"));
    s.push_back(wait_frames(2));
    s.push_back(check([] {
        EXPECT_FALSE(view_editing());
        EXPECT_EQ(view_params.width, 0.5);
    }));
    s.push_back(hover("Position", Menu));
    s.push_back(wait_frames(2));
    s.push_back(edit_width());
    s.push_back(press_here(0));
    s.push_back(type("\b\b\bbanana\r"));
    s.push_back(wait_frames(1));
    s.push_back(check([] {
        EXPECT_TRUE(view_editing());
        EXPECT_NE(std::string(view_said()).find("Typed place: bad --width 'banana'"), std::string::npos)
            << view_said();
    }));
    s.push_back(tap(VK_ESCAPE));
    s.push_back(wait_frames(2));
    s.push_back(check([] {
        EXPECT_FALSE(view_editing());
        EXPECT_EQ(view_params.width, 0.5);
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds, (std::vector<int>{PLOT_FULL, PLOT_FULL}));
}

// ---- Getting around ---------------------------------------------------------------

// The plane point under pixel (px, py), exactly, and how many of the view's
// pixels it lies from another such point.
static void point_at(int px, int py, mpfr_ptr x, mpfr_ptr y) { location_point(px, py, x, y); }
static double pixels_apart(mpfr_srcptr ax, mpfr_srcptr ay, mpfr_srcptr bx, mpfr_srcptr by) {
    mpfr_t d, e;
    mpfr_inits2(mpfr_get_prec(ax) + 64, d, e, (mpfr_ptr) nullptr);
    mpfr_sub(d, ax, bx, MPFR_RNDN);
    mpfr_sub(e, ay, by, MPFR_RNDN);
    mpfr_hypot(d, d, e, MPFR_RNDN);
    mpfr_div(d, d, view_location.width, MPFR_RNDN);
    const double apart = mpfr_get_d(d, MPFR_RNDN) * screen.screen_w;
    mpfr_clears(d, e, (mpfr_ptr) nullptr);
    return apart;
}

// Each notch zooms twice in or out about the point under the pointer, which
// stays under it (to a pixel), in a double and a deep view.
struct PlanePoint {
    mpfr_t x, y;
    PlanePoint() { mpfr_inits2(64, x, y, (mpfr_ptr) nullptr); }
    ~PlanePoint() { mpfr_clears(x, y, (mpfr_ptr) nullptr); }
};

TEST_F(Explorer, TheWheelZoomsAboutThePointUnderThePointer) {
    auto p = std::make_shared<PlanePoint>();
    auto width = std::make_shared<double>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    for (bool deep : {false, true}) {
        if (deep)
            s.push_back(go_to(SPIRAL_X, SPIRAL_Y, "1e-30", 3000));
        s.push_back(wait_frames(2));
        for (int notches : {1, 2, -1}) {
            s.push_back(check([=] {
                point_at(250, 120, p->x, p->y);
                *width = mpfr_get_d(view_location.width, MPFR_RNDN);
                headless_wheel(250, 120, notches);
            }));
            s.push_back(wait_frames(3));
            s.push_back(check([=] {
                SCOPED_TRACE(testing::Message() << (deep ? "deep " : "double ") << notches);
                EXPECT_EQ(location_deep(), deep);
                EXPECT_NEAR(mpfr_get_d(view_location.width, MPFR_RNDN) / *width, std::pow(0.5, notches), 1e-12);
                mpfr_t nx, ny;
                mpfr_inits2(64, nx, ny, (mpfr_ptr) nullptr);
                point_at(250, 120, nx, ny);
                EXPECT_LT(pixels_apart(nx, ny, p->x, p->y), 1.0);
                mpfr_clears(nx, ny, (mpfr_ptr) nullptr);
            }));
        }
    }
    run(s);
}

// A middle drag: while held the picture follows the pointer; let go, the
// view moves by the drag, and the picture is plotted there. The arrow keys
// move it by a quarter of the screen.
TEST_F(Explorer, AMiddleDragAndTheArrowsMoveTheView) {
    auto before = std::make_shared<std::vector<uint32_t>>();
    auto cx = std::make_shared<double>(), cy = std::make_shared<double>(), w = std::make_shared<double>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        *before = saved_picture();
        *cx = view_params.centre_x;
        *cy = view_params.centre_y;
        *w = view_params.width;
    }));
    s.push_back(move_to(200, 100, MOUSE_MIDDLE));
    s.push_back(move_to(240, 130, MOUSE_MIDDLE));
    s.push_back(wait_frames(1));
    s.push_back(check([=] {   // the picture, moved by (40, 30), under the menus
        lock_display();
        int same = 0;
        for (int y = 150; y < 200; y += 7)
            for (int x = 200; x < 320; x += 11) same += display_pixel(x, y) == (*before)[size_t(y - 30) * 320 + (x - 40)];
        unlock_display();
        EXPECT_EQ(same, 8 * 11);
        EXPECT_EQ(view_params.centre_x, *cx);   // not moved yet
    }));
    s.push_back(move_to(240, 130, 0));
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        EXPECT_EQ(view_params.centre_x, *cx - 40.0 / 320 * *w);
        EXPECT_EQ(view_params.centre_y, *cy - 30.0 / 320 * *w);
        *cx = view_params.centre_x;
        *cy = view_params.centre_y;
    }));
    s.push_back(tap(VK_RIGHT));
    s.push_back(wait_frames(2));
    s.push_back(tap(VK_UP));
    s.push_back(wait_frames(2));
    s.push_back(check([=] {
        // The point a quarter of the screen right of the old centre, then up,
        // as the pointer's plane point is reckoned.
        EXPECT_EQ(view_params.centre_x, static_cast<double>(80) / 320 * *w + *cx);
        EXPECT_EQ(view_params.centre_y, static_cast<double>(-50) / 320 * *w + *cy);
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds.size(), 5u);   // start, resolution, the drag, two arrows
}

// A press during a slow plot stops it at once, and the zoom is made where it
// was pressed, whether the button was let go during the plot or is held on.
TEST_F(Explorer, APressDuringAPlotStopsItAndZoomsWhereItWasMade) {
    for (bool let_go : {true, false}) {
        SCOPED_TRACE(let_go ? "let go during the plot" : "held on");
        TearDown();
        SetUp();
        plot_options.fast = false;   // the plain driver polls every 50 pixels
        int polls = 0;
        auto want_x = std::make_shared<double>(), want_y = std::make_shared<double>();
        script.during_plot = [&polls, want_x, want_y, let_go] {
            if (script.plot_kinds.size() != 1) return;
            ++polls;
            if (polls == 3) {
                view_mouse_plane(600, 200, want_x.get(), want_y.get());
                headless_move(600, 200, MOUSE_LEFT);
            }
            if (polls == 4 && let_go) headless_move(600, 200, 0);
        };
        run({wait_frames(3), press_here(0), wait_frames(3), check([=] {
                 EXPECT_EQ(view_params.width, 2.0);
                 EXPECT_EQ(view_params.centre_x, *want_x);
                 EXPECT_EQ(view_params.centre_y, *want_y);
             })});
        EXPECT_LE(polls, 5);   // the first plot stopped at the press
        EXPECT_GE(script.plot_kinds.size(), 2u);
    }
}

// N: the nearest minibrot, framed: from the 1e-25 spiral the period-8007
// copy 8.95e-33 across; in a Julia view, a line saying why not.
TEST_F(Explorer, NGoesToTheNearestMinibrot) {
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(go_to(SPIRAL_X, SPIRAL_Y, "1e-25", 20000));
    s.push_back(wait_frames(2));
    s.push_back(tap(VK_N));
    s.push_back(wait_frames(2));
    s.push_back(check([] {
        EXPECT_NE(std::string(view_said()).find("Minibrot of period 8007, 8.95e-33 across"), std::string::npos)
            << view_said();
        EXPECT_NEAR(mpfr_get_d(view_location.width, MPFR_RNDN), 4 * 8.95e-33, 0.01e-32);
        EXPECT_EQ(view_params.maxit, 8007 * 8);   // raised to show the copy
    }));
    s.push_back(check([] {
        view_params.formula = julia;
        ASSERT_TRUE(location_set("0", "0", "3", "-0.8", "0.156"));
    }));
    s.push_back(tap(VK_N));
    s.push_back(check([] { EXPECT_NE(std::string(view_said()).find("this is a Julia set"), std::string::npos); }));
    run(s);
}

// I: a limit too low for the view rises until the picture no longer asks
// for more; on a view far outside the set, one far too high comes down.
TEST_F(Explorer, TheAutomaticLimitFollowsThePicture) {
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(go_to("-0.7436447860", "0.1318252536", "0.0001", 100));
    s.push_back(wait_frames(2));
    s.push_back(tap(VK_I));
    s.push_back(wait_frames(12));
    s.push_back(check([] {
        EXPECT_GT(view_params.maxit, 100);
        EXPECT_EQ(plot_limit_wanted(), 0);   // the picture is content
        EXPECT_TRUE(auto_limit_on());
    }));
    s.push_back(go_to("3", "0", "1", 100000));
    s.push_back(wait_frames(4));
    s.push_back(check([] { EXPECT_EQ(view_params.maxit, 256); }));
    s.push_back(tap(VK_I));
    s.push_back(check([] { EXPECT_FALSE(auto_limit_on()); }));
    run(s);
}

// C turns a palette's colours with the clock, without a formula call; C
// again holds them where they are.
TEST_F(Explorer, ColourCyclingTurnsThePaletteWithTheClock) {
    auto calls = std::make_shared<uint64_t>();
    auto offsets = std::make_shared<std::vector<double>>();
    auto ticks = std::make_shared<std::vector<uint32_t>>();
    std::vector<Step> s;
    choose(s, "Resolution", "320x200");
    s.push_back(wait_frames(2));
    s.push_back(tap(VK_P));
    s.push_back(tap(VK_C));
    s.push_back(check([=] {
        EXPECT_TRUE(colour_cycling());
        *calls = plot_formula_calls;
    }));
    for (int k = 0; k < 3; k++) {
        s.push_back(wait_frames(20));
        s.push_back(check([=] {
            offsets->push_back(colouring.offset);
            ticks->push_back(ticks_ms());
        }));
    }
    s.push_back(tap(VK_C));
    s.push_back(wait_frames(20));
    s.push_back(check([=] {
        EXPECT_FALSE(colour_cycling());
        const double held = colouring.offset;
        EXPECT_EQ(plot_formula_calls, *calls);
        offsets->push_back(held);
    }));
    s.push_back(wait_frames(20));
    s.push_back(check([=] { EXPECT_EQ(colouring.offset, offsets->back()); }));
    run(s);
    ASSERT_EQ(offsets->size(), 4u);
    // The offset moves with the headless clock: one turn every 8 s.
    for (int k = 1; k < 3; k++) {
        EXPECT_GT((*ticks)[k], (*ticks)[k - 1]);
        EXPECT_NEAR((*offsets)[k] - (*offsets)[k - 1], ((*ticks)[k] - (*ticks)[k - 1]) / 8000.0, 1e-9);
    }
    EXPECT_EQ(script.plot_kinds.size(), 2u);
}

// ---- Help and hiding the menus ------------------------------------------------------

static MenuNode* help_window() { return menu_find("help"); }

// The help's lines, oldest first.
static std::vector<MenuNode*> help_lines() {
    std::vector<MenuNode*> lines;
    if (MenuNode* h = help_window())
        for (MenuNode* k = h->first_child; k; k = k->next_sibling) lines.insert(lines.begin(), k);
    return lines;
}

static MenuNode* help_line(const char* text) {
    for (MenuNode* n : help_lines())
        if (std::strcmp(n->s, text) == 0) return n;
    return nullptr;
}

// A key pressed for one frame, with the character it types.
static Step tap_typing(int vk, const char* typed) {
    auto phase = std::make_shared<int>(0);
    return [=] {
        headless_key(vk, *phase == 0);
        if (*phase == 0) headless_type(typed);
        return ++*phase == 2;
    };
}

static bool inside(const MenuNode* n, float x0, float y0, float x1, float y1) {
    return n->abs_x >= x0 && n->abs_y >= y0 && n->abs_x + n->w <= x1 && n->abs_y + n->h <= y1;
}

// Every node comes after its parent in the table, which is the drawing order:
// a child drawn before its window is hidden behind it.
static void expect_parents_first() {
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* n = node_table.nodes[i];
        if (n->parent) {
            EXPECT_LT(menu_index_of(n->parent), i) << n->s;
        }
    }
}

// F1 makes the help window the first time: a window of the menus in their
// style (also when they came from their file, whose style is not the default
// one), in front, whose lines stand apart from each other, all on the 800 x
// 600 screen, and name every key and every item of the main menu. Its lines
// are no commands: pressing "Quit" there quits nothing. F1 hides it and shows
// the same window again.
TEST_F(Explorer, F1ShowsTheHelpAndF1AgainHidesIt) {
    run({});   // the default menus, saved
    static const char* const KEYS[] = {"Z", "X", "Q", "Escape", "Arrows", "N", "I", "P", "K", "A", "D", "O",
                                       "L", "S", "Ctrl+C", "Ctrl+V", "Backspace", "Ctrl+Z", "Ctrl+Y", "F1",
                                       "Tab", "F8", "F9", "F11", "Left click", "Right click", "Wheel",
                                       "Middle drag", "Right click a text", "Drag a window"};
    int nodes = 0;
    std::vector<Step> s;
    restart();
    s.push_back(wait_frames(2));
    s.push_back(check([&] {
        EXPECT_EQ(help_window(), nullptr) << "no help in the default tree";
        nodes = node_table.count;
    }));
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(3));   // sizes follow the lines' of the frame before
    s.push_back(check([&] {
        MenuNode* h = help_window();
        ASSERT_NE(h, nullptr);
        EXPECT_TRUE(h->flags & Container);
        EXPECT_EQ(h->parent, nullptr);
        EXPECT_TRUE(h->shown);
        EXPECT_EQ(h->style, menu_find("main menu")->style) << "Menu Style and Menu Colour restyle it";
        for (int i = menu_index_of(h) + 1; i < node_table.count; i++)   // drawn in front of the others
            EXPECT_EQ(node_table.nodes[i]->parent, h) << node_table.nodes[i]->s;
        EXPECT_TRUE(inside(h, 0, 0, 800, 600));
        const std::vector<MenuNode*> lines = help_lines();
        EXPECT_GT(lines.size(), 30u);
        for (size_t i = 0; i < lines.size(); i++) {
            SCOPED_TRACE(lines[i]->s);
            EXPECT_TRUE(lines[i]->shown);
            EXPECT_TRUE(inside(lines[i], h->abs_x, h->abs_y + 20, h->abs_x + h->w, h->abs_y + h->h));
            for (size_t j = 0; j < i; j++)
                EXPECT_FALSE(lines[i]->abs_x < lines[j]->abs_x + lines[j]->w &&
                             lines[j]->abs_x < lines[i]->abs_x + lines[i]->w &&
                             lines[i]->abs_y < lines[j]->abs_y + lines[j]->h &&
                             lines[j]->abs_y < lines[i]->abs_y + lines[i]->h)
                    << "overlaps " << lines[j]->s;
        }
        auto listed = [&](const std::string& name) {
            for (MenuNode* n : lines) {
                const std::string text = n->s;
                for (size_t at = text.find(name); at != std::string::npos; at = text.find(name, at + 1)) {
                    const char before = at ? text[at - 1] : ' ', after = text[at + name.size()];
                    if ((before == ' ' || before == '/') && (after == ':' || after == ',' || after == 0 ||
                                                             after == '/' || after == ' '))
                        return true;
                }
            }
            return false;
        };
        for (const char* k : KEYS) EXPECT_TRUE(listed(k)) << k;
        MenuNode* main = menu_find("main menu");
        for (MenuNode* k = main->first_child; k; k = k->next_sibling) EXPECT_TRUE(listed(k->s)) << k->s;
    }));
    s.push_back(wait_frames(200));   // the last lines appear some 2.5 s after the window
    s.push_back(check([] {
        const MenuNode* last = help_lines().back();
        int lit = 0;   // its text is drawn over the picture
        lock_display();
        for (int y = int(last->abs_y); y < int(last->abs_y + last->h); y++)
            for (int x = int(last->abs_x); x < int(last->abs_x + last->w); x++)
                lit += display_pixel(x, y) != saved_pixel(x, y);
        unlock_display();
        EXPECT_GT(lit, 10);
    }));
    s.push_back([] {   // the help's "Quit"
        MenuNode* q = help_line("Quit");
        headless_move(centre_x(q), centre_y(q), MOUSE_LEFT);
        return true;
    });
    s.push_back(press_here(0));
    s.push_back(move_to(700, 590));
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(1));
    s.push_back(check([&] {
        EXPECT_FALSE(help_window()->shown);
        for (MenuNode* n : help_lines()) EXPECT_FALSE(n->shown) << n->s;
        EXPECT_TRUE(menu_is_shown("main menu"));
    }));
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(1));
    s.push_back(check([&] {
        EXPECT_TRUE(help_window()->shown);
        for (MenuNode* n : help_lines()) EXPECT_TRUE(n->shown) << n->s;
        EXPECT_EQ(node_table.count, nodes + 1 + int(help_lines().size())) << "the same window, once";
    }));
    run(s);
    EXPECT_EQ(script.plot_kinds, std::vector<int>{PLOT_FULL}) << "nothing asked for a plot";
}

// The help is kept in the menu file where it was left and comes back from it
// once, not made again; the lines it held (one edited, one more than the help
// has, as an older version's could be) are the current ones after the start,
// with every node still after its parent.
TEST_F(Explorer, TheHelpComesBackFromTheMenuFileWithTheCurrentLines) {
    std::vector<std::string> texts;
    float x = 0, y = 0;
    int nodes = 0;
    std::vector<Step> s;
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(3));
    s.push_back([] {   // on the title, beside "Help"
        MenuNode* h = help_window();
        headless_move(int(h->abs_x + 60), int(h->abs_y + 8), MOUSE_LEFT);
        return true;
    });
    s.push_back([] {
        headless_move(input_state.mouse_x + 50, input_state.mouse_y + 30, MOUSE_LEFT);
        return true;
    });
    s.push_back(press_here(0));
    s.push_back(check([&] {
        MenuNode* h = help_window();
        x = h->x;
        y = h->y;
        nodes = node_table.count;
        for (MenuNode* n : help_lines()) texts.push_back(n->s);
        menu_set_text(help_lines()[3], "stale");
        menu_set_name(menu_add_item(h, "a line no longer said"), "help line");
    }));
    s.push_back(hover("Zoom Out", Menu));   // its pop-up opens in front, after that line
    s.push_back(wait_frames(2));
    s.push_back(move_to(700, 590));
    run(s);

    restart();
    s.clear();
    s.push_back(check([&] {
        MenuNode* h = help_window();
        ASSERT_NE(h, nullptr);
        EXPECT_EQ(h->x, x);
        EXPECT_EQ(h->y, y);
        EXPECT_TRUE(h->shown);
        EXPECT_EQ(node_table.count, nodes);
        std::vector<std::string> now;
        for (MenuNode* n : help_lines()) now.push_back(n->s);
        EXPECT_EQ(now, texts);
        expect_parents_first();
    }));
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(1));
    s.push_back(check([&] {
        EXPECT_FALSE(help_window()->shown);
        EXPECT_EQ(node_table.count, nodes) << "hidden, not made again";
    }));
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(1));
    s.push_back(check([&] {
        EXPECT_TRUE(help_window()->shown);
        EXPECT_EQ(node_table.count, nodes);
    }));
    run(s);
}

// Tab hides every window, the help too, so that a click on the picture where
// the main menu was zooms; the Tab it types is no typed text. Tab again shows
// exactly the nodes that were shown: the main menu, rolled up to its title,
// stays so. Hidden at quit, the menus are saved as shown.
TEST_F(Explorer, TabHidesEveryShownWindowAndShowsExactlyThemAgain) {
    std::vector<MenuNode*> shown_before;
    auto shown_now = [] {
        std::vector<MenuNode*> v;
        for (int i = 0; i < node_table.count; i++)
            if (node_table.nodes[i]->shown) v.push_back(node_table.nodes[i]);
        std::sort(v.begin(), v.end());
        return v;
    };
    std::vector<Step> s;
    s.push_back(tap(VK_F1));
    s.push_back(wait_frames(3));
    s.push_back([] {   // the main menu's top edge rolls it up
        MenuNode* m = menu_find("main menu");
        headless_move(int(m->abs_x + 5), int(m->abs_y + 1), MOUSE_LEFT);
        return true;
    });
    s.push_back(press_here(0));
    s.push_back(move_to(20, 8));   // on the main menu's title
    s.push_back(wait_frames(1));
    s.push_back(check([&] {
        EXPECT_FALSE(menu_is_shown("maxit")) << "rolled up";
        EXPECT_TRUE(menu_state.pointer_over_menu);
        shown_before = shown_now();
    }));
    s.push_back(tap_typing(VK_TAB, "\t"));
    s.push_back(check([&] {
        EXPECT_EQ(std::strchr(typed_text_peek(), '\t'), nullptr);
        EXPECT_TRUE(shown_now().empty());
        EXPECT_FALSE(menu_state.pointer_over_menu);
    }));
    s.push_back(press_here(MOUSE_LEFT));
    s.push_back(press_here(0));
    s.push_back(check([] { EXPECT_EQ(view_params.width, 2.0) << "the click went to the picture"; }));
    s.push_back(tap_typing(VK_TAB, "\t"));
    s.push_back(wait_frames(1));
    s.push_back(check([&] {
        EXPECT_EQ(shown_now(), shown_before);
        EXPECT_EQ(std::strchr(typed_text_peek(), '\t'), nullptr);
    }));
    s.push_back(tap_typing(VK_TAB, "\t"));
    s.push_back(check([&] { EXPECT_TRUE(shown_now().empty()); }));
    run(s);
    EXPECT_EQ(script.plot_kinds, (std::vector<int>{PLOT_FULL, PLOT_FULL}));

    restart();
    run({check([] {
        EXPECT_TRUE(menu_is_shown("main menu"));
        EXPECT_TRUE(menu_is_shown("help"));
    })});
}

// While a menu text or a line of the Position panel is edited, Tab is typed
// there and hides nothing.
TEST_F(Explorer, TabWhileATextIsEditedHidesNothing) {
    std::vector<Step> s;
    s.push_back(wait_frames(2));
    s.push_back([] {   // a right press on the main menu's title, past its end
        MenuNode* m = menu_find("main menu");
        headless_move(int(m->abs_x + m->w - 10), int(m->abs_y + 8), MOUSE_RIGHT);
        return true;
    });
    s.push_back(press_here(0));
    s.push_back(tap_typing(VK_TAB, "\t"));
    s.push_back(wait_frames(1));
    s.push_back(check([] {
        MenuNode* m = menu_find("main menu");
        EXPECT_EQ(menu_state.edit_node, m);
        EXPECT_STREQ(m->s, "Main Menu\t");
        EXPECT_TRUE(m->shown);
    }));
    s.push_back(type("\b\r"));
    s.push_back(hover("Position", Menu));
    s.push_back(wait_frames(2));
    s.push_back([] {   // a right press on the panel's width line edits it
        if (!menu_is_shown("stats")) return false;
        MenuNode* n = menu_find("stats");
        headless_move(int(n->abs_x) + 12, int(n->abs_y) + 2 + 2 * text_state.line_height + 5, MOUSE_RIGHT);
        return true;
    });
    s.push_back(press_here(0));
    s.push_back(check([] { EXPECT_TRUE(view_editing()); }));
    s.push_back(tap_typing(VK_TAB, "\t"));
    s.push_back(wait_frames(1));
    s.push_back(check([] {
        EXPECT_TRUE(view_editing());
        EXPECT_TRUE(menu_is_shown("main menu"));
        EXPECT_TRUE(menu_is_shown("stats"));
    }));
    s.push_back(tap(VK_ESCAPE));
    s.push_back(wait_frames(2));
    s.push_back(check([] { EXPECT_FALSE(view_editing()); }));
    run(s);
    EXPECT_EQ(script.plot_kinds, std::vector<int>{PLOT_FULL});
}

// A window left off the screen in a menu file (by an older version, or on a
// larger screen) comes back with its title on the screen at the next start.
TEST_F(Explorer, AWindowSavedOffTheScreenComesBackWithItsTitle) {
    float w = 0;
    run({wait_frames(3), check([&] {
        MenuNode* m = menu_find("main menu");
        w = m->w;
        menu_move_node(m, -1000, -1000);
    })});
    restart();
    run({check([&] {
        MenuNode* m = menu_find("main menu");
        EXPECT_EQ(m->x, 40 - w);
        EXPECT_EQ(m->y, -3) << "its title's line at the top of the screen";
    })});
}
