// tests/menu/draw_fixture.h: a small screen, a test font and node records for
// the node drawing tests (draw, looks, document).
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "display/display.h"
#include "menu/menu.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

// Glyph c is 3 x 5 with its ink spelling out the bits of c, so different texts
// give different pictures; the bottom-right pixel is always ink. Glyph '#' is
// 100 pixels wide, so the one-letter text "#" measures exactly 100.
inline void load_test_font() {
    std::vector<uint8_t> file;
    for (int c = 0; c < GLYPH_COUNT; c++) {
        int w = c == '#' ? 100 : 3, h = 5;
        file.push_back(uint8_t(w));
        file.push_back(uint8_t(h));
        for (int p = 0; p < w * h; p++) {
            bool ink = p == w * h - 1 || (p < 8 && ((c >> p) & 1)) || (c == '#' && p % 3 == 0);
            file.push_back(ink ? 39 : 0);
        }
    }
    font_load_bytes(file.data(), file.size(), "orvane_normal");
}

// A node as the layout pass leaves it: in the table, with its screen box set.
inline MenuNode* add_node(int flags, const char* s, float x, float y, float w, float h,
                          MenuNode* parent = nullptr) {
    MenuNode r{};
    r.flags = flags;
    text_dup_into(&r.s, s);
    text_dup_into(&r.a, "");
    r.x = x;
    r.y = y;
    r.w = w;
    r.h = h;
    r.parent = parent;
    r.shown = 1;
    MenuNode* n = menu_insert_node(&r);
    n->abs_x = x + (parent ? parent->abs_x : 0.0f);
    n->abs_y = y + (parent ? parent->abs_y : 0.0f);
    n->shown_time = 10.0f;   // long since shown: text in, glow over
    return n;
}

inline void fill_screen(uint32_t colour) {
    pixel_ops.fill_rect(0, 0, screen.screen_w, screen.screen_h, colour);
}

inline std::vector<uint32_t> snapshot() {
    std::vector<uint32_t> out;
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++) out.push_back(draw_pixel(x, y));
    return out;
}

inline void point_at(int x, int y) {
    input_state.mouse_x = x;
    input_state.mouse_y = y;
}

// Both pixel formats, a 64 x 48 screen, the test font as the default style's font.
struct DrawTest : ::testing::TestWithParam<int> {
    MenuStyle* style = nullptr;
    void SetUp() override {
        reset_all();
        use_test_screen(64, 48, GetParam());
        load_test_font();
        style = menu_default_style();
        point_at(63, 47);
    }
    void TearDown() override { reset_all(); }
};
