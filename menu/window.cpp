// menu/window.cpp: the small window system: left presses (raise, roll up, tear
// off, document title buttons, close box), dragging with either button, snapping
// to neighbours and edges, keeping a window's title on the screen, and moving a
// node into another window with Ctrl.
#include <cmath>
#include <cstdlib>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "text/text.h"
#include "util/util.h"

static constexpr int ITEM_OR_KEYCUT = Option | Keycut;
// Room made for (or taken from) a title when a pop-up is torn off or docked.
static int title_room() { return (3 * text_state.line_height) / 2; }

static bool holds_pointer(const MenuNode* n) {
    float px = float(input_state.mouse_x), py = float(input_state.mouse_y);
    return n->abs_x <= px && px < n->abs_x + n->w && n->abs_y <= py && py < n->abs_y + n->h;
}

// In menu units; the system's pointer goes to the middle of the unit's block.
static void warp_pointer(int x, int y) {
    input_state.mouse_x = x;
    input_state.mouse_y = y;
    menu_canvas_to_frame(&x, &y);
    set_pointer_pos(x, y);
}

// ---- Left press -------------------------------------------------------------

static void roll_container(MenuNode* n, int pad_xi, int pad_yi) {
    int line = text_state.line_height;
    float title_w = float(text_width(n->s) + 2 * pad_xi);
    if (float(line + 2 * pad_yi) >= n->h) {
        menu_for_each_child(n, [](MenuNode* k) { k->shown = 1; });
        n->w = title_w;
        n->h = float(line + 2 * pad_yi);
        menu_for_each_child(n, [&](MenuNode* k) {
            n->w = float(dmax(n->w, k->w + k->x + float(pad_xi)));
            n->h = float(dmax(n->h, k->h + k->y + float(pad_yi)));
        });
    } else {
        menu_for_each_child(n, [](MenuNode* k) { k->shown = 0; });
        n->w = title_w;
        n->h = float(line + 2 * pad_yi);
    }
}

static void tear_off(MenuNode* n) {
    n->flags = (n->flags & ~Popup) | Container;
    int room = title_room();
    menu_for_each_child(n, [&](MenuNode* k) { k->y += float(room); });
}

static void restore_maximised(MenuNode* n) {
    menu_move_node(n, n->saved_x, n->saved_y);
    n->w = n->saved_w;
    n->h = n->saved_h;
    n->options &= uint16_t(~(OPT_MAXIMISED | OPT_PINNED));
}

static void centre_document(MenuNode* n) {
    int dx = int(float(screen.screen_w / 2) - (n->abs_x + n->w / 2));
    int dy = int(float(screen.screen_h / 2) - (n->h / 2 + n->abs_y));
    if (n->options & OPT_PINNED) menu_move_node(n, n->x + float(dx), n->y + float(dy));
    else menu_scroll_desk(float(-dx), float(-dy));
    warp_pointer(input_state.mouse_x + dx, input_state.mouse_y + dy);
    menu_raise(n, true);
}

static void minimise_button(MenuNode* n, float m) {
    if (n->options & OPT_MAXIMISED) restore_maximised(n);
    if (n->options & OPT_MINIMISED) {
        menu_move_node(n, m + n->x - n->saved_w, n->y);
        n->w = n->saved_w;
        n->h = n->saved_h;
        n->options &= uint16_t(~OPT_MINIMISED);
    } else {
        // The right end of the title bar stays where it was.
        n->saved_w = n->w;
        n->saved_h = n->h;
        float rolled = menu_title_and_buttons_width(n);
        menu_move_node(n, n->w + n->x - rolled, n->y);
        n->w = rolled;
        n->h = float(text_state.line_height);
        n->options |= OPT_MINIMISED;
    }
    menu_state.button_node = n;
}

static void maximise_button(MenuNode* n, float m) {
    if (n->options & OPT_MINIMISED) {
        n->x = m - n->saved_w + n->x;
        n->w = n->saved_w;
        n->h = n->saved_h;
        n->options &= uint16_t(~OPT_MINIMISED);
    }
    if (n->options & OPT_MAXIMISED) {
        restore_maximised(n);
        menu_raise(n, false);
    } else {
        // The pointer keeps its place relative to the end of the title bar.
        double px = double(input_state.mouse_x) - (m + n->abs_x);
        double py = double(input_state.mouse_y) - n->abs_y;
        for (int i = 0; i < node_table.count; i++) {
            MenuNode* d = node_table.nodes[i];
            if ((d->flags & Document) && (d->options & OPT_MAXIMISED)) restore_maximised(d);
        }
        n->saved_x = n->x;
        n->saved_y = n->y;
        n->saved_w = n->w;
        n->saved_h = n->h;
        n->options |= OPT_MAXIMISED | OPT_PINNED;
        float bar = menu_title_and_buttons_width(n);
        warp_pointer(int(px + bar + n->abs_x), int(py + n->abs_y));
    }
    menu_state.button_node = n;
}

// The buttons under the pointer, where they are drawn; minimise and maximise
// share a pixel column, and a press there acts as both. A box that is not
// finite is not drawn, and has no buttons to press.
static void title_buttons(MenuNode* n) {
    menu_state.focused_document = n;
    for (int k = menu_first_title_button(n); k <= 5; k++) {
        // The bar is measured afresh: minimising first changes it.
        NodeBox b = node_box(n);
        float m = menu_title_bar_length(n, b);
        if (!b.finite || !menu_title_button_hit(menu_title_button(b, m, k), input_state.mouse_x,
                                                input_state.mouse_y))
            continue;
        switch (k) {
        case 0: n->options ^= OPT_PINNED; break;
        case 1: centre_document(n); break;
        case 3: minimise_button(n, m); break;
        case 4: maximise_button(n, m); break;
        default: break;   // 2: nothing; 5: the close box's place
        }
    }
    if (n->options & OPT_MAXIMISED) {
        menu_move_node(n, 0.0f, 0.0f);
        n->w = float(screen.screen_w);
        n->h = float(screen.screen_h);
        menu_lower(n, false);
    }
}

void menu_left_press(MenuNode* n) {
    menu_raise(n, false);
    int pad_xi = int(n->style->pad_x), pad_yi = int(n->style->pad_y);
    float py = float(input_state.mouse_y);
    if ((n->flags & Container) && py < n->abs_y + float(pad_yi)) roll_container(n, pad_xi, pad_yi);
    if ((n->flags & Popup) && py < float(pad_yi) + n->y) tear_off(n);
    if (n->flags & Document) title_buttons(n);
    if ((n->options & OPT_CLOSABLE) && float(input_state.mouse_x) >= n->w + n->abs_x - 9 &&
        py <= n->abs_y + 8)
        menu_collect_subtree(n);
}

// ---- Snapping ----------------------------------------------------------------

struct Snap { float target, best, result; };

static void consider(Snap& s, float candidate) {
    float d = float(std::abs(double(candidate) - double(s.target)));
    if (d < s.best) {
        s.best = d;
        s.result = candidate;
    }
}

// The nearest sibling edge, the parent's content origin, or the far edge of the
// screen or parent, within screen_w / 150 pixels on each axis.
static void snap(MenuNode* d, float tx, float ty, bool right_variant, float* out_x, float* out_y) {
    float reach = float(screen.screen_w / 150);
    Snap sx{tx, reach, tx}, sy{ty, reach, ty};
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* s = node_table.nodes[i];
        if (s == d || s->parent != d->parent || !s->shown) continue;
        if (right_variant && s->link == d) continue;
        // Items placed side by side keep a 5-pixel gap.
        float sw = s->w, dw = d->w;
        if (right_variant && (s->flags & ITEM_OR_KEYCUT)) sw += 5;
        if (right_variant && (d->flags & ITEM_OR_KEYCUT)) dw += 5;
        consider(sx, s->x);
        consider(sx, s->x + sw);
        consider(sx, s->x - dw);
        consider(sx, s->x + sw - dw);
        consider(sy, s->y);
        consider(sy, s->y + s->h);
        consider(sy, s->y - d->h);
        consider(sy, s->y + s->h - d->h);
    }
    consider(sx, 0.0f);
    consider(sy, 0.0f);
    if (!d->parent) {
        consider(sx, float(screen.screen_w) - d->w);
        consider(sy, float(screen.screen_h) - d->h);
    } else if (!(d->parent->flags & (Popup | Container))) {
        float pad_x = d->style->pad_x, pad_y = d->style->pad_y;
        if (!right_variant) {
            pad_x = float(int(pad_x));
            pad_y = float(int(pad_y));
        }
        // The inner far edge pulls only a node moved from inside.
        float edge_x = d->parent->w - 2 * pad_x - d->w;
        float edge_y = d->parent->h - 2 * pad_y - d->h;
        if (edge_x >= tx) consider(sx, edge_x);
        if (edge_y >= ty) consider(sy, edge_y);
    }
    *out_x = sx.result;
    *out_y = sy.result;
}

// ---- Keeping titles on the screen ------------------------------------------------

// However far a window goes, its title's line stays on the screen and so does
// this much of its width (all of a narrower one), so it can be taken back.
static constexpr float TITLE_KEEP_W = 40.0f;

static float size_or_zero(float v) { return std::isfinite(v) && v > 0 ? clamp_coord(v) : 0.0f; }

// The place nearest (x, y) where a root keeps its title on the screen; an
// unchanged place where it does. A pop-up has no title and stands by its item;
// children stay where their window has them.
static void keep_title_on_screen(const MenuNode* d, float* x, float* y) {
    if (d->parent || (d->flags & Popup)) return;
    float w = size_or_zero(d->w), h = size_or_zero(d->h);
    // A window's title stands below its top pad, a document's on its top line.
    float top = 0.0f;
    if ((d->flags & (Container | Frame)) && d->style) top = float(imax(0, trunc_coord(d->style->pad_y)));
    float line = float(dmin(h, double(text_state.line_height)));
    float keep_w = float(dmin(w, double(TITLE_KEEP_W)));
    float left = keep_w - w, right = float(screen.screen_w) - keep_w;
    float upper = -top, lower = float(screen.screen_h) - top - line;
    // On a screen too small for the whole rule, the left and the top win.
    if (std::isfinite(*x)) *x = float(dmax(left, dmin(*x, dmax(left, right))));
    if (std::isfinite(*y)) *y = float(dmax(upper, dmin(*y, dmax(upper, lower))));
}

void menu_keep_roots_on_screen() {
    menu_canvas_begin();
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        float x = n->x, y = n->y;
        keep_title_on_screen(n, &x, &y);
        if (x != n->x || y != n->y) menu_move_node(n, x, y);
    }
    menu_canvas_end();
}

// ---- Dragging -----------------------------------------------------------------

void menu_left_drag(MenuNode* d) {
    d->shown = 1;
    if (d->flags & (Frame | Container | Document)) {
        float tx = float(input_state.mouse_x - menu_state.left_grab_x);
        float ty = float(input_state.mouse_y - menu_state.left_grab_y);
        float x, y;
        snap(d, tx, ty, false, &x, &y);
        keep_title_on_screen(d, &x, &y);
        d->x = x;
        d->y = y;
    }
    if (!(d->flags & Container) || !d->link) return;
    // A torn-off pop-up docks again on reaching any item of the chain it was opened through.
    int steps = menu_walk_limit();
    for (MenuNode* n = d->link; n && steps-- > 0; n = n->parent ? n->parent->link : nullptr) {
        if (!n->shown || !holds_pointer(n)) continue;
        d->flags = (d->flags & ~Container) | Popup;
        d->shown = 0;
        int room = title_room();
        menu_for_each_child(d, [&](MenuNode* k) { k->y -= float(room); });
        break;   // docked once: a second match must not take the room away twice
    }
}

static void unlink_from_parent(MenuNode* r) {
    MenuNode* p = r->parent;
    if (!p) return;
    if (p->first_child == r) p->first_child = r->next_sibling;
    if (r->prev_sibling) r->prev_sibling->next_sibling = r->next_sibling;
    if (r->next_sibling) r->next_sibling->prev_sibling = r->prev_sibling;
    r->parent = r->prev_sibling = r->next_sibling = nullptr;
}

// True when the walk up from s (parent, or link where there is no parent) meets r.
// A walk that does not end within the table's size is counted as meeting it.
static bool leads_to(const MenuNode* s, const MenuNode* r) {
    int steps = menu_walk_limit();
    for (const MenuNode* a = s; a; a = a->parent ? a->parent : a->link) {
        if (a == r || steps-- <= 0) return true;
    }
    return false;
}

static void reparent(MenuNode* r) {
    unlink_from_parent(r);
    for (int i = 0; i < node_table.count && !r->parent; i++) {
        MenuNode* s = node_table.nodes[i];
        if (!s->shown || !holds_pointer(s) || !(s->flags & (Popup | Container))) continue;
        if (leads_to(s, r)) continue;
        r->parent = s;
        r->prev_sibling = nullptr;
        r->next_sibling = s->first_child;
        s->first_child = r;
        if (r->next_sibling) r->next_sibling->prev_sibling = r;
    }
    int gx = r->parent ? int(r->parent->abs_x) : 0;
    int gy = r->parent ? int(r->parent->abs_y) : 0;
    menu_state.right_grab_x = int(float(gx) + r->w / 2);
    menu_state.right_grab_y = int(float(gy) + r->h / 2);
}

void menu_right_drag(MenuNode* r) {
    bool ctrl = (input_state.keys[VK_LCONTROL] | input_state.keys[VK_RCONTROL] |
                 input_state.keys[VK_CONTROL]) & KEY_DOWN;
    r->shown = 1;
    if (ctrl) reparent(r);
    float tx = float(input_state.mouse_x - menu_state.right_grab_x);
    float ty = float(input_state.mouse_y - menu_state.right_grab_y);
    float sx, sy;
    snap(r, tx, ty, true, &sx, &sy);
    keep_title_on_screen(r, &sx, &sy);
    // A right press that turns into a move does not edit.
    if (sqr(r->x - sx) + sqr(r->y - sy) > 0.5) menu_state.edit_node = nullptr;
    r->x = sx;
    r->y = sy;
    if ((r->flags & Keycut) && r->link) menu_draw_link(r, r->link, uint32_t(r->style->accent_colour));
}
