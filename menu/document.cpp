// menu/document.cpp: the title bar of a Document window, where its buttons stand
// (for drawing and for the presses alike), and its decorations: border, title and
// the six title-bar buttons.
#include <cstring>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "text/text.h"

// The focused document stands out in amber, which no band of the fractal's
// blues, greens and whites hides; the others keep to a light slate.
static const uint32_t BORDER_FOCUSED = 0xFFB830;
static const uint32_t BORDER_OTHER = 0x8098B0;
static const uint32_t TITLE_FOCUSED = 0xFFE090;
static const uint32_t TITLE_OTHER = 0xA8B8C8;

static const uint32_t BUTTON_HOT = 0x99FF99;
static const uint32_t BUTTON_COLD = 0x999999;

enum { BUTTON_COUNT = 6, BUTTON_SIZE = 9 };

// Rows top to bottom; bit 8 is the leftmost column.
static const uint16_t BUTTONS[BUTTON_COUNT][BUTTON_SIZE] = {
    {0x000, 0x000, 0x010, 0x038, 0x07C, 0x038, 0x010, 0x000, 0x000},   // pin: solid diamond
    {0x010, 0x010, 0x010, 0x038, 0x1EF, 0x038, 0x010, 0x010, 0x010},   // cross-hair
    {0x0FE, 0x183, 0x180, 0x180, 0x0FE, 0x003, 0x003, 0x183, 0x0FE},   // S sign
    {0x000, 0x000, 0x1FF, 0x0FE, 0x07C, 0x038, 0x010, 0x000, 0x000},   // minimise: down
    {0x000, 0x000, 0x010, 0x038, 0x07C, 0x0FE, 0x1FF, 0x000, 0x000},   // maximise: up
    {0x183, 0x1C7, 0x0EE, 0x07C, 0x038, 0x07C, 0x0EE, 0x1C7, 0x183},   // close: cross
};
static const uint16_t PINNED_DIAMOND[BUTTON_SIZE] = {0x010, 0x038, 0x06C, 0x0C6, 0x183,
                                                     0x0C6, 0x06C, 0x038, 0x010};

// ---- Geometry, shared with the presses --------------------------------------

// What a title bar keeps after the title for its buttons.
static const int BUTTON_ROOM = 64;

float menu_title_and_buttons_width(const MenuNode* n) { return float(text_width(n->s) + BUTTON_ROOM); }

float menu_title_bar_length(const MenuNode* n, const NodeBox& b) {
    return (n->options & OPT_MAXIMISED) ? menu_title_and_buttons_width(n) : b.w;
}

int menu_first_title_button(const MenuNode* n) { return (n->options & OPT_MAXIMISED) ? 2 : 0; }

// Buttons 0..5 stand 60, 50, 40, 29, 21 and 10 pixels before the end of the title
// bar; minimise and maximise share a pixel column.
TitleButton menu_title_button(const NodeBox& b, float bar_length, int k) {
    return {trunc_coord(b.x + bar_length + 10 * k - 60 + (k == 3) - (k == 4)), trunc_coord(b.y + 1)};
}

bool menu_title_button_hit(TitleButton t, int x, int y) {
    return t.x <= x && x < t.x + BUTTON_SIZE && t.y <= y && y < t.y + BUTTON_SIZE;
}

// ---- Drawing ----------------------------------------------------------------

static bool bit_set(const uint16_t* rows, int col, int row) {
    return (rows[row] >> (BUTTON_SIZE - 1 - col)) & 1;
}

static void draw_button(const uint16_t* rows, int bx, int by, uint32_t face) {
    PixelFn darken = blend_ops.darken_pixel;
    for (int row = 0; row < BUTTON_SIZE; row++)
        for (int col = 0; col < BUTTON_SIZE; col++) {
            if (!bit_set(rows, col, row)) continue;
            int x = bx + col, y = by + row;
            pixel_ops.put_pixel(x - 1, y, 0);
            pixel_ops.put_pixel(x + 1, y, 0);
            pixel_ops.put_pixel(x, y - 1, 0);
            pixel_ops.put_pixel(x, y + 1, 0);
            if (darken) {
                darken(x - 1, y - 1, 0x808080);
                darken(x + 1, y - 1, 0x808080);
                darken(x - 1, y + 1, 0x808080);
                darken(x + 1, y + 1, 0x808080);
            }
        }
    for (int row = 0; row < BUTTON_SIZE; row++)
        for (int col = 0; col < BUTTON_SIZE; col++)
            if (bit_set(rows, col, row)) pixel_ops.put_pixel(bx + col, by + row, face);
}

void menu_draw_document(MenuNode* n, const NodeBox& b) {
    bool  focused = n == menu_state.focused_document;
    bool  maxi = n->options & OPT_MAXIMISED, mini = n->options & OPT_MINIMISED;
    int   lh = text_state.line_height;
    float bar_w = menu_title_bar_length(n, b);
    int   mx = input_state.mouse_x, my = input_state.mouse_y;

    if (!mini && !maxi) {
        uint32_t c = focused ? BORDER_FOCUSED : BORDER_OTHER;
        float    right = b.x + b.w - 1, bottom = b.y + b.h - 1;
        draw_line(b.x, b.y + lh, b.x, bottom, c);
        draw_line(right, b.y + lh, right, bottom, c);
        draw_line(b.x, bottom, right, bottom, c);
    }

    draw_text(trunc_coord(b.x + 1), trunc_coord(b.y), n->s, focused ? TITLE_FOCUSED : TITLE_OTHER);

    bool on_bar = b.x <= mx && mx < b.x + bar_w && b.y <= my && my < b.y + lh;
    if (!focused && !on_bar) return;

    // The table as this document shows it.
    uint16_t rows[BUTTON_COUNT][BUTTON_SIZE];
    std::memcpy(rows, BUTTONS, sizeof rows);
    if (n->options & OPT_PINNED) std::memcpy(rows[0], PINNED_DIAMOND, sizeof rows[0]);
    if (mini) rows[3][3] = 0x082, rows[3][4] = 0x044, rows[3][5] = 0x028;
    if (maxi) rows[4][3] = 0x028, rows[4][4] = 0x044, rows[4][5] = 0x082;

    for (int k = menu_first_title_button(n); k < BUTTON_COUNT; k++) {
        TitleButton t = menu_title_button(b, bar_w, k);
        draw_button(rows[k], t.x, t.y, menu_title_button_hit(t, mx, my) ? BUTTON_HOT : BUTTON_COLD);
    }
}
