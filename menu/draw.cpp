// menu/draw.cpp: drawing one menu node: item highlight, fading text and glow,
// the sub-menu arrow, titles, icons, key shortcuts, values, paths, close boxes.
#include <cmath>
#include <cstdio>
#include <cstring>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "text/text.h"

// Output is cut at 187 characters plus the terminator; a double near 1e300 printed in full would
// need over 300.
static const int VALUE_TEXT_SIZE = 188;

static uint32_t lit_colour(const MenuStyle* st, bool lit) {
    return uint32_t(lit ? st->text_colour : st->dim_colour);
}

// Look 6: an outline that darkens and lightens in turn, 25 times a second.
static void blink_outline(const MenuNode* n, const NodeBox& b) {
    // The remainder runs from 0 to 2 every 0.04 s and each half picks one operation: a hover_time
    // of 0.03 gives 1.5 and lightens, 0.05 gives 0.5 and darkens.
    PixelFn op = std::fmod(50.0f * n->hover_time, 2.0f) < 1.0f ? blend_ops.darken_pixel
                                                                 : blend_ops.lighten_pixel;
    // A blend operation may be absent, and then the item gets no outline.
    if (!op) return;
    uint32_t c = uint32_t(n->style->bar_colour);
    // Columns and rows off the screen change nothing, so the walk skips them.
    int i0 = b.x < 0 ? trunc_coord(-b.x) - 1 : 0;
    // Truncation toward zero puts -0.5 in column 0, so the walk starts one step early: b.x =
    // -100.5 starts at 99, which lands on column -1. Between -1 and 0 that would give -1, hence
    // the clamp.
    if (i0 < 0) i0 = 0;
    for (int i = i0; i < b.w && b.x + i < screen.screen_w; i++) {
        op(trunc_coord(b.x + i), trunc_coord(b.y), c);
        op(trunc_coord(b.x + i), trunc_coord(b.y + b.h - 1), c);
    }
    // The loop above has already blended the top and bottom rows. Starting at 1 and stopping
    // before b.h - 1 keeps the corners from being blended again.
    int j0 = b.y < 0 ? trunc_coord(-b.y) - 1 : 1;
    if (j0 < 1) j0 = 1;
    for (int j = j0; j < b.h - 1 && b.y + j < screen.screen_h; j++) {
        op(trunc_coord(b.x), trunc_coord(b.y + j), c);
        op(trunc_coord(b.x + b.w - 1), trunc_coord(b.y + j), c);
    }
}

// Look 8: a bar across the parent's content width, unless the row is shared.
static void row_bar(const MenuNode* n, const NodeBox& b) {
    const MenuNode* p = n->parent;
    if (!p) return;
    NodeBox pb = node_box(p);
    if (!pb.finite) return;
    // The smaller padding, cut to whole pixels, insets the bar at both ends: a parent at x 100,
    // 200 wide, with padding 4.5 gives a bar from 104 to 296.
    float pad = p->style ? std::fmin(p->style->pad_x, p->style->pad_y) : 0.0f;
    int   m = trunc_coord(pad);
    float left = pb.x + m, right = pb.x + pb.w - m;
    for (const MenuNode* k = p->first_child; k; k = k->next_sibling) {
        if (k == n || !(k->flags & (Option | Menu))) continue;
        // Both ranges are inclusive: an item at y 20 and 12 high covers 20 to 31, so a sibling at
        // 31 shares its row and one at 32 does not. One such sibling is enough to shrink the bar
        // to the item's own box.
        if (k->y <= n->y + b.h - 1 && n->y <= k->y + k->h - 1) {
            left = b.x;
            right = b.x + b.w;
            break;
        }
    }
    pixel_ops.fill_rect(trunc_coord(left), trunc_coord(b.y), trunc_coord(right - left),
                        trunc_coord(b.h), uint32_t(n->style->bar_colour));
}

static void draw_item(MenuNode* n, const NodeBox& b) {
    MenuStyle* st = n->style;
    if (n->hover) {
        if (st->look == 6)
            blink_outline(n, b);
        else if (st->look == 8)
            row_bar(n, b);
        else
            pixel_ops.fill_rect(trunc_coord(b.x), trunc_coord(b.y), trunc_coord(b.w),
                                trunc_coord(b.h), uint32_t(st->bar_colour));
    }

    // Items appear 50 units a second after the node is shown, one unit later
    // for every 5 pixels further right and down, and glow for 10 units.
    float t = 50.0f * n->shown_time - (n->y + n->x) / 5.0f;
    int   tx = trunc_coord(b.x), ty = trunc_coord(b.y);
    // An item at x 10, y 40 is 10 units late, so its text appears after 0.2 s.
    if (t >= 0) draw_text(trunc_coord(b.x + 1), trunc_coord(b.y + 1), n->s, lit_colour(st, n->hover));
    if (t >= 0 && t < 10) {
        // The glow starts grey, then fades through green in whole steps: t = 3.5 gives 6 * 0x900 =
        // 0x3600, and past 9 it is black. The four copies sit one pixel to each side of the text.
        uint32_t g = t < 1 ? 0x808080u : uint32_t(int(10 - t)) * 0x000900u;
        draw_text(tx, ty + 1, n->s, g);
        draw_text(tx + 2, ty + 1, n->s, g);
        draw_text(tx + 1, ty, n->s, g);
        draw_text(tx + 1, ty + 2, n->s, g);
    }

    // The link runs from the pop-up to its item, so the item finds its pop-up through linked_by.
    // The arrow fills the last three columns of the box.
    if ((n->flags & Menu) && n->linked_by && (n->linked_by->flags & Popup)) {
        int      ax = trunc_coord(b.x + b.w - 3), ay = trunc_coord(b.h / 2 + b.y);
        uint32_t c = lit_colour(st, n->hover);
        draw_line(float(ax), float(ay - 2), float(ax), float(ay + 2), c);
        draw_line(float(ax + 1), float(ay - 1), float(ax + 1), float(ay + 1), c);
        pixel_ops.put_pixel(ax + 2, ay, c);
    }
}

// The value of a Variable as text; snprintf keeps it inside the buffer.
static void variable_text(const MenuNode* n, char* out, size_t size) {
    if (!n->data) {
        std::snprintf(out, size, "Unlinked variable '%s'", n->a);
        return;
    }
    // VALUE_DOUBLE serves as the mask for the type bits, so other bits in value_type do not affect
    // the choice.
    switch (n->value_type & VALUE_DOUBLE) {
    case VALUE_BYTE: std::snprintf(out, size, "%02X", *static_cast<const uint8_t*>(n->data)); break;
    case VALUE_INT: {
        int32_t v;
        std::memcpy(&v, n->data, sizeof v);
        std::snprintf(out, size, "%d", int(v));
        break;
    }
    case VALUE_FLOAT: {
        float v;
        std::memcpy(&v, n->data, sizeof v);
        std::snprintf(out, size, "%f", double(v));
        break;
    }
    default: {
        double v;
        std::memcpy(&v, n->data, sizeof v);
        std::snprintf(out, size, "%lf", v);
        break;
    }
    }
}

void menu_draw_node(MenuNode* n) {
    NodeBox b = node_box(n);
    if (!b.finite || !n->style) return;
    MenuStyle* st = n->style;
    int px = trunc_coord(st->pad_x), py = trunc_coord(st->pad_y);
    int mx = input_state.mouse_x, my = input_state.mouse_y;

    // Uses the style's own pad_y, before menu_draw_look can replace py.
    int on_title = n->hover && b.x <= mx && mx < b.x + b.w && b.y <= my && my < b.y + py;

    if (b.x + b.w < 0 || b.y + b.h < 0 || b.x >= screen.screen_w || b.y >= screen.screen_h) return;

    // The text calls below take no style, so this node's must be current first.
    menu_apply_style(st);

    if (n->flags & (Option | Menu)) draw_item(n, b);

    if (n->flags & (Container | Frame | Popup)) {
        if (n->flags & Frame) on_title = 0;
        // The frame goes down before the text, and the px and py it hands back place both the
        // title and the path below.
        menu_draw_look(n, b, on_title, &px, &py);
        if (!(n->flags & Popup))
            draw_text(trunc_coord(b.x + px), trunc_coord(b.y + py), n->s, uint32_t(st->accent_colour));
    }

    // The payload is read only as the one kind it was made for, whatever other bits the node has.
    int payload = menu_data_kind(n->flags);
    // The first byte is the bitmap's width; zero leaves nothing to draw.
    if (payload == Icon && n->data && static_cast<const uint8_t*>(n->data)[0] != 0)
        pixel_ops.blit_image(trunc_coord(b.x), trunc_coord(b.y), static_cast<const uint8_t*>(n->data));

    // A key shortcut lights up with the item it links to, not under the pointer itself.
    if (n->flags & Keycut)
        draw_text(trunc_coord(b.x + 1), trunc_coord(b.y + 1), n->s,
                  lit_colour(st, n->link && n->link->hover));

    if (n->flags & Variable) {
        char text[VALUE_TEXT_SIZE];
        variable_text(n, text, sizeof text);
        draw_text(trunc_coord(b.x + 1), trunc_coord(b.y + 1), text, lit_colour(st, n->hover));
    }

    if (n->flags & Document) menu_draw_document(n, b);

    // The path follows the title after a gap of one line height: px 4, a title 60 wide and a line
    // height of 12 start it 76 pixels in.
    if (payload == Filesystem && (n->flags & (Container | Frame)) && n->data)
        draw_text(trunc_coord(b.x + px + text_width(n->s) + text_state.line_height),
                  trunc_coord(b.y + py), static_cast<const char*>(n->data),
                  uint32_t(st->accent_colour));

    // Comes last so that the box covers what was drawn in that corner. For a node at x 100, 50
    // wide, it appears from mouse x 141 on.
    if ((n->options & OPT_CLOSABLE) && n->hover && mx >= b.x + b.w - 9 && my <= b.y + 8) {
        int cx = trunc_coord(b.x + b.w - 9), cy = trunc_coord(b.y);
        pixel_ops.fill_rect(cx, cy, 8, 8, uint32_t(st->back_colour));
        pixel_ops.frame_rect(cx, cy, 8, 8, uint32_t(st->dim_colour));
        uint32_t c = uint32_t(st->text_colour);
        draw_line(b.x + b.w - 7, b.y + 2, b.x + b.w - 3, b.y + 6, c);
        draw_line(b.x + b.w - 7, b.y + 6, b.x + b.w - 3, b.y + 2, c);
    }
}
