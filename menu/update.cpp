// menu/update.cpp: menu_update, the per-frame life of the toolkit: hit test,
// pop-up opening and closing, the layout pass, timers, pointer capture.
//
// A left press on an item, frame by frame (the press is captured from N+1 on,
// so no node is hovered until the button is released):
//   frame  pointer   button   hover   left_drag_node   activated_node
//   N      on item   up       1       null             null
//   N+1    on item   down     1       item             item
//   N+2    on item   down     0       item             null
//   N+3    on item   up       0       null             null
#include <vector>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

// A pop-up stays open this long after the pointer left it.
static constexpr float POPUP_GRACE_SECONDS = 0.25f;

// The owners of a pop-up being kept open (kept, so its storage is reused from
// frame to frame).
static struct {
    std::vector<MenuNode*> owners;
} popups;

static bool any_drag() { return menu_state.left_drag_node || menu_state.right_drag_node; }

// Roots keep their place relative to the screen size.
static void rescale_roots() {
    int w = screen.screen_w, h = screen.screen_h;
    if ((w != menu_state.previous_screen_w || h != menu_state.previous_screen_h) &&
        menu_state.previous_screen_w >= 0) {
        double w0 = menu_state.previous_screen_w, h0 = menu_state.previous_screen_h;
        for (int i = 0; i < node_table.count; i++) {
            MenuNode* n = node_table.nodes[i];
            if (n->parent) continue;
            // A zero remembered size cannot be scaled from; keep the node where it is.
            float nx = w0 > 0 ? float(w * double(n->x) / w0) : n->x;
            float ny = h0 > 0 ? float(h * double(n->y) / h0) : n->y;
            menu_move_node(n, nx, ny);
        }
    }
    menu_state.previous_screen_w = w;
    menu_state.previous_screen_h = h;
}

// Who is under the pointer; only the frontmost window's nodes stay hovered.
static void hit_test() {
    int topmost_root = -1;
    menu_walk_invalidate();
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        menu_compute_abs(n);
        float dx = float(input_state.mouse_x) - n->abs_x;
        float dy = float(input_state.mouse_y) - n->abs_y;
        bool hovered = dx >= 0 && dx < n->w && dy >= 0 && dy < n->h && !any_drag();
        if (hovered && (n->flags & Document)) {
            menu_apply_style(n->style);
            hovered = dy < float(text_state.line_height);
            if (hovered && (n->options & OPT_MAXIMISED))
                hovered = dx < menu_title_and_buttons_width(n);
        }
        if (hovered && n->shown) {
            menu_state.pointer_over_menu = 1;
            if (!n->parent) topmost_root = i;
        }
        n->hover = hovered ? 1 : 0;
    }
    // Nothing has moved since the walks above, so each node's root is still known.
    MenuNode* top = topmost_root >= 0 ? node_table.nodes[topmost_root] : nullptr;
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if (n->walk.root != top) n->hover = 0;
    }
}

// Pop-ups close after their grace time and open while their item is hovered.
static void open_and_close_popups() {
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* p = node_table.nodes[i];
        if (!(p->flags & Popup)) continue;
        if (!(p->hover || p->hover_time > -POPUP_GRACE_SECONDS || menu_state.previous_buttons != 0))
            p->shown = 0;
        if (p->link && p->link->shown && p->link->hover) menu_raise(p, true);
    }
}

// A chain of pop-ups each opened from an item of the one before is kept open once
// per pass: a walk stops at an owner an earlier walk has been through, when it and
// every owner above it are roots, whose shown flags nothing in this step clears.
static void keep_owners_open(MenuNode* n) {
    std::vector<MenuNode*>& owners = popups.owners;
    owners.clear();
    int steps = menu_walk_limit();
    MenuNode* o = menu_owner_menu(n);
    for (; o && (o->flags & Popup) && o->walk.owner_pass != menu_walk_pass(); o = menu_owner_menu(o)) {
        if (steps-- <= 0) return;   // a cycle of owners: nothing is marked
        if (!o->shown) menu_walk_invalidate();   // the shown chains below it change
        o->shown = 1;
        o->hover_time = 0.0f;
        owners.push_back(o);
    }
    // Marked from the top down while every owner above is a root; those above
    // the end of this walk are (it ended at the chain's end or at a marked one).
    for (size_t k = owners.size(); k-- > 0;) {
        if (owners[k]->parent) break;
        owners[k]->walk.owner_pass = menu_walk_pass();
    }
}

// An active pop-up keeps the chain of pop-ups it came from open; a node is shown
// only while its whole parent chain is.
static void propagate_shown() {
    menu_walk_invalidate();
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if ((n->flags & Popup) && n->shown && (n->hover || n->hover_time > -POPUP_GRACE_SECONDS))
            keep_owners_open(n);
        n->shown = uint8_t(menu_chain_shown(n));
    }
}

// Shown and hover times; the tick counter is read again for every node, as the clock may move.
static void advance_timers() {
    double now = 0.001 * ticks_ms();
    if (menu_state.last_frame_seconds == 0.0) menu_state.last_frame_seconds = now;
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        double dt = 0.001 * ticks_ms() - menu_state.last_frame_seconds;
        n->shown_time = n->shown ? float(dmax(0.0, n->shown_time + dt))
                                 : float(dmin(0.0, n->shown_time - dt));
        n->hover_time = n->hover ? float(dmax(0.0, n->hover_time + dt))
                                 : float(dmin(0.0, n->hover_time - dt));
    }
    menu_state.last_frame_seconds = 0.001 * ticks_ms();
}

// A capture lasts while its button is held, and starts with a press on a node.
static void update_capture() {
    int buttons = input_state.mouse_buttons;
    if (!(buttons & MOUSE_LEFT)) menu_state.left_drag_node = nullptr;
    if (!(buttons & MOUSE_RIGHT)) menu_state.right_drag_node = nullptr;
    if (buttons == 0) menu_state.button_node = nullptr;
    if (MenuNode* l = menu_frame.left_candidate; l && !menu_state.left_drag_node) {
        menu_state.left_drag_node = l;
        menu_state.left_grab_x = int(float(input_state.mouse_x) - l->x);
        menu_state.left_grab_y = int(float(input_state.mouse_y) - l->y);
    }
    if (MenuNode* r = menu_frame.right_candidate; r && !menu_state.right_drag_node) {
        menu_state.right_drag_node = r;
        menu_state.right_grab_x = int(float(input_state.mouse_x) - r->x);
        menu_state.right_grab_y = int(float(input_state.mouse_y) - r->y);
    }
}

// One frame of the toolkit, in this order:
//   1. Save the text mode and font, draw in lightening mode, clear the frame's scratch.
//   2. Roots keep their place relative to a changed screen size.
//   3. The pointer is over the menus while a drag lasts, wherever it is.
//   4. Hit test: every node's screen corner and hover flag; only the frontmost
//      window under the pointer keeps its nodes hovered.
//   5. Pop-ups close after their grace time and open while their item is hovered.
//   6. Open pop-ups keep the pop-ups they came from open; a node is shown only
//      while its whole parent chain is.
//   7. Layout and drawing of the shown nodes, back to front; the edited node takes
//      its keys and text, and the frontmost hovered node under each pressed button
//      becomes that button's press candidate.
//   8. Shown and hover timers.
//   9. The editing focus moves as the editing keys asked.
//  10. Captures end with their buttons and start with the press candidates.
//  11. Left press; left drag, unless the press went to a document's minimise or
//      maximise button; right press, which starts editing; right drag.
//  12. Remember the buttons and the activated node, restore the text mode and font,
//      delete the nodes collected in this frame.
static void update_frame() {
    TextState saved_text = text_state;
    int saved_mode = blend_ops.text_mode;
    set_text_mode(TEXT_LIGHTEN);
    menu_frame = MenuFrame{};
    menu_frame.next_edit_node = menu_state.edit_node;

    rescale_roots();
    menu_state.pointer_over_menu = any_drag() ? 1 : 0;
    hit_test();
    open_and_close_popups();
    propagate_shown();

    // A maximised document lowers itself mid-walk; the walk simply goes on at the
    // next position of the reordered table.
    menu_walk_invalidate();
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if (n->shown) menu_layout_node(n);
    }

    advance_timers();
    menu_edit_focus();
    update_capture();
    if (menu_frame.left_candidate) menu_left_press(menu_frame.left_candidate);
    if (menu_state.left_drag_node && menu_state.left_drag_node != menu_state.button_node)
        menu_left_drag(menu_state.left_drag_node);
    if (menu_frame.right_candidate) menu_edit_start(menu_frame.right_candidate);
    if (menu_state.right_drag_node) menu_right_drag(menu_state.right_drag_node);

    menu_state.previous_buttons = input_state.mouse_buttons;
    menu_state.activated_node = menu_frame.left_candidate;
    set_text_mode(saved_mode);
    if (text_state.current_font != saved_text.current_font) {
        if (saved_text.current_font) font_select(saved_text.current_font);
        else text_state = saved_text;
    }
    menu_delete_collected();
    menu_frame = MenuFrame{};
}

// In menu units throughout.
void menu_update() {
    menu_canvas_begin();
    update_frame();
    menu_canvas_end();
}
