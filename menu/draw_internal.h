// menu/draw_internal.h: what the node drawing files (draw, looks, document) share.
#pragma once
#include <cstdint>

struct MenuNode;

// A node's screen box, made safe to compute with: every value is finite and
// within +-2^24, so sums stay exact and conversions to int cannot overflow.
// Boxes that were not finite are flagged and never drawn.
struct NodeBox {
    float x, y, w, h;
    bool  finite;
};
NodeBox node_box(const MenuNode* node);

// Truncates toward zero; NaN gives 0 and values beyond +-2^24 are held there.
int trunc_coord(double v);

// Completes the style for its look, draws the frame and returns the offsets
// (pad_x, pad_y as integers) the rest of the drawing uses. An unknown look
// draws nothing and becomes 0.
void menu_draw_look(MenuNode* node, const NodeBox& box, int on_title, int* px, int* py);

// The border, title and title-bar buttons of a Document.
void menu_draw_document(MenuNode* node, const NodeBox& box);
