// menu/file.cpp: the menu file: saving the tree with its styles and loading it back.
//
// Little-endian 32-bit ints and floats; texts end in a newline byte and hold at
// most 1022 bytes. The file: node count, style count, the node records (every
// node after its parent and its link target), the style records, and the screen
// size at saving time. A node record: flags, s, a, x y w h, saved x y w h, parent,
// link and style indexes, shown byte, options byte, then the payload: an owned
// Variable's value (1, 4 or 8 bytes) or an Icon's bitmap (width, height, pixels).
//
// The options byte is the low byte of options, except that a Variable carries its
// value type there instead (0x40 for 0x100, 0x80 for 0x200), bits no option of a
// Variable uses; so byte variables read exactly as without it. In memory the
// type is value_type, apart from the options a Document's title buttons change.
//
// The file is untrusted: the loader never trusts a count, index, length or real.
// Records are read while bytes remain, a parent or link must be an earlier record
// (which is how the saver writes them, and keeps the tree free of cycles), reals
// are made finite and kept within +-1e6.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>
#include <vector>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "util/util.h"

constexpr int   MAX_TEXT = 1022;          // the reader's 1024-byte line less newline and zero
constexpr float MAX_REAL = 1e6f;          // far beyond any screen, far within int range
// A menu of thousands of windows is a few hundred kilobytes; a larger file is
// not a menu, and is never read (a device such as /dev/zero is not read at all).
constexpr size_t MAX_FILE_SIZE = size_t(64) << 20;
constexpr int   VALUE_WIDTH[4] = {1, 4, 4, 8};
constexpr int   KIND_BITS = 0x3FF;
constexpr int   DATA_KINDS = Variable | Icon | Filesystem;

constexpr int   TYPE_BITS = 0x300;

static int value_width(int value_type) { return VALUE_WIDTH[(value_type & TYPE_BITS) >> 8]; }

// ---- Writing ----------------------------------------------------------------

static void put_u8(std::string& out, int v) { out += char(uint8_t(v)); }

static void put_i32(std::string& out, int32_t v) {
    uint32_t u = uint32_t(v);
    for (int i = 0; i < 4; i++) put_u8(out, int(u >> (8 * i)));
}

static void put_f32(std::string& out, float v) {
    uint32_t u;
    std::memcpy(&u, &v, 4);
    put_i32(out, int32_t(u));
}

// A text the reader could not take back as one line is cut to 1022 bytes and
// its newline bytes become spaces, so every following record still reads.
static void put_text(std::string& out, const char* s) {
    if (!s) s = "";
    size_t n = std::min(std::strlen(s), size_t(MAX_TEXT));
    for (size_t i = 0; i < n; i++) out += s[i] == '\n' ? ' ' : s[i];
    out += '\n';
}

static int stored_options(const MenuNode* node) {
    int o = node->options;
    if (!(node->flags & Variable)) return o & 0xFF;
    int t = node->value_type;
    return (o & 0x3F) | (t & 0x100 ? 0x40 : 0) | (t & 0x200 ? 0x80 : 0);
}

// Every node after its parent and its link target, by the swap walk whose order
// the file has always had. A damaged tree with a cycle would swap for ever: after
// n swaps at one place the walk moves on, and the loader drops the forward index.
static void order_for_saving(MenuNode** nodes, int n, std::unordered_map<const MenuNode*, int>& pos) {
    for (int i = 0; i < n; i++) pos[nodes[i]] = i;
    auto index = [&](const MenuNode* node) {
        auto it = node ? pos.find(node) : pos.end();
        return it == pos.end() ? -1 : it->second;
    };
    int swaps = 0;
    for (int i = 0; i < n;) {
        int target = index(nodes[i]->parent);
        if (target <= i) target = index(nodes[i]->link);
        if (target > i && swaps < n) {
            std::swap(nodes[i], nodes[target]);
            pos[nodes[i]] = i;
            pos[nodes[target]] = target;
            swaps++;
            continue;
        }
        i++;
        swaps = 0;
    }
}

static void put_node(std::string& out, const MenuNode* node,
                     const std::unordered_map<const MenuNode*, int>& pos, int style_index) {
    auto index = [&](const MenuNode* n) {
        auto it = n ? pos.find(n) : pos.end();
        return it == pos.end() ? -1 : it->second;
    };
    put_i32(out, node->flags);
    put_text(out, node->s);
    put_text(out, node->a);
    for (float v : {node->x, node->y, node->w, node->h,
                    node->saved_x, node->saved_y, node->saved_w, node->saved_h})
        put_f32(out, v);
    put_i32(out, index(node->parent));
    put_i32(out, index(node->link));
    put_i32(out, style_index);
    put_u8(out, node->shown);
    put_u8(out, stored_options(node));
    const uint8_t* data = static_cast<const uint8_t*>(node->data);
    int kind = menu_data_kind(node->flags);
    if (kind == Variable && !(node->options & OPT_EXTERNAL)) {
        int width = value_width(node->value_type);
        for (int i = 0; i < width; i++) put_u8(out, data ? data[i] : 0);
    } else if (kind == Icon) {
        int size = data ? 2 + data[0] * data[1] : 2;
        for (int i = 0; i < size; i++) put_u8(out, data ? data[i] : 0);
    }
}

static void put_style(std::string& out, const MenuStyle* st) {
    put_i32(out, st->look);
    put_f32(out, st->pad_x);
    put_f32(out, st->pad_y);
    for (int c : {st->back_colour, st->text_colour, st->dim_colour, st->accent_colour, st->bar_colour})
        put_i32(out, c);
    put_text(out, st->font_name);
    put_i32(out, st->text_mode);
}

// The screen's size and every position are in menu units, so a file keeps
// its meaning at any scale.
static void encode_tree(std::string& out) {
    int n = node_table.count;
    MenuNode** nodes = node_table.nodes;
    put_i32(out, n);
    // Styles in order of first use, before the nodes are reordered.
    std::vector<const MenuStyle*> styles;
    std::vector<int> style_of(n);
    auto style_index = [&](const MenuStyle* st) {
        for (size_t i = 0; i < styles.size(); i++)
            if (styles[i] == st) return int(i);
        styles.push_back(st);
        return int(styles.size() - 1);
    };
    std::unordered_map<const MenuNode*, int> style_slot;
    for (int i = 0; i < n; i++) {
        const MenuStyle* st = nodes[i]->style ? nodes[i]->style : menu_default_style();
        style_slot[nodes[i]] = style_index(st);
    }
    put_i32(out, int(styles.size()));
    std::unordered_map<const MenuNode*, int> pos;
    order_for_saving(nodes, n, pos);
    for (int i = 0; i < n; i++) put_node(out, nodes[i], pos, style_slot[nodes[i]]);
    for (const MenuStyle* st : styles) put_style(out, st);
    put_i32(out, screen.screen_w);
    put_i32(out, screen.screen_h);
}

// Written beside the old file and renamed over it, so a failed write leaves it
// whole; through a symlink to the file it names. A file without write permission
// is the user's way of keeping a menu: it is left as it is.
void menu_save(const char* path) {
    std::string out;
    menu_canvas_begin();
    if (node_table.exists) encode_tree(out);
    menu_canvas_end();
    char reason[300];
    if (!file_save(path, out.data(), out.size(), SAVE_SPARE_READ_ONLY, reason, sizeof reason))
        std::fprintf(stderr, "vremble: menus not saved to %s: %s\n", path, reason);
}

uint8_t* menu_save_bytes(size_t* size) {
    std::string out;
    menu_canvas_begin();
    if (node_table.exists) encode_tree(out);
    menu_canvas_end();
    uint8_t* bytes = static_cast<uint8_t*>(mem_alloc(out.size()));
    std::memcpy(bytes, out.data(), out.size());
    *size = out.size();
    return bytes;
}

// ---- Reading ----------------------------------------------------------------

// A field that runs past the end reads as zero and ends the file.
struct Reader {
    const uint8_t* bytes;
    size_t size, pos;
};

static bool has(const Reader& r, size_t n) { return r.size - r.pos >= n; }
static bool more(const Reader& r) { return r.pos < r.size; }

static uint32_t get_u32(Reader& r) {
    if (!has(r, 4)) {
        r.pos = r.size;
        return 0;
    }
    const uint8_t* p = r.bytes + r.pos;
    r.pos += 4;
    return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24);
}

static int32_t get_i32(Reader& r) { return int32_t(get_u32(r)); }

static uint8_t get_u8(Reader& r) { return more(r) ? r.bytes[r.pos++] : 0; }

// Finite and within +-MAX_REAL, so no later conversion to int can overflow.
static float sane(float v) {
    if (!std::isfinite(v)) return 0.0f;
    return std::clamp(v, -MAX_REAL, MAX_REAL);
}

static float get_real(Reader& r) {
    uint32_t u = get_u32(r);
    float v;
    std::memcpy(&v, &u, 4);
    return sane(v);
}

// One line: up to 1022 bytes are kept; the rest of a longer line is skipped so
// that the next field starts after its newline.
static void get_text(Reader& r, char** dst) {
    size_t left = r.size - r.pos;
    if (left == 0) {
        text_dup_into(dst, "");
        return;
    }
    const uint8_t* start = r.bytes + r.pos;
    const void* nl = std::memchr(start, '\n', left);
    size_t len = nl ? size_t(static_cast<const uint8_t*>(nl) - start) : left;
    char buf[MAX_TEXT + 1];
    size_t kept = std::min(len, size_t(MAX_TEXT));
    std::memcpy(buf, start, kept);
    buf[kept] = 0;
    r.pos += nl ? len + 1 : len;
    text_dup_into(dst, buf);
}

static void read_payload(Reader& r, MenuNode* node) {
    int kind = menu_data_kind(node->flags);
    if (kind == Variable) {
        if (node->options & OPT_EXTERNAL) return;
        int width = value_width(node->value_type);
        node->data = mem_calloc(1, size_t(width));
        if (has(r, size_t(width))) std::memcpy(node->data, r.bytes + r.pos, size_t(width));
        r.pos = std::min(r.size, r.pos + size_t(width));
    } else if (kind == Icon) {
        int w = get_u8(r), h = get_u8(r);
        size_t pixels = size_t(w) * size_t(h);
        if (!has(r, pixels)) {
            // A bitmap the file cannot hold ends the file; nothing is allocated for it.
            r.pos = r.size;
            return;
        }
        if (w == 0 && h == 0) return;
        uint8_t* bitmap = static_cast<uint8_t*>(mem_alloc(2 + pixels));
        bitmap[0] = uint8_t(w);
        bitmap[1] = uint8_t(h);
        std::memcpy(bitmap + 2, r.bytes + r.pos, pixels);
        r.pos += pixels;
        node->data = bitmap;
    } else if (kind == Filesystem) {
        // The path is not stored: a loaded browser lists the working directory.
        char* path = nullptr;
        text_dup_into(&path, ".");
        node->data = path;
    }
}

static MenuNode* read_node(Reader& r, const std::vector<MenuNode*>& earlier, int* style_index) {
    MenuNode* node = new MenuNode{};
    int i = int(earlier.size());
    // Only the kind bits; one payload kind, so no payload is read as another.
    int flags = get_i32(r) & KIND_BITS;
    node->flags = flags & ~(DATA_KINDS & ~menu_data_kind(flags));
    get_text(r, &node->s);
    get_text(r, &node->a);
    float limit_w = float(screen.screen_w - 10), limit_h = float(screen.screen_h - 10);
    node->x = std::min(get_real(r), limit_w);
    node->y = std::min(get_real(r), limit_h);
    node->w = get_real(r);
    node->h = get_real(r);
    node->saved_x = std::min(get_real(r), limit_w);
    node->saved_y = std::min(get_real(r), limit_h);
    node->saved_w = get_real(r);
    node->saved_h = get_real(r);
    int p = get_i32(r), l = get_i32(r);
    if (p >= 0 && p < i) {
        MenuNode* parent = earlier[p];
        node->parent = parent;
        node->next_sibling = parent->first_child;
        if (parent->first_child) parent->first_child->prev_sibling = node;
        parent->first_child = node;
    }
    if (l >= 0 && l < i) {
        node->link = earlier[l];
        node->link->linked_by = node;
    }
    *style_index = get_i32(r);
    node->shown = get_u8(r) ? 1 : 0;
    int o = get_u8(r);
    if (node->flags & Variable) {
        node->options = uint16_t(o & 0x3F);
        node->value_type = uint16_t((o & 0x40 ? 0x100 : 0) | (o & 0x80 ? 0x200 : 0));
    } else {
        node->options = uint16_t(o);
    }
    read_payload(r, node);
    return node;
}

static MenuStyle* read_style(Reader& r) {
    MenuStyle* st = new MenuStyle{};
    menu_adopt_style(st);
    int look = get_i32(r);
    // Looks 0..9 draw a frame; anything else is kept to the two meanings it has.
    st->look = look < 0 ? -1 : look > 9 ? 0 : look;
    st->pad_x = get_real(r);
    st->pad_y = get_real(r);
    int back = get_i32(r);
    st->back_colour = back < 0 ? -1 : back & 0xFFFFFF;
    for (int* c : {&st->text_colour, &st->dim_colour, &st->accent_colour, &st->bar_colour})
        *c = get_i32(r) & 0xFFFFFF;
    get_text(r, &st->font_name);
    st->font = nullptr;
    st->text_mode = get_i32(r);
    st->after_draw = nullptr;
    return st;
}

int menu_load(const char* path) {
    uint8_t* bytes = nullptr;
    size_t size = 0;
    FileStatus status = file_read_regular(path, MAX_FILE_SIZE, &bytes, &size);
    if (status != FILE_OK) {
        // A missing file is the usual first start; anything else is worth a word.
        if (status != FILE_MISSING)
            std::fprintf(stderr, "vremble: %s is %s; the default menus are used\n", path,
                         file_status_text(status));
        return 0;
    }
    int count = menu_load_bytes(bytes, size);
    std::free(bytes);
    return count;
}

static int load_tree(const uint8_t* data, size_t size);

int menu_load_bytes(const uint8_t* data, size_t size) {
    menu_canvas_begin();
    int count = load_tree(data, size);
    menu_canvas_end();
    return count;
}

static int load_tree(const uint8_t* data, size_t size) {
    menu_release_tree();
    Reader r{data, size, 0};
    int n = get_i32(r), s = get_i32(r);

    // Records are made as the bytes hold them, never from the counts alone.
    std::vector<MenuNode*> nodes;
    std::vector<int> style_index;
    while (int(nodes.size()) < n && more(r)) {
        int index = 0;
        nodes.push_back(read_node(r, nodes, &index));
        style_index.push_back(index);
    }
    std::vector<MenuStyle*> styles;
    while (int(styles.size()) < s && more(r)) styles.push_back(read_style(r));

    if (has(r, 8)) {
        int w0 = get_i32(r), h0 = get_i32(r);
        if (w0 > 0 && h0 > 0) {
            // Roots keep their place relative to the screen they were saved on,
            // and a small saved screen must not push them off this one.
            float limit_w = float(screen.screen_w - 10), limit_h = float(screen.screen_h - 10);
            for (MenuNode* node : nodes) {
                if (node->parent) continue;
                node->x = std::min(sane(float(double(screen.screen_w) * node->x / w0)), limit_w);
                node->y = std::min(sane(float(double(screen.screen_h) * node->y / h0)), limit_h);
            }
        }
    }
    for (size_t i = 0; i < nodes.size(); i++) {
        int k = style_index[i];
        nodes[i]->style = k >= 0 && k < int(styles.size()) ? styles[k] : menu_default_style();
    }

    int count = int(nodes.size());
    node_table.nodes = nullptr;
    if (count > 0) {
        node_table.nodes = static_cast<MenuNode**>(mem_alloc(sizeof(MenuNode*) * count));
        std::copy(nodes.begin(), nodes.end(), node_table.nodes);
    }
    node_table.count = count;
    node_table.exists = true;
    return count;
}
