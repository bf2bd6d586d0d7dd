// menu/edit.cpp: in-place editing of a node's text: the right press that starts
// it, the blinking caret, the repeating caret keys, typed text and the focus change.
#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

// The longest text editing produces, so that it still fits one line of the menu
// file's 1024-byte line buffer with its newline and terminator.
static constexpr int MAX_EDIT_LENGTH = 1022;
// Left, Right, Up and Down act again after this many milliseconds while held.
static constexpr uint32_t KEY_REPEAT_MS = 100;
static constexpr int EDITABLE = Option | Menu | Container | Keycut;

static bool key_down(int vk) { return (input_state.keys[vk] & KEY_DOWN) != 0; }

static int text_length(const MenuNode* n) { return int(std::strlen(n->s)); }

// Replaces s by a new string of exactly its new length: the first `keep`
// characters, then `insert` (0: none), then the rest from `resume` on.
static void splice(MenuNode* n, int keep, int insert, int resume) {
    int len = text_length(n);
    int tail = len - resume;
    char* s = static_cast<char*>(mem_alloc(size_t(keep + (insert ? 1 : 0) + tail + 1)));
    std::memcpy(s, n->s, size_t(keep));
    int at = keep;
    if (insert) s[at++] = char(insert);
    std::memcpy(s + at, n->s + resume, size_t(tail));
    s[at + tail] = 0;
    std::free(n->s);
    n->s = s;
}

// Lines first, then columns: a pixel of x weighs as little as 0.0001 of a line.
static double order_key(const MenuNode* n) { return 0.0001 * n->x + n->y; }

// The shown sibling just before (dir < 0) or just after (dir > 0) n in reading order.
static MenuNode* neighbour(MenuNode* n, int dir) {
    if (!n->parent) return nullptr;
    double own = order_key(n);
    double best = dir < 0 ? -1e9 : 1e9;
    MenuNode* found = nullptr;
    menu_for_each_child(n->parent, [&](MenuNode* k) {
        if (k == n || !k->shown) return;
        double key = order_key(k);
        bool better = dir < 0 ? (key < own && key > best) : (key > own && key < best);
        if (better) {
            best = key;
            found = k;
        }
    });
    return found;
}

void menu_edit_start(MenuNode* node) {
    if (!(node->flags & EDITABLE)) return;
    int inset = (node->flags & Container) ? int(node->style->pad_x) : 1;
    int offset = int(float(input_state.mouse_x) - node->abs_x - float(inset));
    menu_apply_style(node->style);
    menu_state.edit_node = node;
    menu_state.caret = text_caret_at(node->s, offset);
}

static void draw_caret(MenuNode* n) {
    float cx = n->abs_x + 1 + float(text_width_n(n->s, menu_state.caret));
    float cy = n->abs_y + 1;
    if (n->flags & Container) {
        cx += n->style->pad_x - 1;
        cy += n->style->pad_y - 1;
    }
    uint32_t phase = (ticks_ms() / 100) & 1;
    draw_line(cx, cy, cx, cy + float(text_state.line_height) - 1, 0x7F7F7F + phase * 0x808080);
}

static void repeat_keys(MenuNode* n) {
    uint32_t now = ticks_ms();
    if (double(now) < menu_state.last_key_time + KEY_REPEAT_MS) return;
    int len = text_length(n);
    if (key_down(VK_LEFT) && menu_state.caret > 0) {
        menu_state.caret--;
        menu_state.last_key_time = now;
    }
    if (key_down(VK_RIGHT) && menu_state.caret < len) {
        menu_state.caret++;
        menu_state.last_key_time = now;
    }
    if (key_down(VK_UP)) {
        if (MenuNode* k = neighbour(n, -1)) menu_frame.next_edit_node = k;
        menu_state.last_key_time = now;
    }
    if (key_down(VK_DOWN)) {
        if (MenuNode* k = neighbour(n, +1)) menu_frame.next_edit_node = k;
        menu_state.last_key_time = now;
    }
}

// Text typed while a node is edited goes to that node only.
static void take_typed_text(MenuNode* n) {
    char typed[TYPED_TEXT_SIZE];
    typed_text_take(typed, sizeof typed);
    for (const char* p = typed; *p; p++) {
        int c = (unsigned char)*p;
        if (c == 13) {
            if (n->s[0]) menu_frame.next_edit_node = nullptr;
        } else if (c == 8) {
            if (menu_state.caret > 0) {
                splice(n, menu_state.caret - 1, 0, menu_state.caret);
                menu_state.caret--;
            }
        } else if (text_length(n) < MAX_EDIT_LENGTH) {
            splice(n, menu_state.caret, c, menu_state.caret);
            menu_state.caret++;
        }
    }
}

void menu_edit_frame(MenuNode* n) {
    // The application may have shortened the text under the caret.
    menu_state.caret = imax(0, imin(menu_state.caret, text_length(n)));
    draw_caret(n);
    repeat_keys(n);
    take_typed_text(n);
    bool delete_pressed = key_down(VK_DELETE) && !(input_state.keys_prev[VK_DELETE] & KEY_DOWN);
    if (delete_pressed && menu_state.caret < text_length(n))
        splice(n, menu_state.caret, 0, menu_state.caret + 1);
}

void menu_edit_focus() {
    MenuNode* next = menu_frame.next_edit_node;
    MenuNode* old = menu_state.edit_node;
    if (next && next != old) {
        int new_length = text_length(next);
        if (old && menu_state.caret < text_length(old))
            menu_state.caret = imin(menu_state.caret, new_length);
        else
            menu_state.caret = new_length;
    }
    menu_state.edit_node = next;
    if (next && (!next->shown || (input_state.mouse_buttons & MOUSE_LEFT)))
        menu_state.edit_node = nullptr;
}
