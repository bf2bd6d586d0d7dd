// menu/query.cpp: the questions the application asks after menu_update: nodes by
// name, activated commands (by the pointer or by a key combination), shown state.
#include <cstring>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "util/util.h"

struct KeyName { const char* name; int code; };

// "Shift", "Ctrl" and "Alt" appear twice with the generic code, so either side's
// key holds them. Code 0 names a key-state entry that is never down.
static const KeyName KEY_NAMES[] = {
    {"A", VK_A}, {"B", VK_B}, {"C", VK_C}, {"D", VK_D}, {"E", VK_E}, {"F", VK_F},
    {"G", VK_G}, {"H", VK_H}, {"I", VK_I}, {"J", VK_J}, {"K", VK_K}, {"L", VK_L},
    {"M", VK_M}, {"N", VK_N}, {"O", VK_O}, {"P", VK_P}, {"Q", VK_Q}, {"R", VK_R},
    {"S", VK_S}, {"T", VK_T}, {"U", VK_U}, {"V", VK_V}, {"W", VK_W}, {"X", VK_X},
    {"Y", VK_Y}, {"Z", VK_Z},
    {"0", 0x30}, {"1", 0x31}, {"2", 0x32}, {"3", 0x33}, {"4", 0x34},
    {"5", 0x35}, {"6", 0x36}, {"7", 0x37}, {"8", 0x38}, {"9", 0x39},
    {"F1", 0x70}, {"F2", 0x71}, {"F3", 0x72}, {"F4", 0x73}, {"F5", 0x74}, {"F6", 0x75},
    {"F7", 0x76}, {"F8", 0x77}, {"F9", 0x78}, {"F10", 0x79}, {"F11", 0x7A}, {"F12", 0x7B},
    {"Shift", 0x10},     {"Left Shift", 0xA0}, {"Shift", 0x10},    {"Right Shift", 0xA1},
    {"Ctrl", 0x11},      {"Left Ctrl", 0xA2},  {"Ctrl", 0x11},     {"Right Ctrl", 0xA3},
    {"Alt", 0x12},       {"Left Alt", 0xA4},   {"Alt", 0x12},      {"Right Alt", 0xA5},
    {"Escape", 0x1B},    {"-", 0x6D},          {"_", 0x6C},        {"=", 0},
    {"+", 0},            {"Backspace", 0x08},  {"Tab", 0x09},      {"[", 0},
    {"{", 0},            {"]", 0},             {"}", 0},           {"Return", 0x0D},
    {";", 0},            {":", 0},             {"'", 0},           {"@", 0},
    {"\\", 0},           {"|", 0},             {",", 0},           {"<", 0},
    {".", 0},            {">", 0},             {"/", 0},           {"?", 0},
    {"Space", 0x20},     {"Caps Lock", 0x14},  {"Up", 0x26},       {"Down", 0x28},
    {"Left", 0x25},      {"Right", 0x27},      {"Insert", 0x2D},   {"Home", 0x24},
    {"Page Up", 0x21},   {"Delete", 0x2E},     {"End", 0x23},      {"Page Down", 0x22},
};
static_assert(sizeof(KEY_NAMES) / sizeof(KEY_NAMES[0]) == 96);

static bool part_names(const char* part, int len, const char* name) {
    for (int i = 0; i < len; i++, name++)
        if (*name == 0 || to_lower_ascii(part[i]) != to_lower_ascii(*name)) return false;
    return *name == 0;
}

// Every row with the part's name is asked, not just the first.
static bool part_held(const char* part, int len) {
    bool held = false;
    for (const KeyName& k : KEY_NAMES)
        if (part_names(part, len, k.name) && (input_state.keys[k.code] & KEY_DOWN)) held = true;
    return held;
}

// A letter of a combination is typed as that letter or as its Ctrl control
// character; neither may reach the typed text as well.
static void remove_typed_letter(int letter) { typed_text_remove(fold_typed_char, letter); }

int fold_typed_char(int c) {
    c &= 0xFF;
    if (c >= 'A' && c <= 'Z') return c + 32;
    if (c < 32) return c + 96;
    return c;
}

int keycut_fires(MenuNode* keycut) {
    const char* p = keycut->s;
    bool held = true;
    while (*p && held) {
        const char* end = p;
        while (*end && *end != '+' && *end != '-') end++;
        int len = int(end - p);
        bool part = part_held(p, len);
        if (len == 1) {
            int letter = to_lower_ascii(*p);
            if (letter >= 'a' && letter <= 'z') remove_typed_letter(letter);
        }
        held = held && part;
        p = *end ? end + 1 : end;
    }
    return held ? 1 : 0;
}

// Counts the queries during which the combination is held: only the first fires.
static int keycut_counts(MenuNode* keycut) {
    if (keycut_fires(keycut)) {
        keycut->keycut_count += 1.0f;
        return keycut->keycut_count <= 1.0f ? 1 : 0;
    }
    keycut->keycut_count = 0.0f;
    return -1;
}

// Action names compare without regard to the case of A..Z.
static bool name_equals(const char* a, const char* b) {
    for (;; a++, b++) {
        if (to_lower_ascii(*a) != to_lower_ascii(*b)) return false;
        if (*a == 0) return true;
    }
}

MenuNode* menu_find(const char* name) {
    for (int i = 0; i < node_table.count; i++)
        if (name_equals(node_table.nodes[i]->a, name)) return node_table.nodes[i];
    return nullptr;
}

int menu_was_activated(const char* name) {
    if (MenuNode* pressed = menu_state.activated_node)
        return name_equals(pressed->a, name) ? 1 : 0;
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* k = node_table.nodes[i];
        if (!(k->flags & Keycut) || !k->link || !name_equals(k->link->a, name)) continue;
        int fired = keycut_counts(k);
        if (fired >= 0) return fired;
    }
    return 0;
}

int menu_node_was_activated(MenuNode* node) {
    if (menu_state.activated_node) return menu_state.activated_node == node ? 1 : 0;
    MenuNode* k = node ? node->linked_by : nullptr;
    if (!k || !(k->flags & Keycut)) return 0;
    int fired = keycut_counts(k);
    return fired > 0 ? 1 : 0;
}

int menu_is_shown(const char* name) {
    MenuNode* n = menu_find(name);
    return n ? n->shown : 0;
}
