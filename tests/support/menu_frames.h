// tests/support/menu_frames.h: a fixture that drives the menus frame by frame on
// the headless display, with a manual clock and a font of known widths.
//
// The font: every glyph 4 x 10 pixels except 'Q', which is 5 wide; so a text of n
// characters measures 5n - 1 (one more with a Q) and the line height is 10. The
// default style's pads are 3, so a window's children start 3 pixels inside it.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

inline void load_menu_test_font() {
    std::vector<uint8_t> file;
    for (int g = 0; g < GLYPH_COUNT; g++) {
        int w = g == 'Q' ? 5 : 4, h = 10;
        file.push_back(uint8_t(w));
        file.push_back(uint8_t(h));
        for (int i = 0; i < w * h; i++) file.push_back(30);   // ink, so text shows
    }
    font_load_bytes(file.data(), file.size(), "orvane_normal");
}

// A Keycut for a target, as the menu file or the application would make one.
inline MenuNode* add_keycut(MenuNode* target, const char* keys) {
    MenuNode record{};
    record.flags = Keycut;
    text_dup_into(&record.s, keys);
    text_dup_into(&record.a, "");
    record.link = target;
    record.shown = 1;
    return menu_insert_node(&record);
}

// A root placed at (x, y).
inline MenuNode* add_root(const char* title, float x, float y) {
    MenuNode* root = menu_new_root(title);
    menu_move_node(root, x, y);
    return root;
}

struct MenuFrames : ::testing::Test {
    int screen_width = 640, screen_height = 480;

    void SetUp() override {
        reset_all();
        headless_start(screen_width, screen_height, 4);
        load_menu_test_font();
        MenuStyle* style = menu_default_style();
        style->pad_x = style->pad_y = 3.0f;
        headless_set_ticks(10000);
    }
    void TearDown() override { reset_all(); }

    // What one frame of the view loop does with the menus.
    void run_frames(int n = 1) {
        for (int i = 0; i < n; i++) {
            frame_pump();
            menu_update();
        }
    }
    void pointer(int x, int y, int buttons = 0) { headless_move(x, y, buttons); }
    // Moves the pointer (buttons as given) and runs one frame.
    void frame_at(int x, int y, int buttons = 0) {
        pointer(x, y, buttons);
        run_frames(1);
    }
    void wait_ms(uint32_t ms) { headless_advance_ms(ms); }
};

// Main (100, 50): "Quit" at y 20 (screen 103..125 x 73..85) and the sub-menu
// item "Zoom" at y 35 (103..128 x 88..100), whose pop-up holds "x2" and "x4" and
// opens at (128, 85): its items stand at (131, 88) and (131, 100).
struct MainMenu : MenuFrames {
    MenuNode *main = nullptr, *quit = nullptr, *zoom = nullptr, *popup = nullptr;
    MenuNode *x2 = nullptr, *x4 = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        main = add_root("Main", 100, 50);
        quit = menu_add_item(main, "Quit");
        popup = menu_add_submenu(main, "Zoom");
        zoom = popup->link;
        x2 = menu_set_name(menu_add_item(popup, "x2"), "zx");
        x4 = menu_set_name(menu_add_item(popup, "x4"), "zx");
        frame_at(400, 300);
        run_frames(1);   // a container's size follows its children's of the frame before
    }
    // A pop-up's size follows its items' of the frame before: two frames to settle.
    void open_popup() {
        frame_at(ZOOM_X, ZOOM_Y);
        run_frames(1);
    }
    static constexpr int QUIT_X = 110, QUIT_Y = 76, ZOOM_X = 110, ZOOM_Y = 92;
    static constexpr int X4_X = 135, X4_Y = 104, EMPTY_X = 400, EMPTY_Y = 300;
};
