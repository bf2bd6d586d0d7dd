// app/help.cpp: help on the screen: F1 shows and hides a window of the menus
// that lists every key and mouse action, and Tab hides every menu window and
// shows the same ones again, so that the picture can be seen whole.
#include <algorithm>
#include <cstring>
#include <strings.h>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

// The help, in two columns; each heading has its lines indented under it.
// Update it here: a window kept in the menu file takes these lines again at
// the next start.
struct HelpLine {
    int         column;
    bool        heading;
    const char* text;
};
static constexpr HelpLine HELP_LINES[] = {
    {0, true,  "Keys"},
    {0, false, "Z, X: shrink, grow the box"},
    {0, false, "Q, Escape: stop a plot, then quit"},
    {0, false, "Arrows: pan a quarter screen"},
    {0, false, "N: zoom to the nearest minibrot"},
    {0, false, "I: automatic limit on, off"},
    {0, false, "P, Shift+P: next, previous palette"},
    {0, false, "K: the classic colouring"},
    {0, false, "A: spread on, off"},
    {0, false, "D, Shift+D: density up, down"},
    {0, false, "O, Shift+O: offset later, earlier"},
    {0, false, "L: log or linear scale"},
    {0, false, "C: colour cycling on, off"},
    {0, false, "S: save the picture with its place"},
    {0, false, "Ctrl+C, Ctrl+V: copy, paste the place"},
    {0, false, "Backspace, Ctrl+Z: back"},
    {0, false, "Shift+Backspace, Ctrl+Y: forward"},
    {0, false, "F1: this help"},
    {0, false, "Tab: hide, show the menus"},
    {0, false, "F8: menu scale"},
    {0, false, "F9: the display's own size"},
    {0, false, "F11: window, full screen"},
    {1, true,  "Mouse"},
    {1, false, "Left click: zoom into the box (held: repeats)"},
    {1, false, "Right click: reset the view (held: repeats)"},
    {1, false, "Wheel: zoom in, out about the pointer"},
    {1, false, "Middle drag: pan"},
    {1, false, "Click, wheel, drag in a plot: stop it, then act"},
    {1, false, "Drop a saved picture: go to its place"},
    {1, true,  "Menus"},
    {1, false, "Right click a text: edit it (Return confirms)"},
    {1, false, "Position panel lines: edited the same way"},
    {1, false, "Drag a window: move it (it snaps)"},
    {1, false, "Its top edge: roll it up, open it"},
    {1, false, "A pop-up's top edge: tear it off"},
    {1, false, "Right drag an item: move it"},
    {1, false, "Ctrl+right drag: into another window"},
    {1, true,  "Main menu"},
    {1, false, "Iterations: the limit (press it to redraw)"},
    {1, false, "Zoom Out: widen the view"},
    {1, false, "Position: plot time, the place"},
    {1, false, "Resolution: the picture's size"},
    {1, false, "Menus: Menu Style, Menu Colour"},
    {1, false, "Reset View: the start view"},
    {1, false, "Mandelbrot/Julia Set: pick a point"},
    {1, false, "Quit"},
};
constexpr int HELP_LINE_COUNT = int(sizeof HELP_LINES / sizeof HELP_LINES[0]);
constexpr int help_columns() {
    int n = 0;
    for (const HelpLine& line : HELP_LINES) n = std::max(n, line.column + 1);
    return n;
}
constexpr int HELP_COLUMNS = help_columns();

static const char HELP_TITLE[] = "Help";
static const char HELP_NAME[] = "help";
// No command answers to it, so pressing a line does nothing ("Quit" too).
static const char LINE_NAME[] = "help line";
constexpr float HELP_TOP = 20.0f;      // below the title, as a window's first item stands
constexpr float HELP_INDENT = 8.0f;    // lines under their heading
constexpr float HELP_COLUMN_GAP = 16.0f;

// Outlives the view loop, which is left and entered again around every plot.
static struct {
    bool                   checked = false;   // a help window the menu file kept was brought up to date
    bool                   hidden = false;    // Tab hid the menus
    std::vector<MenuNode*> shown;             // every node shown when Tab hid them
} help;

void help_reset() { help = {}; }

static MenuNode* find_help() {
    for (int i = 0; i < node_table.count; i++) {
        MenuNode* n = node_table.nodes[i];
        if ((n->flags & Container) && strcasecmp(n->a, HELP_NAME) == 0) return n;
    }
    return nullptr;
}

// The look the "Menu Style" and "Menu Colour" commands change: the main menu's.
static MenuStyle* menus_style() {
    MenuNode* main_menu = menu_find("main menu");
    return main_menu && main_menu->style ? main_menu->style : menu_default_style();
}

static bool is_line(const MenuNode* n) { return n->flags == Option && strcasecmp(n->a, LINE_NAME) == 0; }

// The window's lines, oldest first: in the order they were made. A damaged
// child list from a file ends after as many steps as there are nodes.
static std::vector<MenuNode*> lines_of(MenuNode* win) {
    std::vector<MenuNode*> lines;
    int steps = node_table.count;
    for (MenuNode* k = win->first_child; k && steps-- > 0; k = k->next_sibling)
        if (is_line(k)) lines.push_back(k);
    std::reverse(lines.begin(), lines.end());
    return lines;
}

// Measuring applies a style, which changes the font and the text mode: they
// are put back as they were, as the menus' own frame does.
struct SavedText {
    TextState text;
    int       mode;
};
static SavedText save_text() { return {text_state, blend_ops.text_mode}; }
static void restore_text(const SavedText& saved) {
    set_text_mode(saved.mode);
    if (text_state.current_font == saved.text.current_font) return;
    if (saved.text.current_font) font_select(saved.text.current_font);
    else text_state = saved.text;
}

// Lines one above another in each column, the second column after the widest
// line of the first, measured in the window's font (which must be current).
// Gives the size of what the lines cover.
static void place_lines(const std::vector<MenuNode*>& lines, float* content_w, float* content_h) {
    const float step = float(text_state.line_height + 2);   // an item's height
    float column_w[HELP_COLUMNS] = {};
    for (const HelpLine& line : HELP_LINES)
        column_w[line.column] = std::max(column_w[line.column], (line.heading ? 0.0f : HELP_INDENT) +
                                                                    float(text_width(line.text) + 2));
    float column_x[HELP_COLUMNS] = {};
    for (int c = 1; c < HELP_COLUMNS; c++) column_x[c] = column_x[c - 1] + column_w[c - 1] + HELP_COLUMN_GAP;
    *content_w = column_x[HELP_COLUMNS - 1] + column_w[HELP_COLUMNS - 1];
    *content_h = HELP_TOP;
    int rows[HELP_COLUMNS] = {};
    for (int i = 0; i < HELP_LINE_COUNT; i++) {
        const HelpLine& line = HELP_LINES[i];
        const float x = column_x[line.column] + (line.heading ? 0.0f : HELP_INDENT);
        const float y = HELP_TOP + step * float(rows[line.column]++);
        menu_move_node(lines[size_t(i)], x, y);
        *content_h = std::max(*content_h, y + step);
    }
}

// The window's lines become the table's: texts, names and places, whatever a
// menu file held. Lines beyond the table go; the window and what is in it are
// raised around that, so that the nodes the deletion moves stay after their
// parents in the table.
static void fill_help(MenuNode* win, float* content_w, float* content_h) {
    const SavedText saved = save_text();   // adding an item applies the default style
    std::vector<MenuNode*> lines = lines_of(win);
    if (int(lines.size()) > HELP_LINE_COUNT) {
        menu_raise(win, false);
        for (size_t i = HELP_LINE_COUNT; i < lines.size(); i++) menu_collect_subtree(lines[i]);
        menu_delete_collected();
        menu_raise(win, false);
        lines.resize(HELP_LINE_COUNT);
    }
    while (int(lines.size()) < HELP_LINE_COUNT) lines.push_back(menu_add_item(win, ""));
    for (int i = 0; i < HELP_LINE_COUNT; i++) {
        MenuNode* n = lines[size_t(i)];
        if (std::strcmp(n->s, HELP_LINES[i].text) != 0) menu_set_text(n, HELP_LINES[i].text);
        if (std::strcmp(n->a, LINE_NAME) != 0) menu_set_name(n, LINE_NAME);
        n->style = win->style;
    }
    menu_apply_style(win->style);
    place_lines(lines, content_w, content_h);
    restore_text(saved);
}

// In front of the other windows, at the screen's right edge (clear of the
// main menu at the left, where there is room) and halfway down; from the top
// left corner where the screen is too small for it.
static void new_help() {
    MenuNode* win = menu_set_name(menu_new_root(HELP_TITLE), HELP_NAME);
    win->style = menus_style();
    float w, h;
    fill_help(win, &w, &h);
    const float pad_x = float(dmax(0.0, win->style->pad_x)), pad_y = float(dmax(0.0, win->style->pad_y));
    menu_canvas_begin();   // the screen in the menus' units
    const float x = float(dmax(0.0, float(screen.screen_w) - w - 2 * pad_x));
    const float y = float(dmax(0.0, (float(screen.screen_h) - h - 2 * pad_y) / 2));
    menu_canvas_end();
    menu_move_node(win, float(int(x)), float(int(y)));
}

static void toggle_help() {
    MenuNode* win = find_help();
    if (!win) new_help();
    else if (win->shown) win->shown = 0;
    else menu_raise(win, true);   // in front, with every line shown again
}

// Hidden, every root is closed and what was in it follows; shown again, every
// node that was shown is, and nothing else (a window rolled up stays so).
static void toggle_menus() {
    if (help.hidden) {
        for (MenuNode* n : help.shown)
            if (menu_index_of(n) >= 0) n->shown = 1;   // a node deleted meanwhile is not touched
        help.shown.clear();
        help.hidden = false;
        return;
    }
    help.shown.clear();
    for (int i = 0; i < node_table.count; i++)
        if (node_table.nodes[i]->shown) help.shown.push_back(node_table.nodes[i]);
    for (int i = 0; i < node_table.count; i++)
        if (!node_table.nodes[i]->parent) node_table.nodes[i]->shown = 0;
    help.hidden = true;
}

void help_show_menus() {
    if (help.hidden) toggle_menus();
}

static int same_char(int c) { return c; }

void help_commands() {
    if (!help.checked) {
        help.checked = true;
        float w, h;
        if (MenuNode* win = find_help()) fill_help(win, &w, &h);
    }
    const bool editing = menu_state.edit_node || view_editing();
    // Outside editing Tab is a command, and its character (repeats too) is no
    // typed text, which would stop the next plot; while editing it is typed.
    if (!editing) typed_text_remove(same_char, '\t');
    // A node held by the pointer is shown by its drag, whatever a key says.
    if (menu_state.left_drag_node || menu_state.right_drag_node) return;
    if (key_went_down(VK_F1)) toggle_help();
    if (!editing && key_went_down(VK_TAB) && !key_held(VK_MENU) && !key_held(VK_CONTROL)) toggle_menus();
}
