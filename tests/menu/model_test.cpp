// tests/menu/model_test.cpp: the node table, styles and the node constructors:
// placement, stacking, names, child order, links.
#include <string>
#include <vector>

#include "raster/raster.h"
#include "tests/menu/model_fixture.h"

namespace {

// Values come in table order, which is insertion order as long as nothing is raised, lowered or
// deleted. A null parent selects root-level nodes of every kind.
std::vector<float> item_ys(MenuNode* parent) {
    std::vector<float> ys;
    for (int i = 0; i < node_table.count; i++)
        if (node_table.nodes[i]->parent == parent) ys.push_back(node_table.nodes[i]->y);
    return ys;
}

TEST_F(MenuModel, FirstInsertionCreatesTheTable) {
    EXPECT_FALSE(node_table.exists);
    MenuNode* root = menu_new_root("Main Menu");
    EXPECT_TRUE(node_table.exists);
    ASSERT_EQ(node_table.count, 1);
    EXPECT_EQ(node_table.nodes[0], root);
    EXPECT_EQ(root->flags, Container);
    EXPECT_STREQ(root->s, "Main Menu");
    EXPECT_STREQ(root->a, "Main Menu");   // roots keep the case of their name
    EXPECT_EQ(root->x, 0.0f);
    EXPECT_EQ(root->y, 0.0f);
    EXPECT_EQ(root->shown, 1);
    EXPECT_EQ(root->style, menu_default_style());
}

TEST_F(MenuModel, RootPlacementFollowsTheNodeCount) {
    struct Case { int before; float x, y; };
    // Node counts run down columns of 40 in steps of 10: 41 is column 1, row 1, so (10, 10).
    // Column 60 is back at x 0: 2401 = 60 * 40 + 1 gives (0, 10).
    const Case cases[] = {{0, 0, 0}, {1, 0, 10}, {39, 0, 390}, {40, 10, 0}, {41, 10, 10}, {2401, 0, 10}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.before);
        menu_reset();
        // The fillers are frames, so the placement has to count more than the nodes made by
        // menu_new_root.
        for (int i = 0; i < c.before; i++) add_node(Frame, "f");
        MenuNode* root = menu_new_root("r");
        EXPECT_EQ(root->x, c.x);
        EXPECT_EQ(root->y, c.y);
    }
}

TEST_F(MenuModel, ItemsStackOneLineApartBelowTheTitleBar) {
    MenuNode* root = menu_new_root("Main");
    for (const char* t : {"a", "b", "c", "d"}) menu_add_item(root, t);
    // 20 clears the title bar; each further item adds the line height of 12 plus 2. The pop-up
    // below has no title bar, so it starts at 0 with the same step of 14.
    EXPECT_EQ(item_ys(root), (std::vector<float>{20, 34, 48, 62}));

    MenuNode* popup = menu_add_popup(nullptr, "p");
    for (const char* t : {"a", "b", "c"}) menu_add_item(popup, t);
    EXPECT_EQ(item_ys(popup), (std::vector<float>{0, 14, 28}));

    // Root-level items stack among themselves, whatever the other parents hold.
    menu_add_item(nullptr, "r1");
    MenuNode* r2 = menu_add_item(nullptr, "r2");
    // The root and the pop-up have a null parent too but are not items, so r2 sees just r1 at 0
    // and lands at 0 + 14.
    EXPECT_EQ(r2->y, 14);
    EXPECT_EQ(r2->parent, nullptr);
}

TEST_F(MenuModel, StackingUsesTheDefaultStylesFontWhateverIsCurrent) {
    MenuNode* root = menu_new_root("Main");
    menu_add_item(root, "a");
    font_create("tall")->line_height = 40;   // current now, but not the menu's font
    // 20 + 12 + 2 = 34. Measured with the tall font, the step would be 42 and the item would land
    // at 62.
    EXPECT_EQ(menu_add_item(root, "b")->y, 34);
}

TEST_F(MenuModel, StackingSkipsNodesThatAreNotItems) {
    MenuNode* root = menu_new_root("Main");
    MenuNode* frame = add_node(Frame, "stats", root);
    frame->y = 300;
    MenuNode* var = add_node(Variable, "v", root);
    var->y = 100;   // a Variable is item-like
    // The Variable's y is read at the time of the call, so the value set by hand counts: 100 + 14.
    // The frame at 300 would have given 314.
    EXPECT_EQ(menu_add_item(root, "a")->y, 114);
}

TEST_F(MenuModel, SubmenuItemKeepsOneAndAHalfLinesFromItsSiblings) {
    MenuNode* root = menu_new_root("Main");
    menu_add_item(root, "a");              // 20
    menu_add_item(root, "b");              // 34
    MenuNode* popup = menu_add_submenu(root, "More");
    // menu_add_submenu returns the pop-up; the item that opens it is reached through link. The
    // pop-up has no parent, so link and linked_by are what ties the two together.
    MenuNode* item = popup->link;
    ASSERT_NE(item, nullptr);
    EXPECT_EQ(item->y, 52);                // max(48, 18 + 34)
    EXPECT_STREQ(item->a, "");             // not a command
    EXPECT_EQ(item->flags, Menu);
    EXPECT_EQ(item->linked_by, popup);
    EXPECT_EQ(popup->flags, Popup);
    EXPECT_STREQ(popup->s, "More");
    EXPECT_STREQ(popup->a, "");
    EXPECT_EQ(popup->parent, nullptr);
    EXPECT_EQ(popup->shown, 0);

    // The first item of a container: only the title-bar rule applies.
    MenuNode* other = menu_new_root("Other");
    EXPECT_EQ(menu_add_submenu(other, "Sub")->link->y, 20);
    // The next ordinary item sees the sub-menu item like any other.
    EXPECT_EQ(menu_add_item(root, "c")->y, 66);
}

TEST_F(MenuModel, ActionNamesAreLowerCasedAsciiOnly) {
    MenuNode* root = menu_new_root("Main Menu");
    EXPECT_STREQ(menu_add_item(root, "Reset View")->a, "reset view");
    // These bytes sit at the edges of the letter ranges: @ is just before A, [ just after Z and `
    // just before a. \xC4 is outside ASCII and must stay as it is.
    EXPECT_STREQ(menu_add_item(root, "\xC4Z[@`z9")->a, "\xC4z[@`z9");
    EXPECT_STREQ(root->a, "Main Menu");
}

TEST_F(MenuModel, ChildrenAreListedNewestFirst) {
    MenuNode* popup = menu_add_popup(nullptr, "p");
    MenuNode* a = menu_add_item(popup, "A");
    MenuNode* b = menu_add_item(popup, "B");
    MenuNode* c = menu_add_item(popup, "C");
    EXPECT_EQ(popup->first_child, c);
    EXPECT_EQ(c->next_sibling, b);
    EXPECT_EQ(b->next_sibling, a);
    EXPECT_EQ(a->next_sibling, nullptr);
    EXPECT_EQ(a->prev_sibling, b);
    EXPECT_EQ(b->prev_sibling, c);
    EXPECT_EQ(c->prev_sibling, nullptr);
    EXPECT_EQ(popup->prev_sibling, nullptr);   // roots are in no list
    EXPECT_EQ(popup->next_sibling, nullptr);
}

TEST_F(MenuModel, AddPopupTurnsAnOptionIntoAMenu) {
    MenuNode* root = menu_new_root("Main");
    MenuNode* item = menu_add_item(root, "Zoom");
    item->flags |= Frame;   // other kind bits stay
    MenuNode* popup = menu_add_popup(item, "Zoom");
    // Just the option bit is exchanged for Menu; assigning the flags as a whole would lose the
    // Frame bit set above.
    EXPECT_EQ(item->flags, Menu | Frame);
    EXPECT_EQ(item->linked_by, popup);
    EXPECT_EQ(popup->link, item);
    EXPECT_EQ(menu_add_popup(nullptr, "loose")->link, nullptr);
}

TEST_F(MenuModel, InsertionOverridesStyleTimersAndTreePointers) {
    MenuNode* root = menu_new_root("Main");
    MenuNode* target = menu_add_item(root, "t");
    MenuNode r{};
    r.flags = Keycut;
    r.link = target;
    r.shown_time = r.hover_time = r.keycut_count = 5;
    r.first_child = r.next_sibling = r.prev_sibling = r.linked_by = root;   // stale pointers
    MenuStyle stack_style{};
    // This style lives on the test's stack. A node that kept the pointer would still hold it when
    // TearDown frees the tree, so insertion must put the default style in its place.
    r.style = &stack_style;
    MenuNode* k1 = menu_insert_node(&r);
    EXPECT_STREQ(k1->s, "");   // never null
    EXPECT_STREQ(k1->a, "");
    EXPECT_EQ(k1->style, menu_default_style());
    EXPECT_EQ(k1->shown_time, 0.0f);
    EXPECT_EQ(k1->hover_time, 0.0f);
    EXPECT_EQ(k1->keycut_count, 0.0f);
    EXPECT_EQ(k1->first_child, nullptr);
    EXPECT_EQ(k1->next_sibling, nullptr);
    EXPECT_EQ(k1->prev_sibling, nullptr);
    EXPECT_EQ(k1->linked_by, nullptr);
    EXPECT_EQ(target->linked_by, k1);
    MenuNode* k2 = menu_insert_node(&r);
    EXPECT_EQ(target->linked_by, k2);   // the newest link wins
}

TEST_F(MenuModel, IndexOfFollowsTheTable) {
    MenuNode* a = menu_new_root("a");
    MenuNode* b = menu_new_root("b");
    EXPECT_EQ(menu_index_of(a), 0);
    EXPECT_EQ(menu_index_of(b), 1);
    EXPECT_EQ(menu_index_of(nullptr), -1);
    MenuNode stranger{};
    EXPECT_EQ(menu_index_of(&stranger), -1);
}

TEST_F(MenuModel, SetTextAndNameChainAndCopy) {
    MenuNode* root = menu_new_root("Main");
    char text[] = "640x480";
    MenuNode* item = menu_set_text(menu_set_name(menu_add_item(root, "resolution"), "Res"), text);
    text[0] = '8';
    EXPECT_STREQ(item->s, "640x480");
    EXPECT_STREQ(item->a, "Res");
    // The source overlaps the text being replaced, so the new copy must be made before the old
    // string is freed.
    menu_set_text(item, item->s + 4);   // from inside the old text
    EXPECT_STREQ(item->s, "480");
    EXPECT_EQ(menu_set_text(nullptr, "x"), nullptr);
}

TEST_F(MenuModel, DefaultStyleIsMadeOnceWithItsValues) {
    MenuStyle* st = menu_default_style();
    EXPECT_EQ(menu_default_style(), st);
    EXPECT_EQ(st->look, 1);
    // -1 marks a pad as not set yet; it is completed when the first window is drawn.
    EXPECT_EQ(st->pad_x, -1.0f);
    EXPECT_EQ(st->pad_y, -1.0f);
    EXPECT_EQ(st->back_colour, -1);
    EXPECT_EQ(st->text_colour, 0xFFFFFF);
    EXPECT_EQ(st->dim_colour, 0x909090);
    EXPECT_EQ(st->accent_colour, 0x40A0E0);
    EXPECT_EQ(st->bar_colour, 0x202070);
    EXPECT_STREQ(st->font_name, "orvane_normal");
    // The font stays null until menu_apply_style looks up font_name.
    EXPECT_EQ(st->font, nullptr);
    EXPECT_EQ(st->text_mode, 2);
    EXPECT_EQ(st->after_draw, nullptr);
}

TEST_F(MenuModel, ApplyStyleLooksTheFontUpOnceThenSelectsIt) {
    MenuStyle* st = menu_default_style();
    st->text_mode = TEXT_MIX;
    menu_apply_style(st);
    Font* font = st->font;
    ASSERT_NE(font, nullptr);
    EXPECT_EQ(text_state.current_font, font);
    EXPECT_EQ(text_state.line_height, 12);
    EXPECT_EQ(blend_ops.text_mode, TEXT_MIX);
    // Asks for another font in between, so the second call has to select the one kept in st->font
    // again.
    font_select_by_name("other");
    st->text_mode = TEXT_TINT;
    menu_apply_style(st);
    EXPECT_EQ(text_state.current_font, font);
    EXPECT_EQ(blend_ops.text_mode, TEXT_TINT);
}

TEST_F(MenuModel, ResetFreesTreeStylesAndState) {
    MenuNode* root = menu_new_root("Main");
    MenuNode* item = menu_add_item(root, "a");
    // From here the tree owns this style, so menu_reset has to free it along with its font name.
    item->style = new_style(3);
    menu_state.edit_node = item;
    menu_state.caret = 4;
    menu_reset();   // the sanitizer build checks that nothing leaks
    EXPECT_FALSE(node_table.exists);
    EXPECT_EQ(node_table.count, 0);
    EXPECT_EQ(node_table.nodes, nullptr);
    EXPECT_EQ(menu_state.edit_node, nullptr);
    EXPECT_EQ(menu_state.caret, 0);
    EXPECT_EQ(menu_state.previous_screen_w, -1);
    // Asking after the reset builds a new default style; node and style pointers taken before it
    // are stale.
    EXPECT_EQ(menu_default_style()->look, 1);
}

}  // namespace
