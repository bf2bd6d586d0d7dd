// menu/layout.cpp: the layout and drawing pass: each shown node is sized from its
// text, font and children, pop-ups are placed beside their items, and the node is
// drawn at once, back to front.
#include "display/display.h"
#include "menu/menu_internal.h"
#include "text/text.h"
#include "util/util.h"

// Children may not stand left of or above their container's content origin: the
// container moves instead, and a drag in progress keeps its grip on the child.
static void normalise_child(MenuNode* parent, MenuNode* child) {
    float ox = float(dmax(0.0, -child->x));
    float oy = float(dmax(0.0, -child->y));
    menu_move_node(parent, parent->x - ox, parent->y - oy);
    if (child == menu_state.left_drag_node) {
        menu_state.left_grab_x -= int(ox);
        menu_state.left_grab_y -= int(oy);
    }
    if (child == menu_state.right_drag_node) {
        menu_state.right_grab_x -= int(ox);
        menu_state.right_grab_y -= int(oy);
    }
    menu_move_node(child, float(dmax(0.0, child->x)), float(dmax(0.0, child->y)));
}

static void size_container(MenuNode* n, float pad_x, float pad_y) {
    menu_for_each_child(n, [&](MenuNode* k) {
        if (k->shown) normalise_child(n, k);
    });
    n->w = float(text_width(n->s)) + 2 * pad_x;
    n->h = float(text_state.line_height) + 2 * pad_y;
    menu_for_each_child(n, [&](MenuNode* k) {
        if (!k->shown) return;
        n->w = float(dmax(n->w, k->w + k->x + 2 * pad_x));
        n->h = float(dmax(n->h, k->h + k->y + 2 * pad_y));
    });
}

static void size_popup(MenuNode* n, float pad_x, float pad_y) {
    MenuNode* item = n->link;
    if (item && item->shown) {
        if (n->parent)
            menu_move_node(n, item->w + item->abs_x - n->parent->abs_x,
                           item->abs_y - pad_y - n->parent->abs_y);
        else
            menu_move_node(n, item->w + item->abs_x, item->abs_y - pad_y);
        // Too wide for the screen on the right: open on the item's left instead.
        if (float(screen.screen_w) < n->w + n->x) menu_move_node(n, n->x - item->w - n->w, n->y);
    }
    menu_for_each_child(n, [&](MenuNode* k) {
        normalise_child(n, k);
        if (n->shown_time == 0.0f && !k->shown) {
            k->shown = 1;
            menu_walk_invalidate();
        }
    });
    n->w = 2 * pad_x;
    n->h = 2 * pad_y;
    menu_for_each_child(n, [&](MenuNode* k) {
        n->w = float(dmax(n->w, k->w + k->x + 2 * pad_x));
        n->h = float(dmax(n->h, k->h + k->y + 2 * pad_y));
    });
}

static void size_node(MenuNode* n, float pad_x, float pad_y) {
    float line = float(text_state.line_height);
    if (n->flags & Option) {
        n->w = float(text_width(n->s) + 2);
        n->h = line + 2;
    }
    if (n->flags & Menu) {
        int arrow = n->linked_by && (n->linked_by->flags & Popup) ? 1 : 0;
        n->w = float(text_width(n->s) + 4 * arrow + 2);
        n->h = line + 2;
    }
    if (n->flags & Container) size_container(n, pad_x, pad_y);
    if (menu_data_kind(n->flags) == Icon && n->data) {
        const uint8_t* bitmap = static_cast<const uint8_t*>(n->data);
        if (bitmap[0] != 0) {
            n->w = bitmap[0];
            n->h = bitmap[1];
        }
    }
    if (n->flags & Popup) size_popup(n, pad_x, pad_y);
    if (n->flags & (Keycut | Variable)) {
        n->w = float(text_width(n->s) + 2);
        n->h = line + 2;
    }
    if ((n->flags & Document) && (n->options & OPT_MAXIMISED)) {
        // Fills its parent's content area or the screen, behind everything else.
        n->x = 0.0f;
        n->y = 0.0f;
        if (n->parent) {
            n->w = n->parent->w - 2 * pad_x;
            n->h = n->parent->h - 2 * pad_y;
        } else {
            n->w = float(screen.screen_w);
            n->h = float(screen.screen_h);
        }
        menu_lower(n, true);
    }
    if (n->flags & Filesystem) menu_browse(n);
}

void menu_layout_node(MenuNode* n) {
    float pad_x = n->style->pad_x, pad_y = n->style->pad_y;
    uint8_t hovered = n->hover;
    menu_apply_style(n->style);
    menu_compute_abs(n);
    n->shown = uint8_t(menu_chain_shown(n));
    size_node(n, pad_x, pad_y);

    // Drawing completes a style's unset pads, which moves every child of every
    // node of that style; what the application draws may change anything.
    if (n->style->look >= 0) {
        menu_draw_node(n);
        if (n->style->pad_x != pad_x || n->style->pad_y != pad_y) menu_walk_invalidate();
    }
    if (n->style->after_draw) {
        n->style->after_draw(n);
        menu_walk_invalidate();
    }

    if (n == menu_state.edit_node && !menu_state.right_drag_node) menu_edit_frame(n);

    if (hovered && (input_state.mouse_buttons & MOUSE_LEFT)) menu_frame.left_candidate = n;
    if (hovered && (input_state.mouse_buttons & MOUSE_RIGHT)) menu_frame.right_candidate = n;
}
