// tests/menu/edit_test.cpp: editing a node's text in place through menu_update:
// caret placement, the caret keys and their repeat, typed text, focus changes.
#include <cstring>
#include <string>

#include "tests/support/menu_frames.h"

// "Edit" at (100, 50) with "abc", "de" and "fghij" one line apart; the texts start
// at x 104 (abs_x 103 + 1) and each character takes 5 pixels (4 of ink).
struct Editing : MenuFrames {
    MenuNode *root = nullptr, *abc = nullptr, *de = nullptr, *fghij = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        root = add_root("Edit", 100, 50);
        abc = menu_add_item(root, "abc");
        de = menu_add_item(root, "de");
        fghij = menu_add_item(root, "fghij");
        // Right clicks are aimed from abs_x and abs_y, which the layout pass sets, so frames must
        // run before the first click.
        run_frames(2);
    }
    // A right click at a pixel offset from the start of the node's text.
    void right_click(MenuNode* n, int offset) {
        // The press takes one frame and the release another, so the next click counts as a fresh
        // press. The extra 1 in x is the text's inset in its item: offset 0 on "abc" is pixel 104.
        int y = int(n->abs_y) + 3;
        frame_at(int(n->abs_x) + 1 + offset, y, MOUSE_RIGHT);
        frame_at(int(n->abs_x) + 1 + offset, y, 0);
    }
    // A right click just inside the item's right edge, past the end of its text.
    void right_click_end(MenuNode* n) { right_click(n, int(n->w) - 2); }
    void type(const char* text) {
        // The whole string is queued before a single frame runs, so one update gets all its
        // characters together.
        headless_type(text);
        run_frames(1);
    }
    void tap(int vk) {
        headless_key(vk, true);
        run_frames(1);
        headless_key(vk, false);
        run_frames(1);
        // Frames alone do not move the clock. This puts the repeat interval of a held key between
        // one tap and the next.
        wait_ms(100);
    }
};

// With 5 pixels a character the caret is (offset + 3) / 5 rounded down, at most the text's length:
// offset 6 gives 1, 7 gives 2, and 14, still inside "abc", gives 3.
TEST_F(Editing, RightPressPlacesTheCaretByTheHalvesOfACharacter) {
    struct { int offset, caret; } cases[] = {
        {0, 0}, {1, 0}, {2, 1}, {3, 1}, {6, 1}, {7, 2}, {11, 2}, {12, 3}, {14, 3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.offset);
        right_click(abc, c.offset);
        EXPECT_EQ(menu_state.edit_node, abc);
        EXPECT_EQ(menu_state.caret, c.caret);
    }
}

TEST_F(Editing, OnlyItemsWindowsAndKeycutsAreEditable) {
    abc->flags = Frame;
    right_click(abc, 2);
    EXPECT_EQ(menu_state.edit_node, nullptr);
}

TEST_F(Editing, CaretBlinksWithTheClock) {
    right_click(abc, 0);   // caret 0 stands at abs_x: (103, 74) to (103, 83)
    run_frames(1);
    EXPECT_EQ(draw_pixel(103, 74), 0x7F7F7Fu);
    EXPECT_EQ(draw_pixel(103, 83), 0x7F7F7Fu);
    run_frames(3);
    EXPECT_EQ(draw_pixel(103, 74), 0x7F7F7Fu) << "frames alone change nothing";
    // The colour turns over after 100 ms, but the pixel changes only once another frame is drawn.
    wait_ms(100);
    run_frames(1);
    EXPECT_EQ(draw_pixel(103, 74), 0xFFFFFFu);
}

TEST_F(Editing, HeldLeftStepsAtOnceThenEveryHundredMilliseconds) {
    // The item is its text plus 2 wide, 17 here, so the click lands at offset 15, its last pixel,
    // and the caret goes to 3.
    right_click_end(abc);
    ASSERT_EQ(menu_state.caret, 3);
    headless_key(VK_LEFT, true);
    run_frames(1);
    EXPECT_EQ(menu_state.caret, 2);
    run_frames(2);
    wait_ms(99);
    run_frames(1);
    EXPECT_EQ(menu_state.caret, 2);
    wait_ms(1);
    run_frames(1);
    EXPECT_EQ(menu_state.caret, 1);
    wait_ms(100);
    run_frames(1);
    EXPECT_EQ(menu_state.caret, 0);
    // A further repeat at caret 0 must leave it there, not take it below zero.
    wait_ms(100);
    run_frames(1);
    EXPECT_EQ(menu_state.caret, 0);
    headless_key(VK_LEFT, false);
    headless_key(VK_RIGHT, true);
    wait_ms(100);
    run_frames(1);
    EXPECT_EQ(menu_state.caret, 1);
}

TEST_F(Editing, TypedCharactersGoInAtTheCaretInOrder) {
    right_click(abc, 7);   // caret 2
    type("xyz");
    EXPECT_STREQ(abc->s, "abxyzc");
    EXPECT_EQ(menu_state.caret, 5);
    EXPECT_STREQ(typed_text_peek(), "") << "taken by the edited node only";
}

TEST_F(Editing, BackspaceAndDeleteAtTheEdgesDoNothing) {
    right_click(abc, 0);
    type("\b");
    EXPECT_STREQ(abc->s, "abc");
    tap(VK_DELETE);
    EXPECT_STREQ(abc->s, "bc");
    // The caret is still 0 in "bc", so one deletion leaves "c"; a second would empty the text.
    headless_key(VK_DELETE, true);
    run_frames(3);
    EXPECT_STREQ(abc->s, "c") << "Delete acts when it goes down, not while held";
    headless_key(VK_DELETE, false);
    run_frames(1);
    right_click_end(abc);
    tap(VK_DELETE);
    EXPECT_STREQ(abc->s, "c");
    type("\b");
    EXPECT_STREQ(abc->s, "");
    EXPECT_EQ(menu_state.caret, 0);
}

TEST_F(Editing, ReturnEndsEditingButLaterCharactersStillGoIn) {
    right_click_end(abc);
    // All three characters arrive in one frame: Return clears edit_node, yet the "e" behind it
    // still goes into abc. The "f" comes a frame later and finds no edited node.
    type("d\re");
    EXPECT_STREQ(abc->s, "abcde");
    EXPECT_EQ(menu_state.edit_node, nullptr);
    type("f");
    EXPECT_STREQ(abc->s, "abcde");
}

TEST_F(Editing, ReturnOnAnEmptyTextKeepsEditing) {
    right_click_end(abc);
    // The three backspaces empty the text first, so Return meets an empty string and does not end
    // the editing.
    type("\b\b\b\r");
    EXPECT_STREQ(abc->s, "");
    EXPECT_EQ(menu_state.edit_node, abc);
}

TEST_F(Editing, DownAndUpMoveToTheNeighbouringLine) {
    right_click_end(abc);   // caret at the end
    tap(VK_DOWN);
    EXPECT_EQ(menu_state.edit_node, de);
    EXPECT_EQ(menu_state.caret, 2) << "the end of the new text";
    // Caret 1 fits in "fghij" and is kept by the move; only a caret past the new text's end is
    // lowered.
    menu_state.caret = 1;
    tap(VK_DOWN);
    EXPECT_EQ(menu_state.edit_node, fghij);
    EXPECT_EQ(menu_state.caret, 1);
    menu_state.caret = 4;
    tap(VK_UP);
    EXPECT_EQ(menu_state.edit_node, de);
    EXPECT_EQ(menu_state.caret, 2) << "clamped to the shorter text";
    tap(VK_UP);
    tap(VK_UP);
    EXPECT_EQ(menu_state.edit_node, abc) << "nothing above the first line";
}

TEST_F(Editing, DownGoesByLineThenColumn) {
    menu_move_node(de, 30, 20);   // on the line of abc, to its right
    run_frames(1);
    right_click(abc, 0);
    tap(VK_DOWN);
    EXPECT_EQ(menu_state.edit_node, de);
    // fghij was added after de but now stands left of it, at 20 against 30, so position decides
    // the next stop, not the order of creation.
    menu_move_node(fghij, 20, 20);   // between them on the same line
    run_frames(1);
    right_click(abc, 0);
    tap(VK_DOWN);
    EXPECT_EQ(menu_state.edit_node, fghij);
}

TEST_F(Editing, LeftPressEndsEditing) {
    right_click(abc, 0);
    frame_at(500, 400, MOUSE_LEFT);
    EXPECT_EQ(menu_state.edit_node, nullptr);
    // The frames of this click report only the right button, so the left one is released and the
    // press below is a new one.
    right_click(abc, 0);
    frame_at(int(abc->abs_x) + 2, int(abc->abs_y) + 2, MOUSE_LEFT);
    EXPECT_EQ(menu_state.edit_node, nullptr) << "even a press on the edited node";
}

TEST_F(Editing, RightPressWithoutMovingKeepsEditingAOnePixelMoveCancels) {
    menu_move_node(abc, 50, 100);   // out of every snapping distance
    run_frames(2);
    int x = int(abc->abs_x) + 3, y = int(abc->abs_y) + 3;
    frame_at(x, y, MOUSE_RIGHT);
    frame_at(x, y, MOUSE_RIGHT);
    frame_at(x, y, 0);
    EXPECT_EQ(menu_state.edit_node, abc);
    frame_at(x, y, MOUSE_RIGHT);
    // The button is still down from the frame before, so this is a move during a press, not a
    // second click.
    frame_at(x + 1, y, MOUSE_RIGHT);
    EXPECT_EQ(menu_state.edit_node, nullptr);
}

TEST_F(Editing, HiddenNodeStopsBeingEdited) {
    right_click(abc, 0);
    abc->shown = 0;
    run_frames(1);
    EXPECT_EQ(menu_state.edit_node, nullptr);
}

TEST_F(Editing, TextStopsGrowingAtItsLimit) {
    // There is room for two more characters: "1" and "2" go in at the front and "345" is dropped.
    // Backspace still works at the limit.
    std::string long_text(1020, 'k');
    menu_set_text(abc, long_text.c_str());
    right_click(abc, 0);
    type("12345");
    EXPECT_EQ(std::strlen(abc->s), 1022u);
    EXPECT_EQ(std::string(abc->s, 2), "12");
    type("\b");
    EXPECT_EQ(std::strlen(abc->s), 1021u);
}

TEST_F(Editing, ShortenedTextPullsTheCaretBack) {
    right_click_end(abc);
    menu_set_text(abc, "a");   // the application replaced the text without lowering caret
    // The caret was 3 and the text is now 1 long, so "z" has to go in at 1, directly after the
    // "a".
    type("z");
    EXPECT_STREQ(abc->s, "az");
}
