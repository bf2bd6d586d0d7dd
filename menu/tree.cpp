// menu/tree.cpp: where nodes stand: the walks up the parent chains (screen corner,
// root, shown chain), moving, scrolling, raising and lowering, and the connector
// line between two nodes.
#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "menu/menu_internal.h"
#include "raster/raster.h"

// ---- Walks up the parent chains ---------------------------------------------

// The current pass of the walks up the parent chains, and the chain being worked
// out (kept, so its storage is reused from frame to frame).
static struct {
    uint32_t               pass = 0;
    std::vector<MenuNode*> chain;
} walks;

void menu_walk_invalidate() {
    if (++walks.pass == 0) {
        // After 2^32 passes the numbers come round: no old result may pass for new.
        for (int i = 0; i < node_table.count; i++) node_table.nodes[i]->walk = MenuWalk{};
        walks.pass = 1;
    }
}

// Brings the node's walk up to date: up the chain to the first ancestor worked
// out in this pass (or the root), then down again, each node from its parent.
// False for a chain that does not end (a damaged tree with a cycle).
static bool walk_up(MenuNode* node) {
    std::vector<MenuNode*>& chain = walks.chain;
    chain.clear();
    int steps = menu_walk_limit();
    for (MenuNode* a = node; a && a->walk.pass != walks.pass; a = a->parent) {
        if (steps-- <= 0) return false;
        chain.push_back(a);
    }
    for (size_t k = chain.size(); k-- > 0;) {
        MenuNode* n = chain[k];
        MenuNode* p = n->parent;
        if (p) {
            n->abs_x = p->abs_x + p->style->pad_x + n->x;
            n->abs_y = p->abs_y + p->style->pad_y + n->y;
            n->walk.root = p->walk.root;
            n->walk.chain_shown = n->shown && p->walk.chain_shown;
        } else {
            n->abs_x = n->x;
            n->abs_y = n->y;
            n->walk.root = n;
            n->walk.chain_shown = n->shown ? 1 : 0;
        }
        n->walk.pass = walks.pass;
    }
    return true;
}

// A cycle: as many steps as there are nodes, and nothing kept.
static void walk_cycle(MenuNode* node) {
    float ax = 0.0f, ay = 0.0f;
    uint8_t shown = 1;
    MenuNode* root = node;
    int steps = menu_walk_limit();
    for (MenuNode* a = node; a && steps-- > 0; a = a->parent) {
        ax += a->x;
        ay += a->y;
        if (a->parent) {
            ax += a->parent->style->pad_x;
            ay += a->parent->style->pad_y;
        }
        if (!a->shown) shown = 0;
        root = a;
    }
    node->abs_x = ax;
    node->abs_y = ay;
    node->walk.root = root;
    node->walk.chain_shown = shown;
}

static void walk_node(MenuNode* node) {
    if (!walk_up(node)) walk_cycle(node);
}

void menu_compute_abs(MenuNode* node) { walk_node(node); }

uint32_t menu_walk_pass() { return walks.pass; }

int menu_chain_shown(MenuNode* node) {
    walk_node(node);
    return node->walk.chain_shown;
}

// ---- Moving and ordering ----------------------------------------------------

void menu_move_node(MenuNode* node, float nx, float ny) {
    if (!node) return;
    // Whatever the walks of this pass found below the node no longer holds.
    if (nx != node->x || ny != node->y) menu_walk_invalidate();
    // The parent's origin is whatever the node's last absolute position implies.
    node->abs_x = nx + (node->abs_x - node->x);
    node->abs_y = ny + (node->abs_y - node->y);
    node->x = nx;
    node->y = ny;
}

void menu_scroll_desk(float dx, float dy) {
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* node = node_table.nodes[i];
        if (!node->parent && !(node->options & OPT_PINNED))
            menu_move_node(node, node->x - dx, node->y - dy);
    }
}

// Levels: 1 for the node, 1 + the longest chain of parent and keycut-to-target
// steps to it for what belongs to it, 0 for the rest. The table is then sorted
// by level, stably.
static void reorder_by_level(MenuNode* target, bool mark, bool lower) {
    int n = node_table.count;
    if (!target || n == 0 || menu_index_of(target) < 0) return;
    std::vector<MenuNode*> nodes(node_table.nodes, node_table.nodes + n);
    std::unordered_map<const MenuNode*, int> slot;
    for (int i = 0; i < n; i++) slot[nodes[i]] = i;
    auto slot_of = [&](const MenuNode* node) {
        auto it = node ? slot.find(node) : slot.end();
        return it == slot.end() ? -1 : it->second;
    };
    // Each level once, from the levels of the node's parent and keycut target,
    // worked out first (depth first, without recursion). A node met again while
    // its own level is pending closes a cycle, which only a damaged tree holds;
    // that step counts as level 0.
    constexpr int PENDING = -2, UNKNOWN = -1;
    std::vector<int> level(n, UNKNOWN);
    level[slot_of(target)] = 1;
    std::vector<int> stack;
    for (int start = 0; start < n; start++) {
        if (level[start] != UNKNOWN) continue;
        stack.push_back(start);
        level[start] = PENDING;
        while (!stack.empty()) {
            int i = stack.back();
            const MenuNode* node = nodes[i];
            int up[2] = {slot_of(node->parent),
                         (node->flags & Keycut) ? slot_of(node->link) : -1};
            bool waiting = false;
            for (int u : up)
                if (u >= 0 && level[u] == UNKNOWN) {
                    level[u] = PENDING;
                    stack.push_back(u);
                    waiting = true;
                }
            if (waiting) continue;
            int b = 0;
            for (int u : up)
                if (u >= 0 && level[u] > 0) b = std::max(b, level[u]);
            level[i] = b > 0 ? b + 1 : 0;
            stack.pop_back();
        }
    }
    if (lower)
        for (int& l : level)
            if (l == 0) l = INT_MAX;
    if (mark) {
        int outside = lower ? INT_MAX : 0;
        for (int i = 0; i < n; i++)
            if (level[i] != outside) nodes[i]->shown = 1;
        menu_walk_invalidate();   // shown chains change
    }
    std::vector<int> order(n);
    for (int i = 0; i < n; i++) order[i] = i;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return level[a] < level[b]; });
    for (int i = 0; i < n; i++) node_table.nodes[i] = nodes[order[i]];
}

void menu_raise(MenuNode* node, bool mark) { reorder_by_level(node, mark, false); }
void menu_lower(MenuNode* node, bool mark) { reorder_by_level(node, mark, true); }

MenuNode* menu_owner_menu(const MenuNode* node) {
    return node && node->link ? node->link->parent : nullptr;
}

// Real to int toward zero, with far-off values held where the conversion is defined.
static int to_int(float v) {
    if (!(v > -1e9f)) return -1000000000;
    if (!(v < 1e9f)) return 1000000000;
    return int(v);
}

void menu_draw_link(const MenuNode* a, const MenuNode* b, uint32_t colour) {
    if (!a || !b) return;
    float ax = a->abs_x, ay = a->abs_y, aw = a->w, ah = a->h;
    float bx = b->abs_x, by = b->abs_y, bw = b->w, bh = b->h;
    if (bx + bw > ax - 1 && ax + aw > bx - 1) {
        float mx = float(to_int((2 * ax + aw + 2 * bx + bw) / 4));
        if (ay + ah <= by - 1)
            draw_line(mx, by - 1, mx, ay + ah, colour);
        else if (by + bh <= ay - 1)
            draw_line(mx, ay - 1, mx, by + bh, colour);
        return;
    }
    float ya = float(to_int(ah / 2 + ay)), yb = float(to_int(bh / 2 + by));
    if (ax + aw <= bx - 1) {
        float mx = float(to_int((ax + aw + bx) / 2));
        draw_line(ax + aw, ya, mx, ya, colour);
        draw_line(mx, ya, mx, yb, colour);
        draw_line(mx, yb, bx - 1, yb, colour);
    } else {
        float mx = float(to_int((bx + bw + ax) / 2));
        draw_line(ax - 1, ya, mx, ya, colour);
        draw_line(mx, ya, mx, yb, colour);
        draw_line(mx, yb, bx + bw, yb, colour);
    }
}
