// menu/menu_internal.h: declarations shared by the menu/*.cpp files only: the
// seams between the frame update, the layout pass, editing, window handling and
// the directory browser.
#pragma once
#include "menu/menu.h"

// Per-update scratch of menu_update, reset at its start; lives only during one call.
struct MenuFrame {
    MenuNode* left_candidate = nullptr;    // L: frontmost shown hovered node under a left press
    MenuNode* right_candidate = nullptr;   // R: the same for the right button
    MenuNode* next_edit_node = nullptr;    // the editing keys' choice; applied by menu_edit_focus
};
extern MenuFrame menu_frame;

// The longest parent or link chain a walk follows before giving up: a tree loaded
// from a file could hold a cycle, and no walk may hang on one.
inline int menu_walk_limit() { return node_table.count + 1; }

// The walks up the parent chain (screen corner, root, shown chain) are worked out
// once per pass of menu_update and kept in each node's `walk`, so a node costs
// one step from its parent's results, not a walk of its whole chain. A pass
// starts with menu_walk_invalidate; whatever changes a position, a pad or a shown
// flag in the middle of a pass calls it again, and the results are worked out anew.
void menu_walk_invalidate();
// Screen corner of a node from its own and its ancestors' positions and pads.
void menu_compute_abs(MenuNode* node);
// 1 when the node and every ancestor are shown.
int  menu_chain_shown(MenuNode* node);
// Action names compare without regard to the case of A..Z.
bool menu_name_equals(const char* a, const char* b);

// Layout pass: sizes, places, draws one shown node and notes press candidates.
void menu_layout_node(MenuNode* node);

// Text editing.
void menu_edit_start(MenuNode* node);     // right press on a node
void menu_edit_frame(MenuNode* node);     // caret, keys and typed text of the edited node
void menu_edit_focus();                   // the focus change at the end of the frame

// Window handling.
void menu_left_press(MenuNode* node);
void menu_left_drag(MenuNode* node);
void menu_right_drag(MenuNode* node);

// Directory browser steps of a shown Filesystem node.
void menu_browse(MenuNode* node);
