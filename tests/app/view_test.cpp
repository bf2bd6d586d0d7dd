// tests/app/view_test.cpp: the view loop driven directly on the headless display:
// the zoom box and cross geometry, the menu pointer, the plot-time text, the
// Julia switch's width floor, small trees and key shortcuts without a pressed node.
#include <gtest/gtest.h>

#include <algorithm>

#include <cstring>
#include <filesystem>
#include <functional>
#include <iterator>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

namespace fs = std::filesystem;

constexpr uint32_t START_MS = 1000;
constexpr int W = 800, H = 600;
constexpr uint8_t BACKGROUND = 0x40;   // every byte of the picture: 0x404040

// Runs once per frame of the view loop, after the frame was shown; returns true
// to quit.
static struct {
    std::function<bool(int frame)> act;
    int frame = 0;
} hook;

static void frame_hook() {
    hook.frame++;
    bool quit = hook.frame > 500 || hook.act(hook.frame);   // a stalled test still ends
    headless_key(VK_Q, quit);
    headless_key(VK_ESCAPE, quit);   // Q alone is typed into a text being edited
}

// The shown frame against the saved picture.
static std::vector<uint32_t> shown_frame() {
    std::vector<uint32_t> px(size_t(W) * H);
    lock_display();
    for (int y = 0; y < H; y++)
        for (int x = 0; x < W; x++) px[size_t(y) * W + x] = display_pixel(x, y);
    unlock_display();
    return px;
}
static bool changed(const std::vector<uint32_t>& f, int x, int y) {
    return f[size_t(y) * W + x] != saved_pixel(x, y);
}
static int changed_in(const std::vector<uint32_t>& f, int x0, int y0, int x1, int y1) {
    int n = 0;
    for (int y = y0; y < y1; y++)
        for (int x = x0; x < x1; x++) n += changed(f, x, y);
    return n;
}

static MenuNode* add_node(int flags, const char* s, const char* a, float x, float y, float w,
                          float h, MenuNode* link = nullptr) {
    MenuNode r = {};
    r.flags = flags;
    text_dup_into(&r.s, s);
    text_dup_into(&r.a, a);
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.link = link;
    r.style = menu_default_style();
    r.shown = 1;
    MenuNode* n = menu_insert_node(&r);
    if (link && !link->linked_by) link->linked_by = n;
    return n;
}

struct View : ::testing::Test {
    void SetUp() override {
        reset_all();
        headless_start(W, H, 4);
        font_load((fs::path(__FILE__).parent_path().parent_path().parent_path() / "font.dat").c_str(),
                  "orvane_normal");
        plot_alloc(W, H);
        std::memset(screen.draw_bits, BACKGROUND, size_t(screen.draw_pitch) * H);
        std::memset(screen.saved_bits, BACKGROUND, size_t(screen.saved_pitch) * H);
        hook.frame = 0;
    }
    void TearDown() override {
        headless_set_frame_hook(nullptr);
        reset_all();
    }
    // The pointer is in place from the first frame on.
    void run(int x, int y, std::function<bool(int)> act) {
        headless_move(x, y, 0);
        frame_pump();
        hook.act = std::move(act);
        headless_set_frame_hook(frame_hook);
        view_loop();
        headless_set_frame_hook(nullptr);
    }
    // The main loop with each plot replaced by plot_ms on the clock and one input
    // poll at its end. A press of `buttons` at (x, y) at START_MS is held for
    // hold_ms while each frame takes 16 ms; a second after the release the user
    // quits. With `before`, the press comes at frame 4 and `before` runs in each
    // frame until then. Returns the number of plots asked for.
    int plots_for_press(int x, int y, int buttons, uint32_t hold_ms, uint32_t plot_ms,
                        std::function<void(int)> before = nullptr) {
        headless_set_ticks(START_MS);
        const uint32_t release_at = START_MS + hold_ms;
        bool pressed = !before;
        if (pressed) headless_move(x, y, buttons);
        frame_pump();
        auto release_if_due = [&] {
            if (pressed && ticks_ms() >= release_at && input_state.mouse_buttons) headless_move(x, y, 0);
        };
        hook.act = [&](int frame) {
            if (!pressed) {
                before(frame);
                if (frame == 4) {
                    headless_set_ticks(START_MS);
                    headless_move(x, y, buttons);
                    pressed = true;
                }
                return false;
            }
            headless_advance_ms(16);
            release_if_due();
            return ticks_ms() >= release_at + 1000;
        };
        int plots = 0;
        for (;;) {
            headless_set_frame_hook(frame_hook);
            view_loop();
            headless_set_frame_hook(nullptr);
            if (plot_state == PLOT_NONE) break;
            plots++;
            headless_advance_ms(plot_ms);
            release_if_due();
            frame_pump();
        }
        return plots;
    }
    // The idle wait the view loop asked for before each frame's input, frame by
    // frame, with 16 ms per frame; `act` runs each frame and returns true to quit.
    std::vector<uint32_t> idle_waits(int frames, std::function<void(int)> act) {
        std::vector<uint32_t> waits;
        headless_set_ticks(START_MS);
        run(400, 300, [&](int frame) {
            waits.push_back(headless_last_idle_ms());
            headless_advance_ms(16);
            act(frame);
            return frame >= frames;
        });
        return waits;
    }
};

TEST_F(View, ZoomBoxEdgesAndCrossAtTheStartWidth) {
    // width 4, W 800: box_width 2, half height 0.75; edges at columns 200 and 600,
    // rows 150 and 450, 50 points each; the cross has arms of W / 200 = 4.
    std::vector<uint32_t> f;
    run(400, 300, [&](int) {
        f = shown_frame();
        return true;
    });
    EXPECT_EQ(plot_state, PLOT_NONE);
    // The side edges start on the top row, the top and bottom edges on the left
    // column, so the top-left corner is reached twice and the others once.
    EXPECT_EQ(changed_in(f, 0, 150, 600, 151), 49);   // top: 50 points less the corner
    EXPECT_EQ(changed_in(f, 0, 450, W, 451), 50);     // bottom
    EXPECT_EQ(changed_in(f, 200, 0, 201, 450), 49);   // left: 50 points less the corner
    EXPECT_EQ(changed_in(f, 600, 0, 601, H), 50);     // right, from row 150
    EXPECT_TRUE(changed(f, 600, 150) && changed(f, 200, 450));
    EXPECT_FALSE(changed(f, 200, 150));              // inverted twice: its own colour
    EXPECT_EQ(f[size_t(150) * W + 208], 0xBFBFBFu);  // once: inverted
    for (int i = 1; i <= 4; i++) {
        EXPECT_TRUE(changed(f, 400 + i, 300) && changed(f, 400 - i, 300) && changed(f, 400, 300 + i) &&
                    changed(f, 400, 300 - i))
            << "arm " << i;
    }
    EXPECT_FALSE(changed(f, 400, 300));              // the pointer's own pixel
    EXPECT_FALSE(changed(f, 405, 300));
    EXPECT_EQ(changed_in(f, 0, 0, W, H), 4 * 50 - 2 + 16);
}

TEST_F(View, CrossOnlyWhileTheBoxIsWideOrInPickMode) {
    struct Case {
        const char* name;
        bool        pick;       // "m/j" through its key shortcut
        bool        shrink;     // Z held until the box is at its smallest
        bool        cross;
    } cases[] = {
        {"wide box", false, false, true},
        {"smallest box", false, true, false},   // 0.01 x width: not above width / 50
        {"pick mode", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        SetUp();
        MenuNode* mj = add_node(Option, "Mandelbrot/Julia Set", "m/j", 0, 0, 0, 0);
        mj->shown = 0;
        add_node(Keycut, "M", "", 0, 0, 0, 0, mj)->shown = 0;
        std::vector<uint32_t> f;
        run(400, 300, [&](int frame) {
            headless_key(VK_Z, c.shrink && frame < 80);
            headless_key(VK_M, c.pick && frame == 85);
            if (frame < 90) return false;
            f = shown_frame();
            return true;
        });
        EXPECT_EQ(plot_state, PLOT_NONE);
        // Inside the smallest box (columns 396..404, rows 297..303) only the cross changes pixels.
        EXPECT_EQ(changed(f, 402, 300), c.cross);
        EXPECT_EQ(changed(f, 400, 302), c.cross);
        EXPECT_FALSE(changed(f, 400, 300));
        // The box is drawn only outside pick mode.
        if (c.pick) EXPECT_EQ(changed_in(f, 0, 0, W, H), 16);
        else EXPECT_GT(changed_in(f, 0, 0, W, H), 16);
    }
}

// Z or X held for one frame scales the box once, by 1.06: the next frame draws
// it so, and a click zooms to it.
TEST_F(View, ZOrXHeldForOneFrameScalesTheBoxOnce) {
    struct Case {
        const char* name;
        int         vk;
        double      box_width;                  // from half the start width, 2
        int         left, right, top, bottom;   // its edges, worked out by hand
    } cases[] = {
        {"Z", VK_Z, 2.0 / 1.06, 211, 588, 158, 441},   // 400 -+ 188.68, 300 -+ 141.51
        {"X", VK_X, 2.0 * 1.06, 188, 612, 141, 459},   // 400 -+ 212, 300 -+ 159
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        SetUp();
        std::vector<uint32_t> f;
        run(400, 300, [&](int frame) {
            headless_key(c.vk, frame == 1);   // down in the second frame alone
            if (frame == 2) {
                f = shown_frame();
                headless_move(400, 300, MOUSE_LEFT);
            }
            return false;
        });
        EXPECT_EQ(plot_state, PLOT_FULL);
        EXPECT_DOUBLE_EQ(view_params.width, c.box_width);
        // Only the edges change more than 10 pixels of a column or row (the
        // cross's arms change 8).
        std::vector<int> columns, rows;
        for (int x = 0; x < W; x++)
            if (changed_in(f, x, 0, x + 1, H) > 10) columns.push_back(x);
        for (int y = 0; y < H; y++)
            if (changed_in(f, 0, y, W, y + 1) > 10) rows.push_back(y);
        EXPECT_EQ(columns, (std::vector<int>{c.left, c.right}));
        EXPECT_EQ(rows, (std::vector<int>{c.top, c.bottom}));
    }
}

TEST_F(View, MenuPointerOverAMenuAndNoBox) {
    add_node(Frame, "", "panel", 10, 10, 200, 100);
    std::vector<uint32_t> f;
    run(50, 60, [&](int frame) {
        if (frame < 3) return false;
        f = shown_frame();
        return true;
    });
    ASSERT_TRUE(menu_state.pointer_over_menu);
    const int marks[][2] = {{0, 0}, {1, 1}, {2, 2}, {3, 3}, {4, 4}, {1, 0}, {2, 0}, {0, 1}, {0, 2}};
    for (auto& m : marks) EXPECT_EQ(f[size_t(60 + m[1]) * W + 50 + m[0]], 0xFFFFFFu) << m[0] << "," << m[1];
    // No box (its bottom edge would be row 210) and no cross outside the panel.
    EXPECT_EQ(changed_in(f, 0, 110, W, H), 0);
}

TEST_F(View, PlotTimeAndLocationOnlyWhileStatsIsShown) {
    for (int shown = 0; shown <= 1; shown++) {
        SCOPED_TRACE(shown);
        reset_all();
        SetUp();
        plot_time = 1.25;
        MenuNode* stats = add_node(Frame, "", "stats", 20, 30, 200, 100);
        stats->style->look = -1;   // the panel itself draws nothing: only the text shows
        stats->shown = uint8_t(shown);
        std::vector<uint32_t> f;
        run(700, 500, [&](int frame) {
            if (frame < 3) return false;
            f = shown_frame();
            return true;
        });
        if (!shown) {
            EXPECT_EQ(changed_in(f, 0, 0, 300, 200), 0);
            continue;
        }
        // The same text drawn on the bare picture gives the same pixels: the
        // time in red, then where the view is, as the renderer's options,
        // with the digits a pixel of the start view needs (4/800 = 0.005:
        // four places), and the picture's size, light on a black band.
        menu_apply_style(menu_default_style());
        const char* const LINES[] = {"Plot time: 1.250 seconds", "--centre 0.0000,0.0000", "--width 4",
                                     "--maxit 1000", "--size 800x600"};
        const int x = int(stats->abs_x + 2.0), y = int(stats->abs_y + 2.0), lh = text_state.line_height;
        int band = 0;
        for (int k = 1; k < 5; k++) band = std::max(band, text_width(LINES[k]));
        pixel_ops.fill_rect(x - 2, y + lh - 1, band + 4, 4 * lh + 2, 0);
        for (int k = 0; k < 5; k++) draw_text(x, y + k * lh, LINES[k], k == 0 ? 0xFF0000 : 0xFFC8C8);
        int text_pixels = 0, differ = 0;
        for (int y = 0; y < 200; y++)
            for (int x = 0; x < 300; x++) {
                text_pixels += draw_pixel(x, y) != saved_pixel(x, y);
                differ += draw_pixel(x, y) != f[size_t(y) * W + x];
            }
        EXPECT_GT(text_pixels, 50);
        EXPECT_EQ(differ, 0);
    }
}

TEST_F(View, JuliaBackToMandelbrotKeepsAWidthFloor) {
    MenuNode* mj = add_node(Option, "Mandelbrot/Julia Set", "m/j", 0, 0, 0, 0);
    mj->shown = 0;
    add_node(Keycut, "M", "", 0, 0, 0, 0, mj)->shown = 0;
    view_params.formula = julia;
    view_params.width = 1e-7;
    view_params.seed_x = 0.25;
    view_params.seed_y = -0.5;
    run(600, 300, [&](int frame) {
        headless_key(VK_M, frame == 2);
        if (frame == 4) headless_move(600, 300, MOUSE_LEFT);
        return false;
    });
    EXPECT_EQ(plot_state, PLOT_FULL);
    EXPECT_EQ(view_params.formula, mandelbrot);
    EXPECT_EQ(view_params.width, 1e-12);
    EXPECT_EQ(view_params.centre_x, 0.25);
    EXPECT_EQ(view_params.centre_y, -0.5);
    EXPECT_EQ(view_params.seed_x, 200.0 / W * 1e-7);   // the clicked point of the old view
    EXPECT_EQ(view_params.seed_y, 0.0);
}

// Commands that read the pressed node's text do nothing when a key shortcut
// activated them; a tree without "maxit", "main menu" or "stats" just skips
// those steps.
TEST_F(View, ShortcutsWithoutAPressedNodeAndASmallTree) {
    const char* const commands[][2] = {
        {"zx", "x4"}, {"ix", "x10"}, {"resolution", "640x480"}, {"menu style", "Menu Style"},
        {"menu colour", "Menu Colour"}};
    for (auto& c : commands) {
        SCOPED_TRACE(c[0]);
        reset_all();
        SetUp();
        MenuNode* target = add_node(Option, c[1], c[0], 0, 0, 0, 0);
        target->shown = 0;
        MenuNode* k = add_node(Keycut, "K", "", 0, 0, 0, 0, target);
        k->shown = 0;
        run(400, 300, [&](int frame) {
            headless_key(VK_K, frame >= 2 && frame < 6);
            return frame >= 8;
        });
        EXPECT_EQ(plot_state, PLOT_NONE);
        EXPECT_EQ(view_params.width, 4.0);
        EXPECT_EQ(view_params.maxit, 1000);
        EXPECT_EQ(screen.screen_w, W);
        EXPECT_EQ(screen.screen_h, H);
        EXPECT_EQ(menu_default_style()->look, MenuStyle{}.look);
    }
}

// The default tree, node by node in table order: kind, shown text, action name
// and the parent's text ("" for none). Each sub-menu item is followed by its pop-up.
TEST_F(View, DefaultTreeLabelsAndActions) {
    struct Row {
        int         flags;
        const char* s;
        const char* a;
        const char* parent;
    };
    const Row rows[] = {
        {Container, "Main Menu", "Main Menu", ""},
        {Menu, "Iterations", "", "Main Menu"}, {Popup, "Iterations", "", ""},
        {Menu, "Zoom Out", "", "Main Menu"}, {Popup, "Zoom Out", "", ""},
        {Menu, "Position", "", "Main Menu"}, {Popup, "Position", "", ""},
        {Menu, "Resolution", "", "Main Menu"}, {Popup, "Resolution", "", ""},
        {Menu, "Menus", "", "Main Menu"}, {Popup, "Menus", "", ""},
        {Option, "1000", "maxit", "Iterations"},
        {Option, "x0.1", "ix", "Iterations"}, {Option, "x0.5", "ix", "Iterations"},
        {Option, "x2", "ix", "Iterations"}, {Option, "x10", "ix", "Iterations"},
        {Option, "x2", "zx", "Zoom Out"}, {Option, "x4", "zx", "Zoom Out"},
        {Option, "x10", "zx", "Zoom Out"}, {Option, "x100", "zx", "Zoom Out"},
        {Frame, "", "stats", "Position"},
        {Option, "320x200", "resolution", "Resolution"}, {Option, "640x480", "resolution", "Resolution"},
        {Option, "800x600", "resolution", "Resolution"}, {Option, "1024x768", "resolution", "Resolution"},
        {Option, "1280x1024", "resolution", "Resolution"},
        {Option, "Menu Style", "menu style", "Menus"}, {Option, "Menu Colour", "menu colour", "Menus"},
        {Option, "Reset View", "reset view", "Main Menu"},
        {Option, "Mandelbrot/Julia Set", "m/j", "Main Menu"},
        {Option, "Quit", "quit", "Main Menu"},
    };
    build_default_menu();
    ASSERT_EQ(node_table.count, int(std::size(rows)));
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* n = node_table.nodes[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(n->flags, rows[i].flags);
        EXPECT_STREQ(n->s, rows[i].s);
        EXPECT_STREQ(n->a, rows[i].a);
        EXPECT_STREQ(n->parent ? n->parent->s : "", rows[i].parent);
        if (n->parent) {
            EXPECT_EQ(n->parent->flags, std::strcmp(rows[i].parent, "Main Menu") ? Popup : Container);
        }
    }
    const MenuNode* stats = menu_find("stats");
    EXPECT_EQ(stats->x, 0);
    EXPECT_EQ(stats->y, 0);
    EXPECT_EQ(stats->w, 200);
    EXPECT_EQ(stats->h, 100);
    EXPECT_EQ(stats->shown, 0);
    EXPECT_EQ(stats->style, menu_default_style());
    EXPECT_EQ(stats->link, nullptr);
    EXPECT_EQ(stats->options, 0);
}

// A click acts once whatever the plot takes; a button held on acts again at
// 0.4 s, then every 0.25 s, timed from the press, not at the pace of the plots.
TEST_F(View, AClickActsOnceAndAHeldButtonAtAHumanPace) {
    struct Case { int buttons; uint32_t hold_ms, plot_ms; int plots; };
    static const Case CASES[] = {
        {MOUSE_LEFT,  100,  20,   1}, {MOUSE_LEFT, 100, 0,    1}, {MOUSE_LEFT, 100, 300, 1},
        {MOUSE_LEFT,  100,  3000, 1}, {MOUSE_LEFT, 390, 20,   1}, {MOUSE_LEFT, 410, 20,  2},
        {MOUSE_LEFT,  1000, 20,   4},                  // at 0, 0.4, 0.65 and 0.9 s
        {MOUSE_LEFT,  1000, 300,  3},                  // at 0, 0.4 and 0.7 s: 0.65 came during a plot
        {MOUSE_RIGHT, 100,  20,   1}, {MOUSE_RIGHT, 1000, 20, 4},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(testing::Message() << "buttons " << c.buttons << ", held " << c.hold_ms
                                        << " ms, plots of " << c.plot_ms << " ms");
        reset_all();
        SetUp();
        EXPECT_EQ(plots_for_press(400, 300, c.buttons, c.hold_ms, c.plot_ms), c.plots);
        if (c.buttons == MOUSE_LEFT) {
            EXPECT_EQ(view_params.width, 4.0 / (1 << c.plots));
        }
    }
}

// In pick mode a click picks the seed; held on into the new view, it does nothing there.
TEST_F(View, ThePressThatPicksDoesNotAlsoZoom) {
    for (int buttons : {MOUSE_LEFT, MOUSE_RIGHT}) {
        SCOPED_TRACE(buttons);
        reset_all();
        SetUp();
        MenuNode* mj = add_node(Option, "Mandelbrot/Julia Set", "m/j", 0, 0, 0, 0);
        mj->shown = 0;
        add_node(Keycut, "M", "", 0, 0, 0, 0, mj)->shown = 0;
        EXPECT_EQ(plots_for_press(600, 300, buttons, 1000, 20,
                                  [](int frame) { headless_key(VK_M, frame == 2); }),
                  1);
        EXPECT_EQ(view_params.formula, julia);
        EXPECT_EQ(view_params.width, 2.0);
        EXPECT_EQ(view_params.seed_x, buttons == MOUSE_LEFT ? 200.0 / W * 4 : 0.0);
    }
}

// Once the screen has stood still for half a second, the loop waits for input
// between frames, unless input is held (it may act frame by frame or repeat).
// The caret's blink changes the screen every 0.1 s.
TEST_F(View, WaitsForInputOnceStillUnlessSomethingTimedIsPending) {
    struct Case {
        const char* name;
        std::function<void(int)> act;   // each frame
        bool idle;                      // waits for input after 120 frames
    };
    auto press_title = [](int buttons) {
        return [buttons](int frame) {
            if (frame == 2) headless_move(15, 15, buttons);
            if (frame == 3 && buttons == MOUSE_RIGHT) headless_move(400, 300, 0);
        };
    };
    const Case cases[] = {
        {"still", [](int) {}, true},
        {"Z held", [](int) { headless_key(VK_Z, true); }, false},   // the box is at its smallest by frame 70
        {"left button held on a window", press_title(MOUSE_LEFT), false},
        {"editing", press_title(MOUSE_RIGHT), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset_all();
        SetUp();
        menu_move_node(menu_new_root("Panel"), 10, 10);
        std::vector<uint32_t> waits = idle_waits(120, c.act);
        ASSERT_EQ(waits.size(), 120u);
        // The first frames change the screen: the box, the panel's text appearing.
        EXPECT_EQ(waits[20], 0u);
        EXPECT_EQ(waits.back(), c.idle ? 250u : 0u);
        if (std::string(c.name) == "editing") {
            EXPECT_NE(menu_state.edit_node, nullptr);
        }
    }
}

// Things the menus do with the clock alone, with nothing else changing on the
// screen for longer than half a second, must not wait for input: an item that
// appears late, a pop-up that closes a quarter second after the pointer left it.
TEST_F(View, NeverWaitsForInputWhileTheMenusChangeWithTheClock) {
    MenuNode* root = menu_new_root("Root");
    menu_move_node(root, 500, 20);
    MenuNode* late = menu_add_item(root, "late");
    menu_move_node(late, 0, 300);    // shown 300 / 250 = 1.2 s after the window, glowing until 1.4 s
    std::vector<uint32_t> waits = idle_waits(150, [](int) {});
    for (size_t i = 0; i < waits.size(); i++) {
        SCOPED_TRACE(i);
        uint32_t t = START_MS + 16 * uint32_t(i);
        if (t <= START_MS + 1400) {
            EXPECT_EQ(waits[i], 0u);
        } else if (t >= START_MS + 2000) {
            EXPECT_EQ(waits[i], 250u);   // still for half a second after that
        }
    }

    reset_all();
    SetUp();
    build_default_menu();
    MenuNode* zoom = nullptr;
    int left_at = -1, closed_at = -1;
    waits = idle_waits(200, [&](int frame) {
        if (frame == 100) {   // long still: rest the pointer on "Zoom Out"
            for (int i = 0; i < node_table.count; i++)
                if ((node_table.nodes[i]->flags & Menu) && !std::strcmp(node_table.nodes[i]->s, "Zoom Out"))
                    zoom = node_table.nodes[i];
            headless_move(int(zoom->abs_x + 5), int(zoom->abs_y + 5), 0);
        }
        if (frame == 110) {   // into the pop-up that opened
            ASSERT_TRUE(zoom->linked_by->shown);
            MenuNode* item = zoom->linked_by->first_child;
            headless_move(int(item->abs_x + 3), int(item->abs_y + 3), 0);
        }
        if (frame == 120) {
            ASSERT_TRUE(zoom->linked_by->hover);
            headless_move(700, 500, 0);   // away to empty screen
            left_at = frame;
        }
        if (left_at > 0 && closed_at < 0 && !zoom->linked_by->shown) closed_at = frame;
    });
    ASSERT_GT(left_at, 0);
    ASSERT_GT(closed_at, left_at + 14);   // a quarter second of 16 ms frames
    EXPECT_EQ(waits[99], 250u);           // still before the pointer came
    for (int i = left_at; i <= closed_at; i++) EXPECT_EQ(waits[size_t(i)], 0u) << i;
    EXPECT_EQ(waits.back(), 250u);
}
