// tests/menu/update_test.cpp: menu_update frame by frame: hit test, capture,
// pop-up opening and closing, resolution change, timers.
#include "raster/raster.h"
#include "tests/support/menu_frames.h"

TEST_F(MainMenu, LayoutPlacesTheTreeAsExpected) {
    EXPECT_EQ(quit->abs_x, 103);
    EXPECT_EQ(quit->abs_y, 73);
    EXPECT_EQ(zoom->abs_y, 88);
    open_popup();
    EXPECT_EQ(popup->x, 128);
    EXPECT_EQ(popup->y, 85);
    EXPECT_EQ(x4->abs_x, 131);
    EXPECT_EQ(x4->abs_y, 100);
}

TEST_F(MainMenu, LeftPressActivatesInItsFirstFrameOnly) {
    frame_at(QUIT_X, QUIT_Y);
    EXPECT_EQ(quit->hover, 1);
    EXPECT_EQ(menu_state.activated_node, nullptr);
    frame_at(QUIT_X, QUIT_Y, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, quit);
    EXPECT_EQ(menu_was_activated("quit"), 1);
    EXPECT_EQ(menu_state.left_drag_node, quit);
    run_frames(1);   // held
    EXPECT_EQ(menu_state.activated_node, nullptr);
    EXPECT_EQ(menu_was_activated("quit"), 0);
    EXPECT_EQ(quit->hover, 0) << "nothing is hovered while a node is captured";
    frame_at(QUIT_X, QUIT_Y, 0);
    EXPECT_EQ(menu_state.left_drag_node, nullptr);
    EXPECT_EQ(menu_state.activated_node, nullptr);
}

TEST_F(MainMenu, PressOnEmptyScreenThenSlidingOntoAnItemPressesIt) {
    frame_at(EMPTY_X, EMPTY_Y, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, nullptr);
    EXPECT_EQ(menu_state.pointer_over_menu, 0);
    frame_at(QUIT_X - 2, QUIT_Y, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, quit);
    frame_at(QUIT_X, QUIT_Y, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, nullptr);
}

// "Quit" is 22 x 12 at (103, 73): its last column and row are hit, the next ones
// and those before its corner are not.
TEST_F(MainMenu, HitBoxEndsAtItsLastColumnAndRow) {
    ASSERT_EQ(quit->w, 22);
    ASSERT_EQ(quit->h, 12);
    struct { int x, y, hover; } points[] = {
        {103, 73, 1}, {124, 84, 1}, {124, 73, 1}, {103, 84, 1},
        {125, 78, 0}, {110, 85, 0}, {102, 78, 0}, {110, 72, 0},
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.x << ", " << p.y);
        frame_at(p.x, p.y);
        EXPECT_EQ(quit->hover, p.hover);
    }
}

TEST_F(MainMenu, PointerIsOverTheMenuWhileDraggingAnywhere) {
    frame_at(QUIT_X, QUIT_Y);
    EXPECT_EQ(menu_state.pointer_over_menu, 1);
    frame_at(QUIT_X, QUIT_Y, MOUSE_LEFT);   // an item does not move with the left button
    frame_at(EMPTY_X, EMPTY_Y, MOUSE_LEFT);
    EXPECT_EQ(menu_state.pointer_over_menu, 1);
    frame_at(EMPTY_X, EMPTY_Y, 0);
    run_frames(1);
    EXPECT_EQ(menu_state.pointer_over_menu, 0);
}

TEST_F(MainMenu, OnlyTheFrontWindowOfTwoOverlappingOnesIsHovered) {
    MenuNode* back_item = quit;
    MenuNode* front = add_root("Front", 102, 70);
    MenuNode* front_item = menu_add_item(front, "Over");   // 105..124 x 93..105
    run_frames(2);
    frame_at(110, 95);   // inside both windows, over both Zoom and Over
    EXPECT_EQ(front_item->hover, 1);
    EXPECT_EQ(front->hover, 1);
    EXPECT_EQ(zoom->hover, 0);
    EXPECT_EQ(main->hover, 0);
    frame_at(110, 95, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, front_item);
    (void)back_item;
}

TEST_F(MainMenu, RootDocumentIsHitOnlyOnItsTitleLine) {
    MenuNode* doc = add_root("Doc", 300, 300);
    doc->flags = Document;
    doc->w = 100;
    doc->h = 100;
    MenuNode* inside = menu_add_item(doc, "Inside");   // 303.. x 323..335
    run_frames(2);
    frame_at(306, 326);
    EXPECT_EQ(inside->hover, 0);
    EXPECT_EQ(doc->hover, 0);
    frame_at(306, 326, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, nullptr);
    frame_at(306, 305, 0);
    EXPECT_EQ(doc->hover, 1);
    frame_at(306, 310, 0);   // dy 10 is past the 10-pixel title line
    EXPECT_EQ(doc->hover, 0);
}

TEST_F(MainMenu, PopupOpensWhileItsItemIsHoveredWithoutAClick) {
    EXPECT_EQ(popup->shown, 0);
    frame_at(ZOOM_X, ZOOM_Y);
    EXPECT_EQ(popup->shown, 1);
    EXPECT_EQ(x2->shown, 1);
    EXPECT_EQ(node_table.nodes[node_table.count - 3], popup) << "raised to the front";
}

TEST_F(MainMenu, PopupClosesAtOnceWhenItsItemIsLeftAfterAWhile) {
    frame_at(ZOOM_X, ZOOM_Y);
    wait_ms(500);
    frame_at(ZOOM_X, ZOOM_Y);
    frame_at(EMPTY_X, EMPTY_Y);
    EXPECT_EQ(popup->shown, 0);
    EXPECT_EQ(x4->shown, 0);
}

TEST_F(MainMenu, PopupClosesAQuarterSecondAfterThePointerLeavesIt) {
    open_popup();
    frame_at(X4_X, X4_Y);   // straight from the item into the adjoining pop-up
    EXPECT_EQ(popup->shown, 1);
    EXPECT_EQ(x4->hover, 1);
    wait_ms(500);
    frame_at(X4_X, X4_Y);
    frame_at(EMPTY_X, EMPTY_Y);
    EXPECT_EQ(popup->shown, 1);
    wait_ms(240);
    run_frames(1);
    EXPECT_EQ(popup->shown, 1) << "the frame saw 0; its timers made it -0.24";
    wait_ms(20);
    run_frames(1);
    EXPECT_EQ(popup->shown, 1) << "the frame saw -0.24; its timers made it -0.26";
    run_frames(1);
    EXPECT_EQ(popup->shown, 0);
}

TEST_F(MainMenu, PopupStaysOpenWhileAButtonIsHeld) {
    open_popup();
    frame_at(X4_X, X4_Y);
    frame_at(EMPTY_X, EMPTY_Y, MOUSE_LEFT);
    wait_ms(1000);
    run_frames(2);
    EXPECT_EQ(popup->shown, 1);
    frame_at(EMPTY_X, EMPTY_Y, 0);
    EXPECT_EQ(popup->shown, 1) << "the button was down in the frame before";
    run_frames(1);
    EXPECT_EQ(popup->shown, 0);
}

TEST_F(MainMenu, InnerPopupKeepsTheOuterOneOpen) {
    MenuNode* inner = menu_add_submenu(popup, "More");   // item at y 27 of the pop-up
    MenuNode* more = inner->link;
    MenuNode* deep = menu_add_item(inner, "deep");
    open_popup();
    frame_at(X4_X, 118);   // on "More"
    run_frames(1);
    EXPECT_EQ(more->hover, 1);
    EXPECT_EQ(inner->shown, 1);
    frame_at(int(deep->abs_x) + 2, int(deep->abs_y) + 2);
    EXPECT_EQ(deep->hover, 1);
    for (int i = 0; i < 5; i++) {
        wait_ms(200);
        run_frames(1);
    }
    EXPECT_EQ(popup->shown, 1);
    EXPECT_EQ(inner->shown, 1);
    EXPECT_EQ(x2->shown, 1);
    frame_at(EMPTY_X, EMPTY_Y);
    wait_ms(300);
    run_frames(2);
    EXPECT_EQ(inner->shown, 0);
    EXPECT_EQ(popup->shown, 0);
}

TEST_F(MainMenu, RootsFollowAResolutionChange) {
    menu_move_node(main, 320, 240);
    run_frames(2);
    float quit_dx = quit->abs_x - main->abs_x;
    change_resolution(800, 600, 4);
    run_frames(1);
    EXPECT_FLOAT_EQ(main->x, 400);
    EXPECT_FLOAT_EQ(main->y, 300);
    EXPECT_FLOAT_EQ(quit->x, 0);
    EXPECT_FLOAT_EQ(quit->abs_x - main->abs_x, quit_dx);
}

TEST_F(MenuFrames, TimersCountFromTheFirstUpdateAndFallAfterHiding) {
    MenuNode* root = add_root("Timed", 10, 10);
    run_frames(1);
    EXPECT_EQ(root->shown_time, 0.0f) << "the first update has dt 0";
    wait_ms(5000);
    run_frames(1);
    EXPECT_NEAR(root->shown_time, 5.0f, 1e-4);
    root->shown = 0;
    run_frames(1);
    EXPECT_EQ(root->shown_time, 0.0f);
    wait_ms(100);
    run_frames(1);
    EXPECT_NEAR(root->shown_time, -0.1f, 1e-4);
}

TEST_F(MainMenu, TextModeAndFontAreTheSameOnReturn) {
    Font* other = font_create("other");
    font_select(other);
    set_text_mode(TEXT_DARKEN);
    frame_at(ZOOM_X, ZOOM_Y);
    EXPECT_EQ(text_state.current_font, other);
    EXPECT_EQ(text_state.line_height, 1);
    EXPECT_EQ(blend_ops.text_mode, TEXT_DARKEN);
}

TEST_F(MainMenu, HiddenChildOfTheTopWindowCannotBePressed) {
    quit->shown = 0;
    frame_at(QUIT_X, QUIT_Y, MOUSE_LEFT);
    EXPECT_EQ(menu_state.activated_node, main) << "the window behind it takes the press";
}

// Each node's corner and shown chain come from its parent's, worked out once a
// pass. A node moved, or a pad completed, in the middle of the layout pass must
// still reach every node laid out after it, whatever the table order: here the
// deepest window comes first, so the walk from it works out all its ancestors
// before any of them is laid out.
TEST_F(MenuFrames, NestedWindowsFollowMovesAndPadsMadeEarlierInTheFrame) {
    MenuNode* chain[6];
    chain[0] = add_root("A", 100, 50);
    for (int i = 1; i < 6; i++) {
        MenuNode r{};
        r.flags = Container;
        text_dup_into(&r.s, "W");
        text_dup_into(&r.a, "");
        r.parent = chain[i - 1];
        r.x = 2, r.y = 12;
        r.shown = 1;
        chain[i] = menu_insert_node(&r);
    }
    std::rotate(node_table.nodes, node_table.nodes + 5, node_table.nodes + 6);   // deepest first
    run_frames(2);
    auto expect_inside_parents = [&] {
        for (int i = 1; i < 6; i++) {
            SCOPED_TRACE(i);
            const MenuNode* p = chain[i - 1];
            EXPECT_EQ(chain[i]->abs_x, p->abs_x + p->style->pad_x + chain[i]->x);
            EXPECT_EQ(chain[i]->abs_y, p->abs_y + p->style->pad_y + chain[i]->y);
        }
    };
    expect_inside_parents();

    // Left of its container: the layout moves the container while the windows
    // below are still to come; in the next frame the container moves the root.
    chain[2]->x = -7;
    run_frames(1);
    EXPECT_EQ(chain[1]->x, -5);
    EXPECT_EQ(chain[2]->x, 0);
    expect_inside_parents();
    run_frames(1);
    EXPECT_EQ(chain[0]->x, 95);
    EXPECT_EQ(chain[1]->x, 0);
    expect_inside_parents();

    // As after "Menu Style": the pads are unset until the first window is drawn.
    MenuStyle* style = menu_default_style();
    style->pad_x = style->pad_y = -1.0f;
    style->look = 5;
    run_frames(1);
    EXPECT_EQ(style->pad_x, 5.0f);
    for (int i = 1; i < 5; i++) {   // the deepest was laid out before the pads were known
        SCOPED_TRACE(i);
        const MenuNode* p = chain[i - 1];
        EXPECT_EQ(chain[i]->abs_x, p->abs_x + 5 + chain[i]->x);
    }
}

// Pop-ups opened from pop-ups: the innermost one keeps the whole chain open, in
// any table order.
TEST_F(MainMenu, ChainOfPopupsStaysOpenFromTheInnermost) {
    MenuNode* inner = menu_add_submenu(popup, "More");   // item at y 27 of the pop-up
    MenuNode* innermost = menu_add_submenu(inner, "Most");
    MenuNode* deep = menu_add_item(innermost, "deep");
    std::reverse(node_table.nodes, node_table.nodes + node_table.count);
    open_popup();
    frame_at(X4_X, 118);   // on "More"
    run_frames(1);
    ASSERT_EQ(inner->shown, 1);
    MenuNode* most = innermost->link;
    frame_at(int(most->abs_x) + 2, int(most->abs_y) + 2);
    run_frames(1);
    ASSERT_EQ(innermost->shown, 1);
    frame_at(int(deep->abs_x) + 2, int(deep->abs_y) + 2);
    for (int i = 0; i < 5; i++) {
        wait_ms(200);
        run_frames(1);
    }
    EXPECT_EQ(deep->hover, 1);
    EXPECT_EQ(popup->shown, 1);
    EXPECT_EQ(inner->shown, 1);
    EXPECT_EQ(innermost->shown, 1);
    frame_at(EMPTY_X, EMPTY_Y);
    wait_ms(300);
    run_frames(2);
    EXPECT_EQ(innermost->shown, 0);
    EXPECT_EQ(inner->shown, 0);
    EXPECT_EQ(popup->shown, 0);
}
