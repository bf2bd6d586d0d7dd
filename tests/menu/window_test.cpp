// tests/menu/window_test.cpp: presses on windows (roll up, tear off, document
// buttons, close box), left and right drags with snapping, Ctrl re-parenting.
#include "tests/support/menu_frames.h"

static bool is_child_of(const MenuNode* child, const MenuNode* parent) {
    for (const MenuNode* k = parent->first_child; k; k = k->next_sibling)
        if (k == child) return true;
    return false;
}

// ---- Snapping ------------------------------------------------------------------

struct SnapCase { int screen_w, screen_h, gap, snaps; };

struct SnapToScreenEdge : MenuFrames, ::testing::WithParamInterface<SnapCase> {
    SnapToScreenEdge() {
        screen_width = GetParam().screen_w;
        screen_height = GetParam().screen_h;
    }
};

// Main's right side is dragged to `gap` pixels short of the screen's right edge.
TEST_P(SnapToScreenEdge, RootLinesUpWithTheRightEdgeWithinItsDistance) {
    const SnapCase& c = GetParam();
    MenuNode* root = add_root("Main", 100, 50);
    menu_add_item(root, "Quit");
    run_frames(2);
    float w = root->w;
    frame_at(102, 58, MOUSE_LEFT);   // grab = (2, 8)
    int target = int(float(c.screen_w) - w) - c.gap;
    frame_at(target + 2, 58, MOUSE_LEFT);
    EXPECT_EQ(root->x, c.snaps ? float(c.screen_w) - w : float(target));
    EXPECT_EQ(root->y, 50);
}

INSTANTIATE_TEST_SUITE_P(Widths, SnapToScreenEdge,
                         ::testing::Values(SnapCase{640, 480, 3, 1}, SnapCase{640, 480, 4, 0},
                                           SnapCase{1280, 1024, 7, 1}, SnapCase{1280, 1024, 8, 0}));

TEST_F(MainMenu, WindowDraggedNearAnotherTouchesIt) {
    MenuNode* other = add_root("Other", 300, 200);
    menu_add_item(other, "item");
    run_frames(2);
    frame_at(102, 58, MOUSE_LEFT);   // grab = (2, 8)
    float edge = other->x + other->w;
    frame_at(int(edge) + 3 + 2, 58, MOUSE_LEFT);
    EXPECT_EQ(main->x, edge);
    frame_at(int(edge) + 5 + 2, 58, MOUSE_LEFT);
    EXPECT_EQ(main->x, edge + 5) << "out of reach again";
}

TEST_F(MenuFrames, ItemsSnappedSideBySideKeepAFivePixelGap) {
    MenuNode* root = add_root("Row", 100, 50);
    MenuNode* ab = menu_add_item(root, "ab");   // (0, 20), 11 wide
    MenuNode* cd = menu_add_item(root, "cd");   // (0, 32)
    run_frames(2);
    int px = int(cd->abs_x) + 2, py = int(cd->abs_y) + 2;
    frame_at(px, py, MOUSE_RIGHT);
    frame_at(px + 18, py - 11, MOUSE_RIGHT);   // target (18, 21)
    EXPECT_EQ(cd->x, ab->w + 5);
    EXPECT_EQ(cd->y, ab->y);
    frame_at(px + 18, py - 11, 0);
}

// A Frame panel is neither pop-up nor window: its children snap to its inner right edge.
TEST_F(MenuFrames, ChildSnapsToTheInnerRightEdgeOnlyFromInside) {
    MenuNode* panel = add_root("panel", 200, 200);
    panel->flags = Frame;
    panel->w = panel->h = 100;
    MenuNode* c = menu_add_item(panel, "c");   // (0, 20), 6 wide: the edge is at 100 - 6 - 6 = 88
    run_frames(2);
    frame_at(204, 224, MOUSE_RIGHT);   // grab = (204, 204)
    frame_at(204 + 86, 224, MOUSE_RIGHT);
    EXPECT_EQ(c->x, 88);
    frame_at(204 + 90, 224, MOUSE_RIGHT);
    EXPECT_EQ(c->x, 90) << "beyond the edge it is not pulled back";
    EXPECT_EQ(c->y, 20);
}

// ---- Left presses ----------------------------------------------------------------

TEST_F(MainMenu, TitleBandRollsTheWindowUpAndDown) {
    frame_at(105, 51, MOUSE_LEFT);
    EXPECT_EQ(quit->shown, 0);
    EXPECT_EQ(zoom->shown, 0);
    EXPECT_EQ(main->h, 16);
    frame_at(105, 51, 0);
    EXPECT_EQ(main->h, 16);
    EXPECT_EQ(main->w, 25) << "the title alone";
    frame_at(105, 51, MOUSE_LEFT);
    EXPECT_EQ(quit->shown, 1);
    EXPECT_EQ(zoom->shown, 1);
    frame_at(105, 51, 0);
    EXPECT_EQ(main->h, 53);
}

TEST_F(MainMenu, PopupTornOffByItsTopBandAndDockedOnItsItem) {
    open_popup();
    frame_at(135, 86, MOUSE_LEFT);   // above the first item of the pop-up
    EXPECT_TRUE(popup->flags & Container);
    EXPECT_FALSE(popup->flags & Popup);
    EXPECT_EQ(x2->y, 15) << "room for a title";
    frame_at(400, 300, 0);
    wait_ms(1000);
    run_frames(2);
    EXPECT_EQ(popup->shown, 1) << "a torn-off pop-up stays when the pointer leaves";
    EXPECT_EQ(zoom->w, 21) << "its item lost the sub-menu mark";

    frame_at(135, 95, MOUSE_LEFT);   // the window's body
    ASSERT_EQ(menu_state.left_drag_node, popup);
    frame_at(ZOOM_X, ZOOM_Y, MOUSE_LEFT);
    EXPECT_TRUE(popup->flags & Popup);
    EXPECT_FALSE(popup->flags & Container);
    EXPECT_EQ(popup->shown, 0);
    EXPECT_EQ(x2->y, 0);
    frame_at(ZOOM_X, ZOOM_Y, 0);
    run_frames(1);
    EXPECT_EQ(popup->shown, 1) << "a pop-up again, opened by its item";
    EXPECT_EQ(popup->x, 128);
}

// "Doc" (text 14 wide) at (100, 50) with a 200-pixel title bar.
struct Documents : MenuFrames {
    MenuNode *doc = nullptr, *other = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        other = add_root("Other", 10, 10);
        doc = add_root("Doc", 100, 50);
        doc->flags = Document;
        doc->w = 200;
        doc->h = 100;
        run_frames(2);
    }
    void click(int x, int y) {
        frame_at(x, y, MOUSE_LEFT);
        frame_at(x, y, 0);
    }
    void expect_box(float x, float y, float w, float h) {
        EXPECT_EQ(doc->x, x);
        EXPECT_EQ(doc->y, y);
        EXPECT_EQ(doc->w, w);
        EXPECT_EQ(doc->h, h);
    }
};

TEST_F(Documents, PinButtonCoversNinePixelsSquare) {
    click(240, 51);
    EXPECT_TRUE(doc->options & OPT_PINNED);
    click(248, 59);
    EXPECT_FALSE(doc->options & OPT_PINNED);
    click(249, 55);   // between pin and centre
    click(239, 55);
    click(244, 60);
    EXPECT_FALSE(doc->options & OPT_PINNED);
    expect_box(100, 50, 200, 100);
    EXPECT_EQ(menu_state.focused_document, doc);
}

TEST_F(Documents, ButtonTwoDoesNothing) {
    click(260, 51);
    click(268, 59);
    expect_box(100, 50, 200, 100);
    EXPECT_EQ(doc->options, 0);
}

TEST_F(Documents, MinimiseRollsUpToTheTitleKeepingTheRightEnd) {
    click(271, 55);
    EXPECT_TRUE(doc->options & OPT_MINIMISED);
    expect_box(222, 50, 78, 10);
    click(272, 55);   // the same button, now at the end of the shorter bar
    EXPECT_FALSE(doc->options & OPT_MINIMISED);
    expect_box(100, 50, 200, 100);
}

TEST_F(Documents, SharedColumnMinimisesThenMaximises) {
    click(279, 55);
    EXPECT_FALSE(doc->options & OPT_MINIMISED);
    EXPECT_TRUE(doc->options & OPT_MAXIMISED);
    EXPECT_EQ(doc->saved_w, 200);
    EXPECT_EQ(doc->saved_x, 100);
}

// The minimise button keeps the press for itself: moving with the button held
// leaves the document where the button put it. A press on the title drags it.
TEST_F(Documents, PressOnAButtonThenMovingDoesNotDragTheDocument) {
    frame_at(275, 55, MOUSE_LEFT);   // minimise: 271..279
    expect_box(222, 50, 78, 10);
    frame_at(200, 150, MOUSE_LEFT);
    frame_at(180, 170, MOUSE_LEFT);
    expect_box(222, 50, 78, 10);
    frame_at(180, 170, 0);
    frame_at(230, 55, MOUSE_LEFT);   // on the title, left of the buttons
    frame_at(240, 75, MOUSE_LEFT);
    expect_box(232, 70, 78, 10);
}

// A node with both the Document and the Variable bits, loaded with a one-byte
// value: its title buttons set the option bits 0x100 and 0x200, which must not
// widen the value it shows and saves.
TEST_F(MenuFrames, DocumentVariableKeepsItsValueWidthThroughItsButtons) {
    std::string file;
    auto i32 = [&](uint32_t v) { for (int i = 0; i < 4; i++) file += char(v >> (8 * i)); };
    auto f32 = [&](float v) { uint32_t u; std::memcpy(&u, &v, 4); i32(u); };
    i32(1), i32(0);                                          // one node, no style
    i32(Document | Variable);
    file += "Value window\nv\n";
    for (float v : {300.0f, 100.0f, 200.0f, 100.0f, 0.0f, 0.0f, 0.0f, 0.0f}) f32(v);
    i32(uint32_t(-1)), i32(uint32_t(-1)), i32(0);           // no parent, no link, style 0
    file += '\x01', file += '\x00', file += '\xAB';        // shown, options: a byte; its value
    i32(640), i32(480);
    ASSERT_EQ(menu_load_bytes(reinterpret_cast<const uint8_t*>(file.data()), file.size()), 1);
    MenuNode* n = node_table.nodes[0];
    run_frames(2);
    size_t before_size = 0, size = 0;
    std::free(menu_save_bytes(&before_size));

    // Minimise (30 before the end of the title bar), then maximise (21 before it).
    for (int before : {30, 21}) {
        int x = int(n->abs_x + n->w) - before + 2, y = int(n->abs_y) + 4;
        frame_at(x, y, MOUSE_LEFT);
        frame_at(x, y, 0);
        run_frames(1);
    }
    EXPECT_TRUE(n->options & (OPT_MINIMISED | OPT_MAXIMISED));
    EXPECT_EQ(n->value_type, VALUE_BYTE);
    uint8_t* saved = menu_save_bytes(&size);
    std::string again(reinterpret_cast<const char*>(saved), size);
    std::free(saved);
    EXPECT_EQ(again.size(), before_size);   // one value byte, as before
    ASSERT_EQ(menu_load_bytes(reinterpret_cast<const uint8_t*>(again.data()), again.size()), 1);
    EXPECT_EQ(*static_cast<uint8_t*>(node_table.nodes[0]->data), 0xAB);
}

TEST_F(Documents, MaximiseMakesTheBackdropAndItsButtonRestores) {
    click(283, 55);
    EXPECT_TRUE(doc->options & OPT_MAXIMISED);
    EXPECT_TRUE(doc->options & OPT_PINNED);
    expect_box(0, 0, 640, 480);
    EXPECT_EQ(node_table.nodes[0], doc);
    EXPECT_EQ(headless_pointer_x(), 283 - 300 + 178);
    EXPECT_EQ(headless_pointer_y(), 55);

    // Maximised: buttons 2 to 5 only, along a bar as long as the title plus 64.
    click(20, 5);   // where the pin would be
    EXPECT_TRUE(doc->options & OPT_PINNED);
    click(58, 5);   // maximise, 21 before the end of the 78-pixel bar
    EXPECT_FALSE(doc->options & OPT_MAXIMISED);
    EXPECT_FALSE(doc->options & OPT_PINNED);
    expect_box(100, 50, 200, 100);
}

TEST_F(Documents, CentringScrollsTheDeskAndThePointer) {
    frame_at(254, 55, MOUSE_LEFT);
    // dx = 320 - (100 + 100), dy = 240 - (50 + 50)
    EXPECT_EQ(doc->x, 220);
    EXPECT_EQ(doc->y, 190);
    EXPECT_EQ(other->x, 130);
    EXPECT_EQ(other->y, 150);
    EXPECT_EQ(input_state.mouse_x, 374);
    EXPECT_EQ(input_state.mouse_y, 195);
    EXPECT_EQ(headless_pointer_x(), 374);
    EXPECT_EQ(headless_pointer_y(), 195);
}

TEST_F(Documents, CentringAPinnedDocumentMovesOnlyIt) {
    doc->options |= OPT_PINNED;
    click(254, 55);
    EXPECT_EQ(doc->x, 220);
    EXPECT_EQ(other->x, 10);
}

TEST_F(Documents, CloseBoxDeletesTheWindowAtTheEndOfTheFrame) {
    doc->options |= OPT_CLOSABLE;
    MenuNode* inside = menu_add_item(doc, "inside");
    (void)inside;
    int count = node_table.count;
    click(290, 52);
    click(291, 59);
    EXPECT_EQ(node_table.count, count);
    frame_at(291, 58, MOUSE_LEFT);
    EXPECT_EQ(node_table.count, count - 2);
    EXPECT_EQ(menu_index_of(doc), -1);
    EXPECT_EQ(menu_state.activated_node, nullptr);
    EXPECT_EQ(menu_state.left_drag_node, nullptr);
    EXPECT_EQ(menu_state.focused_document, nullptr);
}

// ---- Right drags with Ctrl --------------------------------------------------------

TEST_F(MainMenu, CtrlDragMovesAnItemIntoAnotherPopupOrOntoTheDesk) {
    open_popup();
    frame_at(QUIT_X, QUIT_Y, MOUSE_RIGHT);
    headless_key(VK_CONTROL, true);
    frame_at(140, 110, MOUSE_RIGHT);   // over the open pop-up
    EXPECT_EQ(quit->parent, popup);
    EXPECT_TRUE(is_child_of(quit, popup));
    EXPECT_FALSE(is_child_of(quit, main));
    EXPECT_EQ(menu_state.edit_node, nullptr);
    frame_at(400, 300, MOUSE_RIGHT);
    EXPECT_EQ(quit->parent, nullptr);
    EXPECT_FALSE(is_child_of(quit, popup));
    EXPECT_EQ(quit->x, 400 - 11) << "hangs centred under the pointer";
    EXPECT_EQ(quit->y, 300 - 6);
    headless_key(VK_CONTROL, false);
    frame_at(400, 300, 0);
    EXPECT_EQ(quit->parent, nullptr);
}

TEST_F(MainMenu, CtrlDragNeverMovesAWindowIntoItsOwnChildOrPopup) {
    open_popup();
    frame_at(102, 58);
    frame_at(102, 58, MOUSE_RIGHT);
    ASSERT_EQ(menu_state.right_drag_node, main);
    headless_key(VK_CONTROL, true);
    frame_at(140, 110, MOUSE_RIGHT);   // over the pop-up opened from inside it
    EXPECT_EQ(main->parent, nullptr);
    run_frames(2);   // now hanging centred under the pointer, over itself
    EXPECT_EQ(main->parent, nullptr);
    EXPECT_EQ(quit->parent, main);
    EXPECT_EQ(popup->parent, nullptr);
}

TEST_F(MainMenu, DraggedKeycutShowsALineToItsTarget) {
    MenuNode* keycut = add_keycut(quit, "Ctrl+Q");
    menu_move_node(keycut, 300, 300);
    run_frames(2);
    int x = int(keycut->abs_x) + 2, y = int(keycut->abs_y) + 2;
    frame_at(x, y, MOUSE_RIGHT);
    frame_at(x + 10, y, MOUSE_RIGHT);
    // The target lies to the left: the line leaves the keycut's left side at mid-height.
    int line_y = int(keycut->h / 2 + keycut->abs_y);
    EXPECT_EQ(draw_pixel(int(keycut->abs_x) - 1, line_y), 0x40A0E0u);
    EXPECT_EQ(draw_pixel(int(quit->abs_x + quit->w), int(quit->h / 2 + quit->abs_y)), 0x40A0E0u);
    EXPECT_EQ(keycut->x, 310);
}

// ---- Titles kept on the screen ------------------------------------------------------

// "Main window" (60 wide, its title line 10 high, 3 below its top) at (100, 50) and the document
// "Doc", 200 x 60 with its title on its top line, at (60, 150), on the 640 x
// 480 frame at the menus' scale: a screen of W x H units. Wherever they are
// dragged, each keeps its title's line and 40 units of its width on the screen.
struct TitlesKept : MenuFrames, ::testing::WithParamInterface<int> {   // param: the scale
    int s = 1, W = 0, H = 0;
    MenuNode *main = nullptr, *doc = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        s = GetParam();
        menu_set_scale(s);
        W = screen_width / s;
        H = screen_height / s;
        main = add_root("Main window", 100, 50);
        menu_add_item(main, "Quit");
        menu_add_item(main, "Zoom");
        doc = add_root("Doc", 60, 150);
        doc->flags = Document;
        doc->w = 200;
        doc->h = 60;
        run_frames(2);
    }
    // Takes n at (gx, gy) of its box with the button, to the pointer at (ux,
    // uy), all in menu units, and lets go there.
    void drag(MenuNode* n, int gx, int gy, int ux, int uy, int button) {
        units_at(int(n->x) + gx, int(n->y) + gy);
        units_at(int(n->x) + gx, int(n->y) + gy, button);
        ASSERT_EQ(button == MOUSE_LEFT ? menu_state.left_drag_node : menu_state.right_drag_node, n);
        units_at(ux, uy, button);
        units_at(ux, uy, 0);
    }
    void units_at(int x, int y, int buttons = 0) { frame_at(x * s, y * s, buttons); }
};
INSTANTIATE_TEST_SUITE_P(Scales, TitlesKept, ::testing::Values(1, 2));

TEST_P(TitlesKept, AWindowDraggedFarOffTheScreenKeepsItsTitleOnIt) {
    const float w = main->w;
    // Held on its title's line, 3 in from its right end (r) or 5 from its left (l).
    const int r = int(w) - 3, l = 5, gy = 8;
    struct Case { const char* name; int button, gx, ux, uy; float x, y; };
    const Case CASES[] = {
        {"up and left", MOUSE_LEFT, r, 0, 0, 40 - w, -3},
        {"where its title stays, as dragged", MOUSE_LEFT, r, 19 + r, 10 + gy, 19, 10},
        {"down and right", MOUSE_LEFT, l, W - 1, H - 1, float(W - 40), float(H - 13)},
        {"just inside, as dragged", MOUSE_LEFT, l, W - 45 + l, H - 20 + gy, float(W - 45), float(H - 20)},
        {"up and left with the right button", MOUSE_RIGHT, r, 0, 0, 40 - w, -3},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        drag(main, c.gx, gy, c.ux, c.uy, c.button);
        EXPECT_EQ(main->x, c.x);
        EXPECT_EQ(main->y, c.y);
    }
    EXPECT_EQ(menu_state.edit_node, nullptr) << "the right press that moved it edits nothing";

    // A document's title is its top line; it is long, so much of it may go.
    drag(doc, 50, 4, 0, 0, MOUSE_LEFT);
    EXPECT_EQ(doc->x, -50);
    EXPECT_EQ(doc->y, 0);
    drag(doc, 50, 4, W - 1, H - 1, MOUSE_LEFT);
    EXPECT_EQ(doc->x, W - 51);
    EXPECT_EQ(doc->y, H - 10);
}

// Loaded from a file saved elsewhere, roots come back to where a drag would
// have stopped them, a narrow one wholly on the screen; a child and a pop-up
// stay where they are.
TEST_P(TitlesKept, RootsLoadedOffTheScreenComeBackAsADragLeavesThem) {
    MenuNode* tiny = add_root("Tiny", 10, 10);
    menu_add_submenu(main, "More");
    run_frames(2);
    const float w = main->w;
    menu_move_node(main, -500, -400);
    menu_move_node(doc, 5000, 5000);
    menu_move_node(tiny, -100, 30);
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if (std::strcmp(n->s, "Quit") == 0) n->x = -200;
        if (n->flags & Popup) menu_move_node(n, -300, -300);
    }
    size_t size = 0;
    uint8_t* bytes = menu_save_bytes(&size);
    ASSERT_GT(menu_load_bytes(bytes, size), 0);
    std::free(bytes);
    menu_keep_roots_on_screen();
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* n = node_table.nodes[i];
        SCOPED_TRACE(n->s);
        if (std::strcmp(n->s, "Main window") == 0) {
            EXPECT_EQ(n->x, 40 - w);
            EXPECT_EQ(n->y, -3);
        }
        if (std::strcmp(n->s, "Doc") == 0) {
            EXPECT_EQ(n->x, W - 40);
            EXPECT_EQ(n->y, H - 10);
        }
        if (std::strcmp(n->s, "Tiny") == 0) {
            EXPECT_EQ(n->x, 0) << "narrower than 40: all of it";
        }
        if (std::strcmp(n->s, "Quit") == 0) {
            EXPECT_EQ(n->x, -200);
        }
        if (n->flags & Popup) {
            EXPECT_EQ(n->x, -300);
        }
    }
}
