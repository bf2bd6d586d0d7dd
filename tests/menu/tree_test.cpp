// tests/menu/tree_test.cpp: moving, scrolling, raising and lowering, two-phase
// deletion and the connector line.
#include <string>
#include <vector>

#include "raster/raster.h"
#include "tests/menu/model_fixture.h"

namespace {

std::vector<MenuNode*> table() { return {node_table.nodes, node_table.nodes + node_table.count}; }

TEST_F(MenuModel, MoveNodeKeepsTheAbsolutePositionConsistent) {
    MenuNode* root = menu_new_root("Main");
    MenuNode* item = menu_add_item(root, "a");
    item->x = 10;
    item->abs_x = 110;
    item->y = 20;
    item->abs_y = 45;
    menu_move_node(item, 30, 5);
    EXPECT_EQ(item->x, 30);
    EXPECT_EQ(item->abs_x, 130);
    EXPECT_EQ(item->y, 5);
    EXPECT_EQ(item->abs_y, 30);
}

TEST_F(MenuModel, ScrollDeskMovesUnpinnedRootsOnly) {
    MenuNode* root = menu_new_root("Main");
    root->x = 300;
    MenuNode* item = menu_add_item(root, "a");
    MenuNode* doc = add_node(Document, "doc");
    doc->x = 200;
    doc->options = OPT_PINNED;
    MenuNode* loose = add_node(Document, "loose");
    loose->x = 50;
    loose->y = 60;
    menu_scroll_desk(100, -5);
    EXPECT_EQ(root->x, 200);
    EXPECT_EQ(root->abs_x, -100);   // abs follows the move
    EXPECT_EQ(root->y, 5);
    EXPECT_EQ(item->x, 0);
    EXPECT_EQ(item->y, 20);
    EXPECT_EQ(doc->x, 200);
    EXPECT_EQ(loose->x, -50);
    EXPECT_EQ(loose->y, 65);
}

// Table before: O0 C I1 M P K2 K O1. C holds items I1 and M (whose pop-up P is a
// root), the shortcut K (child of C, target I1) and the root shortcut K2 (target C).
struct Raising : MenuModel {
    MenuNode *o0, *c, *i1, *m, *p, *k2, *k, *o1;
    void SetUp() override {
        MenuModel::SetUp();
        o0 = menu_new_root("O0");
        c = menu_new_root("C");
        i1 = menu_add_item(c, "I1");
        p = menu_add_submenu(c, "M");
        m = p->link;
        k2 = add_node(Keycut, "K2", nullptr, c);
        k = add_node(Keycut, "K", c, i1);
        o1 = menu_new_root("O1");
        for (MenuNode* n : table()) n->shown = 0;
    }
};

TEST_F(Raising, RaiseMovesTheNodeAndItsLevelsToTheEnd) {
    ASSERT_EQ(table(), (std::vector<MenuNode*>{o0, c, i1, m, p, k2, k, o1}));
    menu_raise(c, false);
    // Levels: C 1; I1, M, K2 2; K 3 (through its target, the longer chain); the rest 0.
    EXPECT_EQ(table(), (std::vector<MenuNode*>{o0, p, o1, c, i1, m, k2, k}));
    for (MenuNode* n : table()) EXPECT_EQ(n->shown, 0);
    menu_raise(c, true);
    EXPECT_EQ(table(), (std::vector<MenuNode*>{o0, p, o1, c, i1, m, k2, k}));
    for (MenuNode* n : {c, i1, m, k2, k}) EXPECT_EQ(n->shown, 1);
    for (MenuNode* n : {o0, p, o1}) EXPECT_EQ(n->shown, 0);   // the pop-up is not included
}

TEST_F(Raising, RaiseOfTheLastLeafChangesNothing) {
    std::vector<MenuNode*> before = table();
    menu_raise(o1, false);
    EXPECT_EQ(table(), before);
    menu_raise(nullptr, true);
    EXPECT_EQ(table(), before);
}

TEST_F(Raising, LowerWithMarkOpensTheSubtreeAndPutsItFirst) {
    menu_lower(c, true);
    EXPECT_EQ(table(), (std::vector<MenuNode*>{c, i1, m, k2, k, o0, p, o1}));
    for (MenuNode* n : {c, i1, m, k2, k}) EXPECT_EQ(n->shown, 1);
    for (MenuNode* n : {o0, p, o1}) EXPECT_EQ(n->shown, 0);
}

TEST_F(Raising, RaiseOfAPopupTakesItsItemsAlong) {
    MenuNode* x = menu_add_item(p, "x");
    menu_raise(p, false);
    EXPECT_EQ(table(), (std::vector<MenuNode*>{o0, c, i1, m, k2, k, o1, p, x}));
}

TEST_F(Raising, OwnerMenuIsTheParentOfTheLinkTarget) {
    EXPECT_EQ(menu_owner_menu(p), c);
    EXPECT_EQ(menu_owner_menu(k2), nullptr);   // target C is a root
    EXPECT_EQ(menu_owner_menu(i1), nullptr);
    EXPECT_EQ(menu_owner_menu(nullptr), nullptr);
}

TEST_F(Raising, CollectingAMenuItemTakesItsPopupsOnceAndKeepsTheRest) {
    MenuNode* x = menu_add_item(p, "x");
    MenuNode* p2 = menu_add_submenu(p, "y");
    MenuNode* y = p2->link;
    MenuNode* z = menu_add_item(p2, "z");
    menu_state.activated_node = z;
    menu_state.edit_node = p;
    menu_state.left_drag_node = c;
    menu_collect_subtree(m);
    menu_collect_subtree(m);    // twice in a frame: once on the list
    menu_collect_subtree(x);    // already taken with m
    EXPECT_EQ(node_table.count, 12);   // nothing goes before the end of the frame
    menu_delete_collected();   // a double free would show in the sanitizer build
    for (MenuNode* gone : {m, p, x, y, p2, z}) EXPECT_EQ(menu_index_of(gone), -1);
    EXPECT_EQ(node_table.count, 6);
    for (MenuNode* kept : {o0, c, i1, k2, k, o1}) EXPECT_GE(menu_index_of(kept), 0);
    EXPECT_EQ(menu_state.activated_node, nullptr);
    EXPECT_EQ(menu_state.edit_node, nullptr);
    EXPECT_EQ(menu_state.left_drag_node, c);
    // C's child list stays whole: K, I1.
    EXPECT_EQ(c->first_child, k);
    EXPECT_EQ(k->next_sibling, i1);
    EXPECT_EQ(i1->prev_sibling, k);
    EXPECT_EQ(i1->next_sibling, nullptr);
}

TEST_F(Raising, CollectingATargetTakesItsShortcutAndClearsBackLinks) {
    menu_collect_subtree(i1);
    menu_delete_collected();
    EXPECT_EQ(menu_index_of(k), -1);      // hung on I1 by link
    EXPECT_EQ(node_table.count, 6);
    menu_collect_subtree(p);               // the pop-up alone: its item stays
    menu_delete_collected();
    EXPECT_EQ(m->linked_by, nullptr);
    // Each deleted node's slot went to the node that was last at the time.
    EXPECT_EQ(table(), (std::vector<MenuNode*>{o0, c, o1, m, k2}));
}

TEST_F(Raising, DeletionNeverLeavesAPointerToAFreedNode) {
    // A second shortcut to I1 replaced K as its linked_by, so collecting I1
    // takes K2b but not K; K must not keep pointing at the freed item.
    MenuNode* k2b = add_node(Keycut, "K2b", nullptr, i1);
    menu_collect_subtree(i1);
    menu_delete_collected();
    EXPECT_EQ(menu_index_of(k2b), -1);
    EXPECT_GE(menu_index_of(k), 0);
    EXPECT_EQ(k->link, nullptr);
    menu_delete_collected();   // an empty list changes nothing
    EXPECT_EQ(node_table.count, 7);
}

TEST_F(MenuModel, DeletingTheMiddleChildKeepsTheListLinked) {
    MenuNode* popup = menu_add_popup(nullptr, "p");
    MenuNode* a = menu_add_item(popup, "A");
    MenuNode* b = menu_add_item(popup, "B");
    MenuNode* c = menu_add_item(popup, "C");
    menu_collect_subtree(b);
    menu_delete_collected();
    EXPECT_EQ(popup->first_child, c);
    EXPECT_EQ(c->next_sibling, a);
    EXPECT_EQ(a->prev_sibling, c);
    menu_collect_subtree(c);   // the newest: the head moves on
    menu_delete_collected();
    EXPECT_EQ(popup->first_child, a);
    EXPECT_EQ(a->prev_sibling, nullptr);
    EXPECT_EQ(node_table.count, 2);
}

TEST_F(MenuModel, DeletingAnExternalVariableLeavesTheValueAlone) {
    MenuNode* root = menu_new_root("Main");
    int value = 7;
    MenuNode* ext = add_node(Variable, "maxit", root);
    ext->options = OPT_EXTERNAL;
    ext->value_type = VALUE_INT;
    ext->data = &value;   // freeing this would fail in the sanitizer build
    MenuNode* own = add_node(Variable, "own", root);
    own->value_type = VALUE_DOUBLE;
    own->data = mem_calloc(1, 8);
    menu_collect_subtree(root);
    menu_delete_collected();
    EXPECT_EQ(value, 7);
    EXPECT_EQ(node_table.count, 0);
    EXPECT_TRUE(node_table.exists);
    EXPECT_EQ(menu_new_root("again")->y, 0);   // the table grows again from empty
}

struct LinkCase {
    const char* name;
    float ax, ay, aw, ah, bx, by, bw, bh;
    const char* picture;
};

const LinkCase LINK_CASES[] = {
    {"side by side: one straight line", 1, 2, 3, 2, 9, 2, 2, 2,
     "............\n"
     "............\n"
     "............\n"
     "....#####...\n"
     "............\n"
     "............\n"},
    {"B left of A, lower: elbow", 8, 0, 3, 2, 0, 3, 2, 2,
     "............\n"
     ".....###....\n"
     ".....#......\n"
     ".....#......\n"
     "..####......\n"
     "............\n"},
    {"A above B: vertical line", 1, 0, 4, 1, 2, 4, 4, 1,
     "............\n"
     "...#........\n"
     "...#........\n"
     "...#........\n"
     "............\n"
     "............\n"},
    {"B above A: vertical line", 4, 4, 2, 1, 4, 0, 2, 1,
     "............\n"
     ".....#......\n"
     ".....#......\n"
     ".....#......\n"
     "............\n"
     "............\n"},
    {"overlapping boxes: nothing", 1, 1, 5, 3, 3, 2, 5, 3,
     "............\n"
     "............\n"
     "............\n"
     "............\n"
     "............\n"
     "............\n"},
};

TEST_F(MenuModel, DrawLinkConnectsTheBoxes) {
    use_test_screen(12, 6, 4);
    MenuNode* a = menu_new_root("a");
    MenuNode* b = menu_new_root("b");
    for (const LinkCase& c : LINK_CASES) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        a->abs_x = c.ax, a->abs_y = c.ay, a->w = c.aw, a->h = c.ah;
        b->abs_x = c.bx, b->abs_y = c.by, b->w = c.bw, b->h = c.bh;
        menu_draw_link(a, b, 0x40A0E0);
        EXPECT_EQ(draw_picture(), c.picture);
    }
    clear_test_screen();
    a->abs_x = 1e30f;   // far off: clipped, and no conversion overflows
    menu_draw_link(a, b, 0xFFFFFF);
    menu_draw_link(nullptr, b, 0xFFFFFF);
    EXPECT_EQ(draw_pixel(0, 0), 0u);
}

}  // namespace
