// menu/node.cpp: menu nodes, styles, the node table, the node constructors and
// the two-phase deletion of nodes.
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

NodeTable node_table;

// Every style the toolkit made (the default one and those read from a file);
// menu_reset and menu_load free them together with the styles nodes point to.
static struct {
    MenuStyle*              default_style = nullptr;
    std::vector<MenuStyle*> styles;
} model;

// Nodes collected during a frame, deleted together at its end.
static struct {
    std::vector<MenuNode*> nodes;
} pending;

int menu_data_kind(int flags) {
    if (flags & Variable) return Variable;
    if (flags & Icon) return Icon;
    if (flags & Filesystem) return Filesystem;
    return 0;
}

bool menu_owns_data(const MenuNode* node) {
    return !((node->flags & Variable) && (node->options & OPT_EXTERNAL));
}

void menu_free_node(MenuNode* node) {
    std::free(node->s);
    std::free(node->a);
    if (menu_owns_data(node)) std::free(node->data);
    delete node;
}

void menu_adopt_style(MenuStyle* style) { model.styles.push_back(style); }

MenuStyle* menu_default_style() {
    if (!model.default_style) {
        MenuStyle* style = new MenuStyle{};
        text_dup_into(&style->font_name, "orvane_normal");
        model.default_style = style;
        menu_adopt_style(style);
    }
    return model.default_style;
}

void menu_release_tree() {
    std::vector<MenuStyle*> styles = model.styles;
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* node = node_table.nodes[i];
        if (node->style) styles.push_back(node->style);
        menu_free_node(node);
    }
    std::free(node_table.nodes);
    node_table = NodeTable{};
    std::sort(styles.begin(), styles.end());
    styles.erase(std::unique(styles.begin(), styles.end()), styles.end());
    for (MenuStyle* style : styles) {
        std::free(style->font_name);
        delete style;
    }
    model.styles.clear();
    model.default_style = nullptr;
    pending.nodes.clear();
    MenuState kept = menu_state;
    menu_state = MenuState{};
    // Only the node pointers are stale; timing and input history stay.
    menu_state.pointer_over_menu = kept.pointer_over_menu;
    menu_state.previous_buttons = kept.previous_buttons;
    menu_state.last_frame_seconds = kept.last_frame_seconds;
    menu_state.last_key_time = kept.last_key_time;
    menu_state.previous_screen_w = kept.previous_screen_w;
    menu_state.previous_screen_h = kept.previous_screen_h;
}

void menu_reset() {
    while (menu_canvas.depth > 0) menu_canvas_end();
    menu_canvas = MenuCanvas{};
    menu_release_tree();
    menu_state = MenuState{};
}

void menu_apply_style(MenuStyle* style) {
    if (!style) style = menu_default_style();
    if (!style->font)
        style->font = font_select_by_name(style->font_name ? style->font_name : "");
    else
        font_select(style->font);
    set_text_mode(style->text_mode);
}

int menu_index_of(const MenuNode* node) {
    if (!node) return -1;
    for (int i = 0; i < node_table.count; i++)
        if (node_table.nodes[i] == node) return i;
    return -1;
}

MenuNode* menu_insert_node(const MenuNode* record) {
    // The table grows by one slot per insertion; its order is the drawing order.
    int count = node_table.exists ? node_table.count : 0;
    MenuNode** grown = static_cast<MenuNode**>(mem_alloc(sizeof(MenuNode*) * (count + 1)));
    for (int i = 0; i < count; i++) grown[i] = node_table.nodes[i];
    std::free(node_table.nodes);
    node_table.nodes = grown;
    node_table.count = count + 1;
    node_table.exists = true;

    MenuNode* node = new MenuNode(*record);
    node_table.nodes[count] = node;
    if (!node->s) text_dup_into(&node->s, "");
    if (!node->a) text_dup_into(&node->a, "");

    node->first_child = node->prev_sibling = node->next_sibling = nullptr;
    if (MenuNode* parent = node->parent) {
        MenuNode* older = parent->first_child;
        parent->first_child = node;
        node->next_sibling = older;
        if (older) older->prev_sibling = node;
    }
    if (node->link) node->link->linked_by = node;
    node->linked_by = nullptr;
    node->style = menu_default_style();
    node->shown_time = node->hover_time = node->keycut_count = 0.0f;
    node->walk = MenuWalk{};
    return node;
}

static MenuNode blank_record(int flags, const char* text, const char* name) {
    MenuNode r{};
    r.flags = flags;
    text_dup_into(&r.s, text ? text : "");
    text_dup_into(&r.a, name ? name : "");
    r.shown = 1;
    return r;
}

MenuNode* menu_new_root(const char* text) {
    MenuNode r = blank_record(Container, text, text);
    int n = node_table.count;
    r.x = float((n / 40) % 60 * 10);
    r.y = float(n % 40 * 10);
    return menu_insert_node(&r);
}

// True for the item-like nodes that share the given parent (roots when null).
static bool item_sibling(const MenuNode* node, const MenuNode* parent) {
    return (node->flags & ITEM_LIKE) && node->parent == parent;
}

MenuNode* menu_add_item(MenuNode* parent, const char* text) {
    menu_apply_style(menu_default_style());
    float line = float(text_state.line_height);
    // Below a window's title bar; a pop-up has none.
    float y = (parent && !(parent->flags & Popup)) ? 20.0f : 0.0f;
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* other = node_table.nodes[i];
        if (item_sibling(other, parent)) y = std::max(y, line + other->y + 2.0f);
    }
    MenuNode r = blank_record(Option, text, text);
    for (char* c = r.a; *c; c++) *c = char(to_lower_ascii(*c));
    r.y = y;
    r.parent = parent;
    return menu_insert_node(&r);
}

MenuNode* menu_add_popup(MenuNode* opener, const char* text) {
    if (opener) opener->flags = (opener->flags | Menu) & ~Option;
    MenuNode r = blank_record(Popup, text, "");
    r.shown = 0;
    r.link = opener;
    return menu_insert_node(&r);
}

MenuNode* menu_add_submenu(MenuNode* parent, const char* text) {
    MenuNode* item = menu_add_item(parent, text);
    text_assign(&item->a, "");
    // A sub-menu item keeps one and a half lines from the lowest sibling.
    float step = float((3 * text_state.line_height) / 2);
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* other = node_table.nodes[i];
        if (other != item && item_sibling(other, parent)) item->y = std::max(item->y, step + other->y);
    }
    return menu_add_popup(item, text);
}

MenuNode* menu_set_text(MenuNode* node, const char* text) {
    if (node) text_assign(&node->s, text ? text : "");
    return node;
}

MenuNode* menu_set_name(MenuNode* node, const char* name) {
    if (node) text_assign(&node->a, name ? name : "");
    return node;
}

// ---- Deletion ---------------------------------------------------------------

static int index_in(const std::vector<MenuNode*>& nodes, const MenuNode* node) {
    for (size_t i = 0; i < nodes.size(); i++)
        if (nodes[i] == node) return int(i);
    return -1;
}

// Post-order without recursion, so a deep tree cannot exhaust the stack:
// children first, then the node hanging on it by link, then the node itself.
void menu_collect_subtree(MenuNode* node) {
    if (!node || index_in(pending.nodes, node) >= 0) return;
    struct Step { MenuNode* node; MenuNode* child; bool linked_done; };
    std::vector<Step> stack;
    auto seen = [&](const MenuNode* n) {
        if (index_in(pending.nodes, n) >= 0) return true;
        for (const Step& s : stack)
            if (s.node == n) return true;
        return false;
    };
    stack.push_back({node, node->first_child, false});
    while (!stack.empty()) {
        Step& top = stack.back();
        MenuNode* next = nullptr;
        if (top.child) {
            next = top.child;
            top.child = next->next_sibling;
        } else if (!top.linked_done) {
            top.linked_done = true;
            next = top.node->linked_by;
        } else {
            pending.nodes.push_back(top.node);
            stack.pop_back();
            continue;
        }
        if (next && !seen(next)) stack.push_back({next, next->first_child, false});
    }
}

static void forget_node(const MenuNode* node) {
    MenuState& st = menu_state;
    for (MenuNode** p : {&st.activated_node, &st.left_drag_node, &st.right_drag_node,
                         &st.button_node, &st.focused_document, &st.edit_node})
        if (*p == node) *p = nullptr;
}

static void delete_one(MenuNode* node) {
    forget_node(node);
    if (node->parent && node->parent->first_child == node)
        node->parent->first_child = node->next_sibling;
    if (node->prev_sibling) node->prev_sibling->next_sibling = node->next_sibling;
    if (node->next_sibling) node->next_sibling->prev_sibling = node->prev_sibling;
    // Whatever still points here would dangle: children become roots, links
    // and back-links are dropped. Usually nothing is left, because the list
    // holds every child and linked_by node before the node itself.
    int slot = -1;
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* other = node_table.nodes[i];
        if (other == node) {
            slot = i;
            continue;
        }
        if (other->parent == node) {
            other->parent = nullptr;
            other->prev_sibling = other->next_sibling = nullptr;
        }
        if (other->link == node) other->link = nullptr;
        if (other->linked_by == node) other->linked_by = nullptr;
    }
    if (slot >= 0) {
        node_table.nodes[slot] = node_table.nodes[node_table.count - 1];
        node_table.count--;
    }
    menu_free_node(node);
}

void menu_delete_collected() {
    // A node collected twice would be freed twice; the collector prevents
    // that, and the check here keeps it so whatever filled the list.
    std::vector<MenuNode*> done;
    for (MenuNode* node : pending.nodes) {
        if (index_in(done, node) >= 0) continue;
        done.push_back(node);
        delete_one(node);
    }
    pending.nodes.clear();
    if (!node_table.exists) return;
    MenuNode** shrunk = nullptr;
    if (node_table.count > 0) {
        shrunk = static_cast<MenuNode**>(mem_alloc(sizeof(MenuNode*) * node_table.count));
        for (int i = 0; i < node_table.count; i++) shrunk[i] = node_table.nodes[i];
    }
    std::free(node_table.nodes);
    node_table.nodes = shrunk;
}
