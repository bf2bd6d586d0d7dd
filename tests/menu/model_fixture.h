// tests/menu/model_fixture.h: the fixture shared by the model, tree and file tests:
// a clean toolkit, an 800 x 600 screen and a default font with a line height of 12.
#pragma once
#include <gtest/gtest.h>

#include "display/display.h"
#include "menu/menu.h"
#include "tests/support/support.h"
#include "text/text.h"
#include "util/util.h"

struct MenuModel : ::testing::Test {
    void SetUp() override {
        reset_all();
        screen.screen_w = 800;
        screen.screen_h = 600;
        font_create("orvane_normal")->line_height = 12;
    }
    void TearDown() override { reset_all(); }
};

// Inserts a node of the given kind; the texts are copied into heap strings.
inline MenuNode* add_node(int flags, const char* text, MenuNode* parent = nullptr,
                          MenuNode* link = nullptr) {
    MenuNode r{};
    r.flags = flags;
    text_dup_into(&r.s, text);
    text_dup_into(&r.a, text);
    r.parent = parent;
    r.link = link;
    r.shown = 1;
    return menu_insert_node(&r);
}

// A second heap style, owned by the tree once a node points to it.
inline MenuStyle* new_style(int look) {
    MenuStyle* st = new MenuStyle{};
    st->look = look;
    text_dup_into(&st->font_name, "other_font");
    return st;
}
