// menu/menu_internal.h: what the menu/*.cpp files share, and nothing outside
// menu/ sees. Sections from the bottom of the toolkit up: the node model, the
// queries on the tree, the frame's scratch, the steps of the frame, drawing.
#pragma once
#include <cmath>

#include "menu/menu.h"

// ---- Node model (node.cpp) --------------------------------------------------

// The one kind whose payload `data` holds: Variable, Icon, Filesystem, or 0.
// A node with several of those bits uses the first of that order.
int  menu_data_kind(int flags);
// True when the node frees its `data` (everything but an external Variable's).
bool menu_owns_data(const MenuNode* node);
// Frees the node's texts, its owned data and the record itself.
void menu_free_node(MenuNode* node);
// Takes a heap style (new MenuStyle) into the set freed by menu_reset and menu_load.
void menu_adopt_style(MenuStyle* style);
// Frees every node and every style, empties the pending-deletion list and
// clears the interaction state's node pointers. The table no longer exists.
void menu_release_tree();

// ---- Tree queries (tree.cpp) ------------------------------------------------

// The longest parent or link chain a walk follows before giving up: a tree loaded
// from a file could hold a cycle, and no walk may hang on one.
inline int menu_walk_limit() { return node_table.count + 1; }

// Calls fn for each child, newest first; stops after as many steps as there are
// nodes, so a damaged sibling list cannot hang the frame.
template <typename Fn>
void menu_for_each_child(MenuNode* node, Fn fn) {
    int steps = menu_walk_limit();
    for (MenuNode* k = node->first_child; k && steps-- > 0; k = k->next_sibling) fn(k);
}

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
// The number of the current pass, for results kept beside the walks' own.
uint32_t menu_walk_pass();

// ---- Scale (canvas.cpp) -------------------------------------------------------

// A point in menu units to the frame pixel in the middle of its block.
void menu_canvas_to_frame(int* x, int* y);

// ---- Frame scratch (state.cpp) ----------------------------------------------

// Per-update scratch of menu_update, reset at its start; lives only during one call.
struct MenuFrame {
    MenuNode* left_candidate = nullptr;    // L: frontmost shown hovered node under a left press
    MenuNode* right_candidate = nullptr;   // R: the same for the right button
    MenuNode* next_edit_node = nullptr;    // the editing keys' choice; applied by menu_edit_focus
};
extern MenuFrame menu_frame;

// ---- Steps of the frame (layout, edit, window, browser) ---------------------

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

// ---- Drawing ----------------------------------------------------------------

// 2^24: the largest range in which floats still hold every integer.
constexpr float COORD_LIMIT = 16777216.0f;

// Truncates toward zero; NaN gives 0 and values beyond +-2^24 are held there.
inline int trunc_coord(double v) {
    if (!(v == v)) return 0;
    if (v > COORD_LIMIT) return int(COORD_LIMIT);
    if (v < -COORD_LIMIT) return -int(COORD_LIMIT);
    return int(v);
}

inline float clamp_coord(float v) {
    return v > COORD_LIMIT ? COORD_LIMIT : (v < -COORD_LIMIT ? -COORD_LIMIT : v);
}

// A node's screen box, made safe to compute with: every value is finite and
// within +-2^24, so sums stay exact and conversions to int cannot overflow.
// Boxes that were not finite are flagged and never drawn.
struct NodeBox {
    float x, y, w, h;
    bool  finite;
};
inline NodeBox node_box(const MenuNode* n) {
    NodeBox b;
    b.finite = std::isfinite(n->abs_x) && std::isfinite(n->abs_y) && std::isfinite(n->w) &&
               std::isfinite(n->h);
    b.x = clamp_coord(n->abs_x);
    b.y = clamp_coord(n->abs_y);
    b.w = clamp_coord(n->w);
    b.h = clamp_coord(n->h);
    return b;
}

// Completes the style for its look, draws the frame and returns the offsets
// (pad_x, pad_y as integers) the rest of the drawing uses. An unknown look
// draws nothing and becomes 0 (looks.cpp).
void menu_draw_look(MenuNode* node, const NodeBox& box, int on_title, int* px, int* py);

// Title bars of Documents (document.cpp): drawing and the presses place the
// buttons with the same numbers. Widths are in the node's font, which must be current.
// The title and room for the buttons after it: the width of a minimised
// document, and the length of a maximised one's title bar.
float menu_title_and_buttons_width(const MenuNode* node);
// How far the title bar of a document with screen box b reaches.
float menu_title_bar_length(const MenuNode* node, const NodeBox& b);
// The first button shown: a maximised document has neither pin nor centring.
int   menu_first_title_button(const MenuNode* node);
// Title button k (0..5) on a bar of the given length: the top-left pixel of its
// 9 x 9 box, and whether a point lies in that box.
struct TitleButton {
    int x, y;
};
TitleButton menu_title_button(const NodeBox& b, float bar_length, int k);
bool        menu_title_button_hit(TitleButton button, int x, int y);

// The border, title and title-bar buttons of a Document.
void menu_draw_document(MenuNode* node, const NodeBox& box);
