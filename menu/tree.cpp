// menu/tree.cpp: moving, scrolling, raising and lowering nodes, and the connector
// line between two nodes.
#include <algorithm>
#include <climits>
#include <unordered_map>
#include <vector>

#include "menu/menu_internal.h"
#include "raster/raster.h"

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
