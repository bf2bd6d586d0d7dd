// tools/gallery.cpp: vremble-gallery, one picture showing every frame look and
// the node kinds over a real fractal, to judge the looks at a glance.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "raster/raster.h"
#include "text/text.h"
#include "image/png.h"
#include "util/util.h"

// Draws a fixed menu scene over a fractal on a headless screen and saves the frame as a PNG. main
// reads the options, starts the screen, loads the font and plots the picture; look_cell and
// bottom_row then fill node_table, layout sizes and places the nodes, and draw_scene draws them in
// table order. The font must be current before the scene is built, because row spacing comes from
// text_state.line_height. Layout and drawing run twice, with restore_picture wiping the first
// attempt, since the first drawing fills in offsets that sizes depend on. Builders and main leave
// pointer positions in gallery, which draw_scene plays back node by node.
static const char USAGE[] =
    "Usage: vremble-gallery OUTPUT.png [--font PATH] [--bpp 3|4] [--ticks MS]\n"
    "Draws one window in each frame look 0 to 9, with items, a hovered item, a\n"
    "sub-menu, key shortcuts and values, a closable directory window, an icon and\n"
    "documents in each state, over a fractal picture, and writes it as a PNG.\n"
    "\n"
    "  --font PATH   the font file (default font.dat in the working directory)\n"
    "  --bpp 3|4     bytes per pixel of the frame buffers (default 3)\n"
    "  --ticks MS    the clock look 7's edge follows (default 1000)\n"
    "\n"
    "Exit status: 0 done, 1 the picture could not be written, 2 a bad argument.\n";

// Five cells of 240 fill the 1200 width. Two rows of 285 end at 570, the bottom row starts at 590,
// and its lower documents reach 590 + 120 + 90 = 800, inside the 860 height.
static const int CANVAS_W = 1200, CANVAS_H = 860;
static const int CELL_W = 240, CELL_H = 285;

// Where the pointer is while each node is drawn: the gallery shows title-strip
// lights, close boxes and title-bar buttons of different windows at once.
struct Pointer { MenuNode* node; int x, y; };

// Static because the variable nodes keep pointers to these values until the last drawing.
static struct {
    std::vector<Pointer> pointers;
    int    int_value = 2000;
    float  float_value = 2.5f;
    double double_value = 0.006;
} gallery;

// A null value means there is nothing to quote, as with an unknown option. It does not return, so
// main can use a checked argument straight after the call.
[[noreturn]] static void bad_argument(const char* option, const char* value, const char* why) {
    if (value)
        std::fprintf(stderr, "vremble-gallery: bad %s '%s': %s (see --help)\n", option, value, why);
    else
        std::fprintf(stderr, "vremble-gallery: %s: %s (see --help)\n", option, why);
    std::exit(2);
}

// The font name must equal the one main passes to font_load, since an unknown name gets a blank
// font. Nodes of one cell share the returned style, so a change to it shows in the whole cell.
static MenuStyle* new_style(int look) {
    MenuStyle* st = new MenuStyle{};
    text_dup_into(&st->font_name, "orvane_normal");
    st->look = look;
    return st;
}

// For a node with a parent, x and y count from inside the parent's padding; without one they are
// canvas pixels. The local node is just a template: style and shown_time go on the node that
// menu_insert_node returns. Later changes must also use that pointer.
static MenuNode* add(int flags, const char* text, MenuNode* parent, float x, float y,
                     MenuStyle* st) {
    MenuNode r{};
    r.flags = flags;
    text_dup_into(&r.s, text);
    text_dup_into(&r.a, "");
    r.x = x;
    r.y = y;
    r.parent = parent;
    r.shown = 1;
    MenuNode* n = menu_insert_node(&r);
    n->style = st;
    n->shown_time = 5.0f;
    return n;
}

// Copies the target's row, parent and style, so the target must be finished first. The x is
// measured in the target's window, not from the target.
static MenuNode* keycut(const char* keys, MenuNode* target, float x) {
    MenuNode r{};
    r.flags = Keycut;
    text_dup_into(&r.s, keys);
    text_dup_into(&r.a, "");
    r.x = x;
    r.y = target->y;
    r.parent = target->parent;
    r.link = target;
    r.shown = 1;
    MenuNode* n = menu_insert_node(&r);
    n->style = target->style;
    n->shown_time = 5.0f;
    return n;
}

// The node points at the caller's value, which must outlive the drawing, and type must describe
// what value points to. The text stays empty, so layout gives the node a fixed width.
static MenuNode* variable(MenuNode* parent, float x, float y, void* value, int type) {
    MenuNode* v = add(Variable, "", parent, x, y, parent->style);
    v->data = value;
    v->options = OPT_EXTERNAL;
    v->value_type = uint16_t(type);
    return v;
}

// ---- The scene ----------------------------------------------------------------

// One window per look: items, a hovered item with its lit shortcut, a sub-menu
// with its pop-up open, an item still glowing, values; and an idle Frame below.
static void look_cell(int look, int cx, int cy) {
    MenuStyle* st = new_style(look);
    char title[32];
    std::snprintf(title, sizeof title, "Look %d", look);
    MenuNode* win = add(Container, title, nullptr, float(cx), float(cy), st);
    win->hover = 1;
    win->hover_time = 0.06f;   // look 6's title light part-way along
    // The window has no parent, so its cell position is already a screen position; one pixel down
    // lands in the title strip.
    gallery.pointers.push_back({win, cx + 40, cy + 1});

    // The same height that layout gives an item, so rows touch without overlapping. With a line
    // height of 14 the step is 16 and the rows start at 20, 36, 52 and so on.
    float line = float(text_state.line_height + 2);
    float y = 20;
    MenuNode* zoom = add(Option, "Zoom in", win, 0, y, st);
    keycut("Ctrl+Z", zoom, 110);
    MenuNode* hovered = add(Option, "Hovered item", win, 0, y += line, st);
    hovered->hover = 1;
    keycut("Ctrl+H", hovered, 110);
    MenuNode* sub = add(Option, "Colours", win, 0, y += line, st);
    MenuNode* glow = add(Option, "Just opened", win, 0, y += line, st);
    // The start of the glow depends on the item's position, so that part is added back. With
    // 16-pixel rows this item is at y 68, giving (3 + 68 / 5) / 50 = 0.332; the 5.0 of the other
    // items is far beyond it.
    glow->shown_time = (3.0f + (glow->x + glow->y) / 5.0f) / 50.0f;   // three units into its glow
    add(Option, "maxit", win, 0, y += line, st);
    variable(win, 60, y, &gallery.int_value, VALUE_INT);
    add(Option, "width", win, 0, y += line, st);
    variable(win, 60, y, &gallery.double_value, VALUE_DOUBLE);
    add(Option, "Quit", win, 0, y += line, st);
    // The open pop-up comes last, so it is drawn in front like a raised one.
    MenuNode* popup = menu_add_popup(sub, "Colours");
    // The pop-up does not come from add, so the fields add would fill are set by hand. Its style
    // must be there before layout, which reads the padding through it.
    popup->style = st;
    popup->shown = 1;
    popup->shown_time = 5.0f;
    add(Option, "Fire", popup, 0, 0, st);
    add(Option, "Ice", popup, 0, line, st);
    add(Option, "Moss", popup, 0, 2 * line, st);

    char frame_title[32];
    std::snprintf(frame_title, sizeof frame_title, "Frame, look %d", look);
    MenuNode* frame = add(Frame, frame_title, nullptr, float(cx), float(cy + 200), st);
    // layout has no rule for a Frame, so its size is fixed here: 210 wide leaves 30 pixels before
    // the next column, and 200 + 60 = 260 stays within the 285 cell.
    frame->w = CELL_W - 30;
    frame->h = 60;
}

// The layout is a width byte, a height byte, then one byte per pixel by rows, so size must not
// exceed 255. The caller takes over the buffer.
static uint8_t* make_icon(int size) {
    uint8_t* icon = static_cast<uint8_t*>(mem_alloc(2 + size * size));
    icon[0] = icon[1] = uint8_t(size);
    for (int y = 0; y < size; y++)
        for (int x = 0; x < size; x++) {
            // Doubled coordinates put the centre at zero without fractions. For size 28, x runs
            // from -27 to 27; a corner gives 729 + 729 = 1458, not below 784, and so falls outside
            // the disc.
            int dx = 2 * x - size + 1, dy = 2 * y - size + 1;
            bool in = dx * dx + dy * dy < size * size;   // a disc; the corners are clear
            // The remainder is at most 254, which keeps 255 for clear pixels. At x 20, y 10 it is
            // 390 % 255 = 135.
            icon[2 + y * size + x] = uint8_t(in ? (x * 16 + y * 7) % 255 : 255);
        }
    return icon;
}

// Takes canvas coordinates and a ready size, as layout does not size documents. With
// pointer_on_bar it also records a pointer 20 pixels in and 2 down, on the title bar.
static MenuNode* document(const char* title, float x, float y, float w, float h, int options,
                          bool pointer_on_bar) {
    MenuStyle* st = new_style(1);
    st->pad_x = st->pad_y = 3;
    MenuNode* d = add(Document, title, nullptr, x, y, st);
    d->w = w;
    d->h = h;
    d->options = uint16_t(options);
    if (pointer_on_bar) gallery.pointers.push_back({d, int(x) + 20, int(y) + 2});
    add(Option, "Inside the document", d, 4, float(text_state.line_height + 4), st);
    return d;
}

static void bottom_row(int y) {
    MenuStyle* st = new_style(1);
    MenuNode* files = add(Container | Filesystem, "Files", nullptr, 15, float(y), st);
    char* path = nullptr;
    text_dup_into(&path, "/home/user/fractals");
    files->data = path;
    // main looks for this option after layout to put the pointer on the close box, whose place
    // depends on the finished width.
    files->options = OPT_CLOSABLE;
    files->hover = 1;
    float line = float(text_state.line_height + 2);
    add(Menu, "..", files, 0, 20, st);
    add(Option, "seahorse.png", files, 0, 20 + line, st);
    add(Option, "julia-0.4.png", files, 0, 20 + 2 * line, st);
    add(Icon, "", files, 150, 20, st)->data = make_icon(28);

    // Set before any drawing, so the focused look shows on this document and the others appear
    // without focus.
    menu_state.focused_document = document("Focused document", 300, float(y), 200, 90, 0, false);
    document("Pinned", 520, float(y), 200, 90, OPT_PINNED, true);
    document("Unfocused document", 740, float(y), 200, 90, 0, false);
    document("Minimised", 300, float(y + 120), 200, 90, OPT_MINIMISED, true);
    document("Maximised", 520, float(y + 120), 200, 90, OPT_MAXIMISED, true);
    document("Pinned and minimised", 740, float(y + 120), 200, 90, OPT_PINNED | OPT_MINIMISED,
             false);
}

// ---- Layout (the sizing rules of the menu update, for this static scene) ----------

static bool framed(const MenuNode* n) { return n->flags & (Container | Popup); }

// Three passes that must keep their order: items from their text, windows from their items, then
// screen positions from both.
static void layout() {
    int count = node_table.count;
    for (int i = 0; i < count; i++) {
        MenuNode* n = node_table.nodes[i];
        // Text width and line height belong to the current font, so the node's style has to be
        // applied before measuring.
        menu_apply_style(n->style);
        float lh = float(text_state.line_height);
        // Empty text measures -1, so an empty Variable would be 1 pixel wide here; the next line
        // replaces that with 60.
        if (n->flags & (Option | Keycut | Variable)) n->w = float(text_width(n->s) + 2), n->h = lh + 2;
        if (n->flags & Variable) n->w = 60;
        if (n->flags & Menu)
            n->w = float(text_width(n->s) + 2 + (n->linked_by ? 4 : 0)), n->h = lh + 2;
        if ((n->flags & Icon) && n->data) {
            const uint8_t* d = static_cast<const uint8_t*>(n->data);
            n->w = d[0];
            n->h = d[1];
        }
    }
    // Children follow their parents in the table, so windows are sized back to front.
    for (int i = count - 1; i >= 0; i--) {
        MenuNode* n = node_table.nodes[i];
        if (!framed(n)) continue;
        menu_apply_style(n->style);
        float px = n->style->pad_x, py = n->style->pad_y;
        // A window is at least as wide as its title plus padding on both sides. A pop-up has no
        // title to fit and starts from the padding alone.
        n->w = (n->flags & Popup) ? 2 * px : text_width(n->s) + 2 * px;
        n->h = (n->flags & Popup) ? 2 * py : text_state.line_height + 2 * py;
        for (MenuNode* k = n->first_child; k; k = k->next_sibling) {
            // The right edge of each child plus both paddings: a shortcut at x 110, 40 wide, with
            // padding 3 needs 110 + 40 + 6 = 156.
            n->w = std::max(n->w, k->w + k->x + 2 * px);
            n->h = std::max(n->h, k->h + k->y + 2 * py);
        }
    }
    // Runs forwards because a child adds to its parent's finished position, and a pop-up reads the
    // position of the window it opens from.
    for (int i = 0; i < count; i++) {
        MenuNode* n = node_table.nodes[i];
        if ((n->flags & Popup) && n->link) {
            // Beside the window rather than the item, so that the window stays readable.
            const MenuNode* win = n->link->parent ? n->link->parent : n->link;
            n->x = win->abs_x + win->w + 2;
            // Taking off the padding lines the pop-up's first item up with the item that opens it:
            // for an item at 60 and padding 3 the pop-up starts at 57 and its first item at 60.
            n->y = n->link->abs_y - n->style->pad_y;
        }
        n->abs_x = n->x;
        n->abs_y = n->y;
        if (MenuNode* p = n->parent) {
            n->abs_x += p->abs_x + p->style->pad_x;
            n->abs_y += p->abs_y + p->style->pad_y;
        }
    }
}

// Goes row by row because the two buffers have their own pitches; the bytes past the visible width
// are left alone.
static void restore_picture() {
    for (int y = 0; y < screen.screen_h; y++)
        std::memcpy(screen.draw_bits + y * screen.draw_pitch, screen.saved_bits + y * screen.saved_pitch,
                    size_t(screen.screen_w) * screen.bytes_per_pixel);
}

static void draw_scene() {
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        // Cleared for each node, so a pointer meant for one window does not light up the next. If
        // a node has several entries, the last one counts.
        input_state.mouse_x = 0;
        input_state.mouse_y = 0;
        for (const Pointer& p : gallery.pointers)
            if (p.node == n) input_state.mouse_x = p.x, input_state.mouse_y = p.y;
        menu_draw_node(n);
    }
}

int main(int argc, char** argv) {
    const char* output = nullptr;
    const char* font_path = "font.dat";
    int bpp = 3;
    uint32_t ticks = 1000;
    for (int i = 1; i < argc; i++) {
        std::string a = argv[i];
        if (a == "-h" || a == "--help") {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (a == "--font" || a == "--bpp" || a == "--ticks") {
            if (i + 1 >= argc) bad_argument(argv[i], nullptr, "needs a value");
            const char* v = argv[++i];
            if (a == "--font") {
                font_path = v;
            } else if (a == "--bpp") {
                // strcmp gives zero on a match, so this is true when the value is neither of the
                // two.
                if (std::strcmp(v, "3") && std::strcmp(v, "4")) bad_argument("--bpp", v, "expected 3 or 4");
                bpp = v[0] - '0';
            } else {
                char* end = nullptr;
                unsigned long t = std::strtoul(v, &end, 10);
                // Refuses an empty value, trailing characters, and numbers over 32 bits:
                // 4294967295 passes, 4294967296 does not.
                if (!*v || *end || t > 0xFFFFFFFFul) bad_argument("--ticks", v, "expected milliseconds");
                ticks = uint32_t(t);
            }
        } else if (a.size() > 1 && a[0] == '-') {
            // A lone "-" does not come here, as the test asks for more than one character; it is
            // taken as the output path.
            bad_argument(argv[i], nullptr, "unknown option");
        } else if (output) {
            bad_argument(argv[i], nullptr, "only one output path");
        } else {
            output = argv[i];
        }
    }
    if (!output) bad_argument("OUTPUT.png", nullptr, "missing output path");
    // Opened just to test it: font_load accepts a missing file and gives a blank font, which would
    // yield a gallery without text.
    if (FILE* f = std::fopen(font_path, "rb")) std::fclose(f);
    else bad_argument("--font", font_path, "cannot be read");

    raster_attach();
    headless_start(CANVAS_W, CANVAS_H, bpp);
    headless_set_ticks(ticks);
    font_load(font_path, "orvane_normal");

    // A colourful stretch of the Mandelbrot set: blue, green and red bands.
    view_params.centre_x = -0.7453;
    view_params.centre_y = 0.1127;
    view_params.width = 0.012;
    view_params.maxit = 1500;
    plot_alloc(screen.screen_w, screen.screen_h);
    plot_state = PLOT_FULL;
    plot_picture();

    // Five looks to a row: look 7 is column 2, row 1, so it starts at 15 + 480 = 495 and 12 + 285
    // = 297.
    for (int look = 0; look <= 9; look++)
        look_cell(look, 15 + (look % 5) * CELL_W, 12 + (look / 5) * CELL_H);
    bottom_row(2 * CELL_H + 20);

    // A first pass fills in each look's offsets; the real pass then uses them.
    layout();
    draw_scene();
    restore_picture();
    layout();
    // Waits for the second layout, because the close box hangs on the window's right edge. The
    // entry joins the list just before the drawing that is kept.
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if (n->options & OPT_CLOSABLE)
            gallery.pointers.push_back({n, int(n->abs_x + n->w) - 4, int(n->abs_y) + 3});
    }
    draw_scene();

    std::string error;
    if (!png_write_bgr(output, screen.draw_bits, screen.screen_w, screen.screen_h, screen.draw_pitch,
                       screen.bytes_per_pixel, &error)) {
        std::fprintf(stderr, "vremble-gallery: %s\n", error.c_str());
        return 1;
    }
    std::printf("%dx%d gallery written to %s\n", screen.screen_w, screen.screen_h, output);
    return 0;
}
