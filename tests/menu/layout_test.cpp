// tests/menu/layout_test.cpp: sizes by kind, non-negative children, pop-up
// placement and flipping, maximised documents, drawing and after_draw.
#include <cstdlib>

#include "tests/support/menu_frames.h"

TEST_F(MainMenu, ItemSizesFollowTheirText) {
    EXPECT_EQ(quit->w, 22) << "\"Quit\" measures 20";
    EXPECT_EQ(quit->h, 12);
    MenuNode* plain = menu_add_item(main, "Zoom");
    run_frames(1);
    EXPECT_EQ(zoom->w, plain->w + 4) << "room for the sub-menu mark";
    EXPECT_EQ(zoom->h, plain->h);
}

// A container whose title measures 40 (with pads of 3 and a line height of 10).
struct ContainerSizes : MenuFrames {
    MenuNode *box = nullptr, *panel = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        box = add_root("Qabcdefg", 100, 100);
        panel = menu_add_item(box, "panel");
        panel->flags = Frame;   // keeps the size it is given
        panel->w = 50;
        panel->h = 12;
        menu_move_node(panel, 0, 20);
    }
};

TEST_F(ContainerSizes, ContainerFitsItsTitleAndShownChildren) {
    run_frames(1);
    EXPECT_EQ(box->w, 56);
    EXPECT_EQ(box->h, 38);
    panel->shown = 0;
    run_frames(1);
    EXPECT_EQ(box->w, 46);
    EXPECT_EQ(box->h, 16);
}

TEST_F(ContainerSizes, ChildLeftOfTheOriginMovesTheContainerInstead) {
    run_frames(1);
    menu_move_node(panel, -5, 20);
    run_frames(1);
    float screen_x = panel->abs_x;
    run_frames(1);
    EXPECT_EQ(box->x, 95);
    EXPECT_EQ(panel->x, 0);
    EXPECT_EQ(panel->abs_x, screen_x) << "the child stays where it stood on the screen";
}

TEST_F(ContainerSizes, DraggedChildKeepsItsGripWhenTheContainerMoves) {
    run_frames(1);
    menu_state.right_drag_node = panel;   // as if held by the right button
    menu_state.right_grab_x = 100;
    menu_state.right_grab_y = 50;
    menu_move_node(panel, -5, -2);
    run_frames(1);
    EXPECT_EQ(box->x, 95);
    EXPECT_EQ(box->y, 98);
    EXPECT_EQ(menu_state.right_grab_x, 95);
    EXPECT_EQ(menu_state.right_grab_y, 48);
}

TEST_F(MainMenu, PopupStandsRightOfItsItemLevelWithIt) {
    open_popup();
    EXPECT_EQ(popup->x, zoom->abs_x + zoom->w);
    EXPECT_EQ(popup->y, zoom->abs_y - 3);
    EXPECT_EQ(x2->abs_y, zoom->abs_y);
}

TEST_F(MainMenu, PopupSizeCountsHiddenItems) {
    open_popup();
    float h = popup->h;
    x4->shown = 0;
    run_frames(1);
    EXPECT_EQ(popup->h, h);
    EXPECT_EQ(popup->h, 12 + 12 + 6);
}

// A root at (x, 50) on an 800 x 600 screen, whose item "Zoom" opens a pop-up
// with one long item; open_menu leaves the pointer on the item.
struct WideScreen : MenuFrames {
    MenuNode *root = nullptr, *popup = nullptr, *item = nullptr;
    WideScreen() { screen_width = 800; screen_height = 600; }
    void open_menu(float x) {
        root = add_root("R", x, 50);
        popup = menu_add_submenu(root, "Zoom");
        item = popup->link;
        menu_add_item(popup, "abcdefghijklmnopqrst");
        run_frames(2);
        point_at_item();
        run_frames(2);
    }
    void point_at_item() { frame_at(int(item->abs_x) + 2, int(item->abs_y) + 2); }
};

TEST_F(WideScreen, PopupThatWouldLeaveTheScreenOpensLeftOfItsItem) {
    open_menu(697);
    EXPECT_EQ(item->abs_x, 700);
    ASSERT_GT(item->abs_x + item->w + popup->w, 800);
    EXPECT_EQ(popup->x, 700 - popup->w);
}

// A pop-up whose right edge lands exactly on the screen's edge still opens on the
// right; one pixel further and it opens on the left of its item.
TEST_F(WideScreen, PopupFlipsOnlyOnceItsRightEdgeIsPastTheScreen) {
    open_menu(300);
    ASSERT_EQ(popup->shown, 1);
    float reach = item->w + popup->w;   // from the item's left edge to the pop-up's right edge
    for (int past : {0, 1}) {
        SCOPED_TRACE(past);
        menu_move_node(root, 800 - reach - 3 + float(past), 50);   // the item stands 3 inside
        run_frames(1);
        point_at_item();
        run_frames(1);
        ASSERT_EQ(item->abs_x + reach, 800 + past);
        EXPECT_EQ(popup->x, past ? item->abs_x - popup->w : item->abs_x + item->w);
    }
}

TEST_F(MenuFrames, MaximisedRootDocumentIsTheBackdrop) {
    add_root("Before", 10, 10);
    MenuNode* doc = add_root("Doc", 100, 100);
    doc->flags = Document;
    doc->options |= OPT_MAXIMISED;
    doc->w = doc->h = 50;
    run_frames(1);
    EXPECT_EQ(doc->x, 0);
    EXPECT_EQ(doc->y, 0);
    EXPECT_EQ(doc->w, 640);
    EXPECT_EQ(doc->h, 480);
    EXPECT_EQ(node_table.nodes[0], doc);
}

static int after_draw_calls = 0;
static void count_after_draw(MenuNode*) { after_draw_calls++; }

static bool any_lit(int x0, int y0, int w, int h) {
    for (int y = y0; y < y0 + h; y++)
        for (int x = x0; x < x0 + w; x++)
            if (draw_pixel(x, y) != 0) return true;
    return false;
}

TEST_F(MenuFrames, NegativeLookHidesTheDrawingButNotSizeHitBoxOrAfterDraw) {
    MenuNode* root = add_root("Hidden", 100, 100);
    MenuNode* item = menu_add_item(root, "Quit");
    MenuStyle* style = new MenuStyle{};
    text_dup_into(&style->font_name, "orvane_normal");
    style->pad_x = style->pad_y = 3;
    style->look = -1;
    style->after_draw = count_after_draw;
    root->style = item->style = style;
    run_frames(2);
    after_draw_calls = 0;
    frame_at(110, 126);
    EXPECT_EQ(after_draw_calls, 2);
    EXPECT_EQ(item->w, 22);
    EXPECT_EQ(item->hover, 1);
    EXPECT_FALSE(any_lit(90, 90, 60, 60));
    style->look = 1;
    run_frames(1);
    EXPECT_TRUE(any_lit(90, 90, 60, 60));
}
