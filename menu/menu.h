// menu/menu.h: the menu toolkit: node model, menu file, tree operations,
// drawing, the per-frame update and the queries the application asks.
#pragma once
#include <cstddef>
#include <cstdint>

struct Font;
struct MenuNode;

// ---- Model ------------------------------------------------------------------

// Kind bits of MenuNode::flags. A node is item-like when flags & ITEM_LIKE.
enum : int {
    Option     = 0x001,   // a plain item; activating it is a command
    Menu       = 0x002,   // an item that opens a Popup (its linked_by)
    Container  = 0x004,   // a window with a title bar holding children
    Frame      = 0x008,   // a plain panel the application draws into
    Icon       = 0x010,   // a small bitmap in data
    Popup      = 0x020,   // a pop-up menu; link = the Menu item that opens it
    Keycut     = 0x040,   // a key shortcut; s = key combination, link = target
    Variable   = 0x080,   // shows a program variable; data = the value
    Document   = 0x100,   // a movable window with title-bar buttons
    Filesystem = 0x200,   // a directory browser; data = its path
};
constexpr int ITEM_LIKE = Option | Menu | Variable;

// Option bits of MenuNode::options.
enum : int {
    OPT_CLOSABLE   = 0x0001,   // any kind: close box at the top-right corner
    OPT_PINNED     = 0x0008,   // Document: stays put when the desk scrolls
    OPT_EXTERNAL   = 0x0010,   // Variable: the value is the application's
    OPT_MINIMISED  = 0x0100,   // Document
    OPT_MAXIMISED  = 0x0200,   // Document
};
// MenuNode::value_type of a Variable: its value is 1, 4, 4 or 8 bytes.
enum : int { VALUE_BYTE = 0x000, VALUE_INT = 0x100, VALUE_FLOAT = 0x200, VALUE_DOUBLE = 0x300 };

struct MenuStyle {
    int   look = 1;                    // frame look 0..9; negative: not drawn
    float pad_x = -1.0f, pad_y = -1.0f;   // children's offset; negative: the look's default
    int   back_colour = -1;            // negative: the look's default
    int   text_colour = 0xFFFFFF;
    int   dim_colour = 0x909090;
    int   accent_colour = 0x40A0E0;
    int   bar_colour = 0x202070;
    char* font_name = nullptr;         // owned; "orvane_normal" in the default style
    Font* font = nullptr;              // looked up by name on first use
    int   text_mode = 2;
    void  (*after_draw)(MenuNode* node) = nullptr;
};

// What the walks up a node's parent chain found in one pass of menu_update;
// toolkit scratch, not state (see menu_walk_invalidate in menu/menu_internal.h).
struct MenuWalk {
    uint32_t  pass;         // the pass whose results these are
    MenuNode* root;         // the end of the parent chain
    uint8_t   chain_shown;  // the node and every ancestor shown
    uint32_t  owner_pass;   // the pass that kept this pop-up's owners open
};

struct MenuNode {
    int       flags;
    char*     s;                       // shown text; never null
    char*     a;                       // action name; never null
    float     x, y, w, h;              // x, y relative to the parent's content origin
    float     saved_x, saved_y, saved_w, saved_h;
    MenuNode* parent;
    MenuNode* link;
    MenuStyle* style;                  // shared, not owned
    uint8_t   shown;
    uint16_t  options;
    void*     data;                    // owned, except an external Variable's
    MenuNode* first_child;             // newest child
    MenuNode* prev_sibling;            // next newer sibling
    MenuNode* next_sibling;            // next older sibling
    MenuNode* linked_by;               // the node whose link points here
    float     abs_x, abs_y;            // screen corner, recomputed every frame
    float     shown_time, hover_time;  // + seconds since shown/hovered, - seconds since not
    float     keycut_count;
    uint8_t   hover;
    // Variable: VALUE_BYTE .. VALUE_DOUBLE, set by whoever makes the node or by the
    // loader, and changed by nothing else. Kept apart from `options`, whose bits the
    // title buttons change, so the value is never read wider than it was made.
    uint16_t  value_type;
    MenuWalk  walk;
};

// Written by insertion, deletion, raising, lowering and loading; read by all of
// the toolkit. The order is the drawing order (first = furthest back) and the file order.
struct NodeTable {
    MenuNode** nodes = nullptr;
    int        count = 0;
    bool       exists = false;
};
extern NodeTable node_table;

MenuStyle* menu_default_style();        // created on the first call, then the same record
void       menu_apply_style(MenuStyle* style);   // font and text mode become current
int        menu_index_of(const MenuNode* node);  // -1 for null or a node not in the table
MenuNode*  menu_insert_node(const MenuNode* record);   // takes over the heap s, a, data; links it in
MenuNode*  menu_new_root(const char* text);
MenuNode*  menu_add_item(MenuNode* parent, const char* text);
MenuNode*  menu_add_popup(MenuNode* opener, const char* text);
MenuNode*  menu_add_submenu(MenuNode* parent, const char* text);   // returns the Popup
MenuNode*  menu_set_text(MenuNode* node, const char* text);
MenuNode*  menu_set_name(MenuNode* node, const char* name);
void       menu_reset();                // frees every node, style and the interaction state

// ---- Menu file --------------------------------------------------------------

// Writes beside the path and renames over it, so a failed save keeps the old file;
// a symlink's target is written, a file without write permission or one that is
// not a regular file is left alone. Says so in one line on stderr when it cannot write.
void menu_save(const char* path);
// Replaces the tree with the file's; returns the number of nodes read (0: none).
// Reads regular files of up to 64 MiB only: anything else counts as missing
// (with one line on stderr) and changes nothing.
int  menu_load(const char* path);
// The same from and to memory: menu_load_bytes reads an image of a menu file;
// menu_save_bytes returns what menu_save writes, in a new heap block (free with
// std::free), with *size 0 when the table does not exist. Both save calls put the
// table in file order.
int      menu_load_bytes(const uint8_t* data, size_t size);
uint8_t* menu_save_bytes(size_t* size);

// ---- Tree operations ---------------------------------------------------------

void      menu_move_node(MenuNode* node, float nx, float ny);
void      menu_scroll_desk(float dx, float dy);
void      menu_raise(MenuNode* node, bool mark);
void      menu_lower(MenuNode* node, bool mark);
MenuNode* menu_owner_menu(const MenuNode* node);
void      menu_collect_subtree(MenuNode* node);   // deleted by menu_delete_collected
void      menu_delete_collected();
void      menu_draw_link(const MenuNode* a, const MenuNode* b, uint32_t colour);

// ---- Drawing ----------------------------------------------------------------

void menu_draw_node(MenuNode* node);

// ---- Scale ----------------------------------------------------------------------

// The menus are drawn at an integer scale, in units of their own: the screen
// they lay out on is the frame divided by the scale (rounded up), their
// positions, and the menu file's, are in those units, and the pointer is on the
// unit whose block of frame pixels it is on. Written by the application
// (menu_set_scale) and by the sections; read by the toolkit.
struct MenuCanvas {
    int  scale = 1;                          // for the next section
    int  depth = 0;                          // sections open
    int  open_scale = 1;                     // the outermost section's
    bool raster_scaled = false;              // that section opened a raster one
    int  frame_mouse_x = 0, frame_mouse_y = 0;   // the pointer in frame pixels, while open
    int  menu_mouse_x = 0, menu_mouse_y = 0;     // and in menu units, as the section began
};
extern MenuCanvas menu_canvas;
void menu_set_scale(int scale);     // cut to 1 .. MENU_SCALE_MAX; taken up by the next section
constexpr int MENU_SCALE_MAX = 3;
// From begin to end the menus' units hold: screen.screen_w and screen_h are the
// menus' screen, input_state's pointer is in menu units, and drawing covers
// blocks (raster_scale_begin). menu_update, menu_save and menu_load open one
// themselves; the application opens one to draw into a node or over the menus.
// Sections nest. The outermost end gives the pointer back in frame pixels: as
// it was, or, where the menus moved it, in the middle of its unit's block.
void menu_canvas_begin();
void menu_canvas_end();

// ---- Interaction --------------------------------------------------------------

// Written by menu_update (and cleared by deletion); read by the application and the queries.
struct MenuState {
    MenuNode* activated_node = nullptr;     // left-pressed in the last update
    uint8_t   pointer_over_menu = 0;
    MenuNode* left_drag_node = nullptr;
    int       left_grab_x = 0, left_grab_y = 0;
    MenuNode* right_drag_node = nullptr;
    int       right_grab_x = 0, right_grab_y = 0;
    MenuNode* button_node = nullptr;
    MenuNode* focused_document = nullptr;
    MenuNode* edit_node = nullptr;
    int       caret = 0;
    double    last_key_time = 0.0;          // milliseconds
    int       previous_buttons = 0;
    double    last_frame_seconds = 0.0;
    int       previous_screen_w = -1, previous_screen_h = 0;
};
extern MenuState menu_state;

// One frame of the toolkit: hit test, pop-ups, layout and drawing, editing,
// presses and drags, timers. Text mode and font are the same on return.
// A root dragged with either button keeps its title's line and 40 units of its
// width (all of a narrower one) on the menus' screen.
void menu_update();
// Brings every root whose title lies off the menus' screen back to where a drag
// would have stopped it, for a menu file saved on another screen or scale.
void menu_keep_roots_on_screen();

MenuNode* menu_find(const char* name);
int       menu_was_activated(const char* name);
int       menu_node_was_activated(MenuNode* node);
int       menu_is_shown(const char* name);
int       keycut_fires(MenuNode* keycut);     // may shorten the typed text
int       fold_typed_char(int c);
