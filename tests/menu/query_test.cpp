// tests/menu/query_test.cpp: finding nodes, activation by the pointer and by key
// combinations, the key-name table and the typed-text removal.
#include <cstring>

#include "tests/support/menu_frames.h"

// Sets the bit straight in input_state, so a query sees it without a frame being run; the other
// bits of the entry are kept.
static void hold(int vk, bool down) {
    if (down) input_state.keys[vk] |= KEY_DOWN;
    else input_state.keys[vk] &= uint8_t(~KEY_DOWN);
}

struct Keys : MenuFrames {
    MenuNode *quit = nullptr, *keycut = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        MenuNode* root = add_root("Main Menu", 10, 10);
        quit = menu_add_item(root, "Quit");
        keycut = add_keycut(quit, "Ctrl+Q");
    }
    // Gives the held state, not the once-per-press answer of menu_was_activated: the first two
    // rows of the table below both expect 1.
    int fires(const char* keys) {
        menu_set_text(keycut, keys);
        return keycut_fires(keycut);
    }
};

TEST_F(Keys, CtrlQFiresOncePerPress) {
    headless_key(VK_CONTROL, true);
    headless_key(VK_Q, true);
    run_frames(1);
    EXPECT_EQ(menu_was_activated("quit"), 1);
    EXPECT_EQ(menu_was_activated("quit"), 0) << "a second query in the same frame";
    run_frames(1);
    EXPECT_EQ(menu_was_activated("quit"), 0) << "still held";
    headless_key(VK_Q, false);
    // The release gets a frame and a query of its own; the next press then counts as new.
    run_frames(1);
    EXPECT_EQ(menu_was_activated("quit"), 0);
    headless_key(VK_Q, true);
    run_frames(1);
    EXPECT_EQ(menu_was_activated("QUIT"), 1) << "pressed again";
}

TEST_F(Keys, NodeActivationByItsKeycut) {
    hold(VK_CONTROL, true);
    hold('Q', true);
    EXPECT_EQ(menu_node_was_activated(quit), 1);
    EXPECT_EQ(menu_node_was_activated(quit), 0);
    MenuNode* lone = menu_add_item(nullptr, "lone");
    EXPECT_EQ(menu_node_was_activated(lone), 0);
    EXPECT_EQ(menu_node_was_activated(nullptr), 0);
}

struct ComboCase { const char* keys; std::vector<int> down; int held; };

// The text is split at + or -, each part is looked up ignoring case, and all parts must be down.
// Ctrl++Q has an empty part between Ctrl and Q that names no key, so it gives 0. The empty text
// has no part that could fail, hence 1.
TEST_F(Keys, CombinationsByTheKeyNameTable) {
    const ComboCase cases[] = {
        {"Ctrl+Q", {VK_CONTROL, 'Q'}, 1},
        {"ctrl-q", {VK_CONTROL, 'Q'}, 1},
        {"Ctrl+Q", {VK_CONTROL}, 0},
        {"Ctrl+Q", {VK_LCONTROL, 'Q'}, 0},                 // only the generic code counts
        {"Shift+A", {VK_RSHIFT, VK_SHIFT, 'A'}, 1},        // right Shift also sets the generic one
        {"Right Shift+A", {VK_RSHIFT, 'A'}, 1},
        {"Left Shift+A", {VK_RSHIFT, VK_SHIFT, 'A'}, 0},
        {"page up", {VK_PRIOR}, 1},
        {"F12", {0x7B}, 1},
        {"Ctrl+=", {VK_CONTROL}, 0},                       // code 0 is never down
        {"Ctrl++Q", {VK_CONTROL, 'Q'}, 0},                 // an empty part
        {"+Q", {'Q'}, 0},
        {"Q+", {'Q'}, 1},                                  // no empty last part
        {"Banana", {}, 0},
        {"", {}, 1},
    };
    for (const ComboCase& c : cases) {
        SCOPED_TRACE(c.keys);
        // Keys of the row before must go: with Ctrl and Q left down from the second row, the third
        // would fire.
        std::memset(input_state.keys, 0, sizeof input_state.keys);
        for (int vk : c.down) hold(vk, true);
        EXPECT_EQ(fires(c.keys), c.held);
    }
}

TEST_F(Keys, EmptyCombinationFiresOnceAndNeverAgain) {
    menu_set_text(keycut, "");
    EXPECT_EQ(menu_was_activated("quit"), 1);
    EXPECT_EQ(menu_was_activated("quit"), 0);
    // With no key in the text nothing can be released, so further frames do not arm it again.
    run_frames(3);
    EXPECT_EQ(menu_was_activated("quit"), 0);
}

TEST_F(Keys, LettersOfACombinationLeaveTheTypedText) {
    headless_key(VK_CONTROL, true);   // Q itself already up
    headless_type("xq\x11");
    frame_pump();
    EXPECT_EQ(keycut_fires(keycut), 0);
    EXPECT_STREQ(typed_text_peek(), "x");

    typed_text_discard();
    headless_key(VK_CONTROL, false);   // the walk stops at Ctrl: Q is never looked at
    headless_type("xq\x11");
    frame_pump();
    EXPECT_EQ(keycut_fires(keycut), 0);
    EXPECT_STREQ(typed_text_peek(), "xq\x11");
}

TEST_F(MainMenu, PressedNodeTakesPrecedenceOverANewlyHeldCombination) {
    MenuNode* keycut = add_keycut(x2, "Ctrl+Z");
    (void)keycut;
    headless_key(VK_CONTROL, true);
    headless_key(VK_Z, true);
    frame_at(QUIT_X, QUIT_Y, MOUSE_LEFT);
    // While a node is pressed the combination is neither reported nor used up, so it can still
    // fire in the next frame.
    EXPECT_EQ(menu_was_activated("zx"), 0);
    EXPECT_EQ(menu_was_activated("quit"), 1);
    run_frames(1);
    EXPECT_EQ(menu_was_activated("zx"), 1) << "the combination fires a frame later";
}

TEST_F(Keys, FindAndShownIgnoreCase) {
    EXPECT_EQ(menu_find("main menu"), node_table.nodes[0]);
    menu_set_name(quit, "main menu");
    // Both nodes bear the name until the root gives it up here, so the search must now find quit.
    menu_set_name(node_table.nodes[0], "other");
    EXPECT_EQ(menu_find("Main Menu"), quit);
    EXPECT_EQ(menu_find("nothing"), nullptr);
    EXPECT_EQ(menu_is_shown("MAIN MENU"), 1);
    quit->shown = 0;
    EXPECT_EQ(menu_is_shown("main menu"), 0);
    EXPECT_EQ(menu_is_shown("nothing"), 0);
}

TEST(FoldTypedChar, LettersAndControlCharacters) {
    // 1 to 26 become a to z by adding 96: 17 + 96 = 113, which is q. -56 is the byte 200 read as a
    // signed char and comes back as 200.
    const int cases[][2] = {{'A', 'a'}, {'Z', 'z'}, {'a', 'a'}, {1, 'a'}, {26, 'z'}, {17, 'q'},
                            {'@', '@'}, {'[', '['}, {200, 200}, {-56, 200}, {' ', ' '}};
    for (const auto& c : cases) EXPECT_EQ(fold_typed_char(c[0]), c[1]) << c[0];
}
