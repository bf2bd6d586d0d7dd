// tests/menu/document_test.cpp: Document decorations: border, title colours,
// when the buttons show, where they stand and how the states change them.
#include "tests/menu/draw_fixture.h"

INSTANTIATE_TEST_SUITE_P(Formats, DrawTest, ::testing::Values(3, 4));

static const uint32_t GREY = 0x808080;
static const uint32_t COLD = 0x999999, HOT = 0x99FF99;

static MenuNode* document(float x, float y, float w, float h, const char* title, int options,
                          bool focused) {
    MenuNode* d = add_node(Document, title, x, y, w, h);
    d->options = uint16_t(options);
    if (focused) menu_state.focused_document = d;
    return d;
}

static int count_colour(uint32_t colour) {
    int n = 0;
    for (uint32_t p : snapshot()) n += p == colour;
    return n;
}

// A maximised document titled with a 100-pixel text: a 164-pixel bar, buttons
// 2 to 5 at X + 124, 135, 143 and 154, no border.
TEST_P(DrawTest, MaximisedDocumentButtonPositions) {
    use_test_screen(200, 40, GetParam());
    fill_screen(GREY);
    ASSERT_EQ(text_width("#"), 100);
    MenuNode* d = document(10, 5, 180, 30, "#", OPT_MAXIMISED, true);
    menu_draw_node(d);
    // The first face pixel of row 4 of each button, counted from its left column.
    struct Button { int offset, first_col; };
    const Button buttons[] = {{124, 1}, {135, 2}, {143, 2}, {154, 3}};
    for (const Button& b : buttons) {
        SCOPED_TRACE(b.offset);
        int x = 10 + b.offset + b.first_col, y = 6 + 4;
        EXPECT_EQ(draw_pixel(x, y), COLD);
        EXPECT_EQ(draw_pixel(x - 1, y), 0u);   // the black edge
    }
    for (int y = 0; y < 40; y++)   // buttons 0 and 1 would stand at X + 104 and X + 114
        for (int x = 100; x < 133; x++) ASSERT_NE(draw_pixel(x, y), COLD) << x << "," << y;
    EXPECT_EQ(draw_pixel(10, 20), GREY);    // no border
    EXPECT_EQ(draw_pixel(189, 20), GREY);
    EXPECT_EQ(draw_pixel(100, 34), GREY);
}

// Buttons show only for the focused document or while the pointer is on its bar
// (the top line-height rows, 5 here).
struct ShowCase { const char* name; bool focused; int mx, my; bool shown; };
static const ShowCase SHOW_CASES[] = {
    {"focused, pointer away", true, 63, 47, true},
    {"neither focused nor under the pointer", false, 63, 47, false},
    {"pointer on the bar", false, 30, 6, true},
    {"pointer on the bar's last row", false, 4, 8, true},
    {"pointer just below the bar", false, 30, 9, false},
    {"pointer just right of the bar", false, 60, 6, false},
};

TEST_P(DrawTest, ButtonsOnlyWhenFocusedOrUnderThePointer) {
    for (const ShowCase& c : SHOW_CASES) {
        SCOPED_TRACE(c.name);
        menu_state.focused_document = nullptr;
        MenuNode* d = document(4, 4, 56, 30, "", 0, c.focused);
        point_at(c.mx, c.my);
        fill_screen(GREY);
        menu_draw_node(d);
        EXPECT_EQ(count_colour(COLD) + count_colour(HOT) > 0, c.shown);
        EXPECT_EQ(draw_pixel(50, 5) == COLD, c.shown);   // button 5's top-left pixel
    }
}

TEST_P(DrawTest, ButtonUnderThePointerIsHot) {
    MenuNode* d = document(4, 4, 56, 30, "", 0, false);
    point_at(52, 7);   // inside button 5 (x 50..58, y 5..13), on the bar
    fill_screen(GREY);
    menu_draw_node(d);
    EXPECT_EQ(draw_pixel(50, 5), HOT);
    EXPECT_EQ(draw_pixel(41, 9), COLD);   // button 4, row 4, column 2
    EXPECT_EQ(count_colour(HOT), 45);     // every pixel of the cross
}

// Pinned, minimised and maximised documents show changed buttons. The document
// stands at x 0 with width 60, so button k starts at 10k (3 and 4 nudged apart);
// maximised with an empty title (width -1) its bar is 63 wide.
struct GlyphCase { const char* name; int options; int bx, col, row; bool face; };
static const GlyphCase GLYPH_CASES[] = {
    {"pin: solid diamond", 0, 0, 4, 4, true},
    {"pinned: hollow diamond", OPT_PINNED, 0, 4, 4, false},
    {"pinned: its rim", OPT_PINNED, 0, 0, 4, true},
    {"minimise: solid triangle", 0, 31, 4, 4, true},
    {"minimised: hollow triangle", OPT_MINIMISED, 31, 4, 4, false},
    {"minimised: its rim", OPT_MINIMISED, 31, 2, 4, true},
    {"maximise: solid triangle", 0, 39, 4, 4, true},
    {"maximised: hollow triangle", OPT_MAXIMISED, 42, 4, 4, false},
    {"maximised: its rim", OPT_MAXIMISED, 42, 2, 4, true},
};

TEST_P(DrawTest, DocumentStatesChangeTheirButtons) {
    for (const GlyphCase& c : GLYPH_CASES) {
        SCOPED_TRACE(c.name);
        MenuNode* d = document(0, 4, 60, 30, "", c.options, true);
        fill_screen(GREY);
        menu_draw_node(d);
        EXPECT_EQ(draw_pixel(c.bx + c.col, 5 + c.row) == COLD, c.face);
    }
}

// The border runs down both sides from one line below the top and along the
// bottom, except for a minimised or maximised document; the focused document's
// border and title differ from the others'.
TEST_P(DrawTest, BorderAndTitleColoursShowTheFocus) {
    use_test_screen(200, 48, GetParam());   // the buttons stay clear of the title
    uint32_t border[2], title[2];
    for (int focused = 0; focused <= 1; focused++) {
        menu_state.focused_document = nullptr;
        MenuNode* d = document(4, 4, 150, 30, "A", 0, focused);
        fill_screen(GREY);
        menu_draw_node(d);
        border[focused] = draw_pixel(4, 9);
        title[focused] = draw_pixel(5, 4);   // 'A' has ink at its top-left
        EXPECT_NE(border[focused], GREY);
        EXPECT_EQ(draw_pixel(4, 8), GREY);   // the bar's side is open
        EXPECT_EQ(draw_pixel(153, 9), border[focused]);
        EXPECT_EQ(draw_pixel(153, 33), border[focused]);
        EXPECT_EQ(draw_pixel(20, 33), border[focused]);
        EXPECT_EQ(draw_pixel(20, 34), GREY);
        EXPECT_EQ(draw_pixel(154, 20), GREY);
        EXPECT_NE(title[focused], GREY);
    }
    EXPECT_NE(border[0], border[1]);
    EXPECT_NE(title[0], title[1]);

    for (int options : {int(OPT_MINIMISED), int(OPT_MAXIMISED)}) {
        SCOPED_TRACE(options);
        MenuNode* d = document(4, 4, 150, 30, "A", options, false);
        fill_screen(GREY);
        menu_draw_node(d);
        EXPECT_EQ(draw_pixel(4, 20), GREY);
        EXPECT_EQ(draw_pixel(153, 20), GREY);
        EXPECT_EQ(draw_pixel(20, 33), GREY);
        EXPECT_NE(draw_pixel(5, 4), GREY);   // the title stays
    }
}
