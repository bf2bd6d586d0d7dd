// tests/menu/looks_test.cpp: the frame looks: style completion, the unknown
// look, looks 3, 5 and 6 at their edge cases, looks 7 to 9 in character, and
// every look staying inside its box and the screen.
#include <cmath>

#include "display/platform_headless.h"
#include "tests/menu/draw_fixture.h"

INSTANTIATE_TEST_SUITE_P(Formats, DrawTest, ::testing::Values(3, 4));

static const uint32_t GREY = 0x808080;

static MenuNode* panel(float x, float y, float w, float h, const char* title = "") {
    return add_node(Container, title, x, y, w, h);
}

static uint32_t grey_level(int k) { return 0x010101u * uint32_t(k); }

// ---- Completion -------------------------------------------------------------

struct CompletionCase { int look; int back; float pad_x, pad_y; int text_mode; };
static const CompletionCase COMPLETION_CASES[] = {
    {0, 0x000000, 3, 3, TEXT_LIGHTEN},  {1, 0x000000, 3, 3, TEXT_LIGHTEN},
    {2, 0xFF0080, 3, 3, TEXT_LIGHTEN},  {3, 0x000000, 3, 3, TEXT_LIGHTEN},
    {4, 0xFF0080, 3, 3, TEXT_LIGHTEN},  {5, 0x003333, 5, 5, TEXT_LIGHTEN},
    {6, 0x405080, 3, 3, TEXT_LIGHTEN},  {7, 0x182840, 10, 10, TEXT_LIGHTEN},
    {8, 0x303848, 5, 5, TEXT_LIGHTEN},  {9, 0x3C4452, 8, 3, TEXT_MIX},
};

// As after the "Menu Style" command: offsets and background unset.
TEST_P(DrawTest, UnsetStyleFieldsTakeTheLooksDefaults) {
    MenuNode* n = panel(10, 10, 30, 20);
    for (const CompletionCase& c : COMPLETION_CASES) {
        SCOPED_TRACE(c.look);
        style->look = c.look;
        style->pad_x = style->pad_y = -1.0f;
        style->back_colour = -1;
        style->text_mode = TEXT_TINT;
        menu_draw_node(n);
        EXPECT_EQ(style->back_colour, c.back);
        EXPECT_EQ(style->pad_x, c.pad_x);
        EXPECT_EQ(style->pad_y, c.pad_y);
        EXPECT_EQ(style->text_mode, c.text_mode);
        EXPECT_EQ(blend_ops.text_mode, c.text_mode);   // already in force for the title
    }
}

TEST_P(DrawTest, SetStyleFieldsAreKept) {
    style->look = 1;
    style->pad_x = 7.0f;
    style->pad_y = -0.5f;   // truncates to 0: not negative, so it stays
    style->back_colour = 0x123456;
    menu_draw_node(panel(10, 10, 30, 20));
    EXPECT_EQ(style->pad_x, 7.0f);
    EXPECT_EQ(style->pad_y, -0.5f);
    EXPECT_EQ(style->back_colour, 0x123456);
    EXPECT_EQ(draw_pixel(20, 20), 0x123456u);
}

// Look 12 draws no frame once and is look 0 from then on.
TEST_P(DrawTest, UnknownLookDrawsNothingOnceThenBecomesZero) {
    style->look = 12;
    style->pad_x = style->pad_y = 3.0f;
    MenuNode* n = panel(10, 10, 30, 20);
    n->hover = 1;
    point_at(20, 11);   // on the title strip: look 0 would outline the panel
    fill_screen(GREY);
    std::vector<uint32_t> before = snapshot();
    menu_draw_node(n);
    EXPECT_EQ(snapshot(), before);
    EXPECT_EQ(style->look, 0);
    EXPECT_EQ(style->back_colour, -1);   // nothing completed in that frame
    menu_draw_node(n);
    EXPECT_EQ(draw_pixel(20, 10), 0x0080FFu);
    EXPECT_EQ(style->back_colour, 0);
}

// ---- Looks 3, 5, 6 ----------------------------------------------------------

// A panel at odd x: dots of the odd columns are on the odd rows, of the even
// columns on the even rows (the outline covers the panel's own edge).
TEST_P(DrawTest, LookThreeDotRowsFollowTheColumn) {
    style->look = 3;
    style->back_colour = 0xFFFFFF;
    menu_draw_node(panel(11, 10, 10, 10));
    for (int x = 12; x <= 19; x++)
        for (int y = 11; y <= 18; y++)
            EXPECT_EQ(draw_pixel(x, y), (x + y) % 2 == 0 ? 0xFFFFFFu : 0u) << x << "," << y;
    EXPECT_EQ(draw_pixel(11, 15), 0x404040u);   // the outline
    EXPECT_EQ(draw_pixel(21, 15), 0u);
}

// Look 5 with offsets 5: 2.5 pixels into the left margin level with the middle,
// r = 0.25 and s = 0.5, the rim at half brightness; the corner (r = 2) is left
// alone; the interior is the background.
TEST_P(DrawTest, LookFiveRimAndRoundedCorners) {
    style->look = 5;
    fill_screen(GREY);
    menu_draw_node(panel(9.5f, 10, 40, 30));   // pixel 12 is 2.5 in from 9.5
    uint32_t b = 0x003333, rim = colour_screen(b, 0x509070);
    EXPECT_EQ(draw_pixel(12, 25), colour_screen(b, colour_mul(rim, grey_level(127))));
    EXPECT_EQ(draw_pixel(30, 25), b);
    EXPECT_GT(draw_pixel(10, 25) & 0xFF, GREY & 0xFF);   // outer half: the picture lightened

    fill_screen(GREY);
    menu_draw_node(panel(10, 10, 40, 30));
    EXPECT_EQ(draw_pixel(10, 10), GREY);   // dx = dy = -5
    EXPECT_EQ(draw_pixel(49, 39), GREY);
    EXPECT_EQ(draw_pixel(9, 25), GREY);    // outside the box
    EXPECT_EQ(draw_pixel(50, 25), GREY);
}

// Dragged so that only its right margin is on the screen: the margin is drawn
// and no interior run reaches past the box.
TEST_P(DrawTest, LookFiveRightMarginAloneOnScreen) {
    style->look = 5;
    fill_screen(GREY);
    menu_draw_node(panel(-40, 10, 44, 30));   // right edge at 4; interior ends at -1
    for (int x = 0; x < 4; x++) EXPECT_NE(draw_pixel(x, 25), GREY) << x;
    for (int y = 0; y < 48; y++)
        for (int x = 4; x < 64; x++) ASSERT_EQ(draw_pixel(x, y), GREY) << x << "," << y;
}

// The drop shadow reaches 5 pixels past the right and bottom edges.
TEST_P(DrawTest, LookSixShadowReach) {
    style->look = 6;
    fill_screen(GREY);
    menu_draw_node(panel(10, 10, 20, 10));
    EXPECT_LT(draw_pixel(34, 24), GREY);   // k = 4 at both ends
    EXPECT_LT(draw_pixel(14, 24), GREY);
    EXPECT_LT(draw_pixel(34, 14), GREY);
    EXPECT_EQ(draw_pixel(35, 24), GREY);
    EXPECT_EQ(draw_pixel(34, 25), GREY);
    EXPECT_EQ(draw_pixel(13, 24), GREY);
    EXPECT_EQ(draw_pixel(34, 13), GREY);
    EXPECT_LT(draw_pixel(30, 20), draw_pixel(34, 24));   // darkest next to the panel
    EXPECT_EQ(style->dim_colour, 0xC0C0C0);
    EXPECT_EQ(style->accent_colour, 0x00FF00);
    EXPECT_EQ(style->text_colour, 0xD0F0FF);
    EXPECT_EQ(style->bar_colour, 0x707070);
}

// ---- Looks 7, 8, 9 ----------------------------------------------------------

// Look 7: a solid interior whose margin fades into the picture, the fade moving
// with the clock; the corners stay untouched.
TEST_P(DrawTest, LookSevenSoftEdgeMovesWithTheClock) {
    style->look = 7;
    MenuNode* n = panel(10, 4, 44, 40);
    headless_set_ticks(0);
    fill_screen(GREY);
    menu_draw_node(n);
    std::vector<uint32_t> first = snapshot();
    uint32_t b = 0x182840;
    EXPECT_EQ(draw_pixel(30, 24), b);
    EXPECT_EQ(draw_pixel(10, 4), GREY);
    EXPECT_EQ(draw_pixel(53, 43), GREY);
    // Across the left margin the colour runs from near the picture to the panel.
    EXPECT_GT(draw_pixel(10, 24) & 0xFF00, draw_pixel(19, 24) & 0xFF00);

    headless_set_ticks(1500);
    fill_screen(GREY);
    menu_draw_node(n);
    EXPECT_NE(snapshot(), first);
    EXPECT_EQ(draw_pixel(30, 24), b);
}

// Look 8: 11 x 11 tiles darken more than the grout between them; a five-row bar
// along the top and a shaded bar at the right.
TEST_P(DrawTest, LookEightTilesAndBars) {
    style->look = 8;
    fill_screen(GREY);
    menu_draw_node(panel(10, 4, 40, 40));
    uint32_t tile = draw_pixel(12, 12), grout = draw_pixel(22, 12);
    EXPECT_LT(tile, grout);
    EXPECT_LT(grout, GREY);
    EXPECT_EQ(draw_pixel(12, 28), tile);    // rows 16 further: the next tile
    EXPECT_EQ(draw_pixel(28, 12), tile);    // columns 16 further
    EXPECT_EQ(draw_pixel(12, 17), grout);   // row 13 of the panel: grout
    EXPECT_EQ(draw_pixel(20, 4), colour_mul(0x40A0E0, 0xFFFFFF));   // top bar, first row
    EXPECT_NE(draw_pixel(20, 8), draw_pixel(20, 4));                 // shading down
    EXPECT_EQ(draw_pixel(20, 9), tile);
    EXPECT_LT(draw_pixel(49, 12), draw_pixel(45, 12));   // right bar darkest at the edge
    EXPECT_EQ(draw_pixel(50, 12), GREY);
}

// Look 9: bevel edges, white top and left edges while the pointer is on the
// title strip, and a Container's embossed title.
TEST_P(DrawTest, LookNineBevelAndEmbossedTitle) {
    style->look = 9;
    MenuNode* n = panel(10, 10, 30, 20);
    fill_screen(GREY);
    menu_draw_node(n);
    uint32_t b = 0x3C4452;
    EXPECT_EQ(draw_pixel(10, 10), 0u);   // black outer edge
    EXPECT_EQ(draw_pixel(39, 29), 0u);
    EXPECT_EQ(draw_pixel(11, 20), colour_screen(b, 0x707070));
    EXPECT_EQ(draw_pixel(20, 11), colour_screen(b, 0x707070));
    EXPECT_EQ(draw_pixel(38, 20), colour_mul(b, 0x707070));
    EXPECT_EQ(draw_pixel(20, 28), colour_mul(b, 0x707070));
    EXPECT_EQ(draw_pixel(25, 22), b);
    EXPECT_EQ(draw_pixel(40, 20), GREY);

    n->hover = 1;
    point_at(20, 11);
    menu_draw_node(n);
    EXPECT_EQ(draw_pixel(11, 20), 0xFFFFFFu);
    EXPECT_EQ(draw_pixel(20, 11), 0xFFFFFFu);

    // Glyph 'A' has no ink in its second column's top pixel: only the copy one
    // pixel to the right puts something there, and a Frame gets no copy.
    n->hover = 0;
    text_assign(&n->s, "A");
    menu_draw_node(n);   // title at (18, 13)
    EXPECT_NE(draw_pixel(19, 13), b);
    MenuNode* f = add_node(Frame, "A", 10, 10, 30, 20);
    menu_draw_node(f);
    EXPECT_EQ(draw_pixel(19, 13), b);
}

// ---- Every look in its box and on the screen --------------------------------

// With the pointer on the title strip, nothing lands outside the box except
// look 0's outline (one pixel right and below) and look 6's shadow (5 right and
// below) and title light (2 above and left).
struct ReachCase { int look; int before, after; };
static const ReachCase REACH_CASES[] = {
    {0, 0, 1}, {1, 0, 0}, {2, 0, 0}, {3, 0, 0}, {4, 0, 0},
    {5, 0, 0}, {6, 2, 5}, {7, 0, 0}, {8, 0, 0}, {9, 0, 0},
};

TEST_P(DrawTest, LooksStayInsideTheirReach) {
    for (const ReachCase& c : REACH_CASES) {
        SCOPED_TRACE(c.look);
        menu_reset();
        style = menu_default_style();
        style->look = c.look;
        MenuNode* n = panel(20, 15, 24, 18);
        n->hover = 1;
        n->hover_time = 0.0f;   // look 6's light at the left end
        point_at(30, 16);
        fill_screen(GREY);
        menu_draw_node(n);
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) {
                bool inside = x >= 20 - c.before && x < 44 + c.after && y >= 15 - c.before &&
                              y < 33 + c.after;
                if (!inside) {
                    ASSERT_EQ(draw_pixel(x, y), GREY) << x << "," << y;
                }
            }
    }
}

// Panels hanging over every edge, boxes far larger than any screen (a Frame
// keeps the size its file gave it) and non-finite boxes: drawing stays on the
// screen, finishes at once, and a non-finite box draws nothing.
TEST_P(DrawTest, LooksClipHugeAndOverhangingPanels) {
    struct Box { float x, y, w, h; };
    const Box boxes[] = {
        {-7.5f, -6.5f, 80, 62},
        {-1e30f, -1e30f, 3e38f, 3e38f},
        {-3e38f, 10, 3e38f, 3e38f},
        {5, 5, 1e9f, 1e9f},
    };
    for (int look = 0; look <= 9; look++) {
        for (const Box& b : boxes) {
            SCOPED_TRACE(testing::Message() << "look " << look << " at " << b.x);
            menu_reset();
            style = menu_default_style();
            style->look = look;
            MenuNode* n = add_node(Frame, "T", 0, 0, 0, 0);
            n->abs_x = b.x, n->abs_y = b.y, n->w = b.w, n->h = b.h;
            n->options = OPT_CLOSABLE;
            n->hover = 1;
            point_at(60, 2);
            menu_draw_node(n);
        }
        MenuNode* bad = add_node(Frame, "T", 5, 5, NAN, 10);
        fill_screen(GREY);
        std::vector<uint32_t> before = snapshot();
        menu_draw_node(bad);
        EXPECT_EQ(snapshot(), before);
    }
}

// Boxes no wider or taller than their margins: the margin looks (5 and 7) find
// the interior's end left of its start there, and must still move on. Every look
// finishes on every such box, and draws inside its reach.
TEST_P(DrawTest, LooksFinishOnBoxesNarrowerThanTheirPads) {
    for (int look = 0; look <= 9; look++) {
        SCOPED_TRACE(testing::Message() << "look " << look);
        menu_reset();
        style = menu_default_style();
        style->look = look;
        MenuNode* n = add_node(Frame, "T", 0, 0, 0, 0);
        n->hover = 1;
        for (float x : {20.0f, 20.5f})
            for (int w = 0; w <= 5; w++)
                for (int h = 0; h <= 5; h++)
                    for (int pad_x = 0; pad_x <= 10; pad_x++)
                        for (int pad_y = 0; pad_y <= 10; pad_y++) {
                            n->abs_x = x, n->abs_y = 15, n->w = float(w), n->h = float(h);
                            style->pad_x = float(pad_x), style->pad_y = float(pad_y);
                            point_at(21, 15);
                            menu_draw_node(n);
                        }
        // The crafted file's case: a Frame 6 pixels wide with look 5 and pad 5.
        style->pad_x = style->pad_y = 5.0f;
        n->abs_x = 20, n->abs_y = 15, n->w = 6, n->h = 20;
        fill_screen(GREY);
        menu_draw_node(n);
        for (int y = 0; y < 48; y++)
            for (int x = 0; x < 64; x++) {
                if (x < 20 || x >= 26 + 5 || y < 13 || y >= 35 + 5) {   // look 6 reaches furthest
                    ASSERT_EQ(draw_pixel(x, y), GREY) << x << "," << y;
                }
            }
    }
}
