// menu/looks.cpp: the ten frame looks of framed nodes (Container, Frame, Popup)
// and the completion of a style's background, offsets and text mode.
#include <cmath>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

// What one look is drawn from. B is the completed background, px and py the
// completed offsets.
struct Look {
    MenuNode* node;
    MenuStyle* style;
    float     x, y, w, h;
    int       px, py;
    uint32_t  back;
    int       on_title;
};

static const uint32_t TITLE_LIGHT = 0x0080FF;
static const uint32_t EDGE_GREY = 0x404040;

// ---- Walks clipped to the screen -------------------------------------------
// The looks visit the pixels of a box: the columns from its truncated left edge
// up to (not including) its right edge, and the rows likewise. Those off the
// screen change nothing, so a walk covers only the part clip_to_screen leaves.
// Loop variables keep their true values, so every formula below sees the same
// numbers it would unclipped.

static bool walk_part(const Look& l, ScreenRect* r) {
    int x0 = trunc_coord(l.x), y0 = trunc_coord(l.y);
    return clip_to_screen(x0, y0, int64_t(std::ceil(l.x + l.w)) - x0,
                          int64_t(std::ceil(l.y + l.h)) - y0, r);
}

static void frame_outline(const Look& l, uint32_t colour) {
    pixel_ops.frame_rect(trunc_coord(l.x), trunc_coord(l.y), trunc_coord(l.w - 1),
                         trunc_coord(l.h - 1), colour);
}

static void title_line(const Look& l, uint32_t colour) {
    draw_line(l.x, l.y, l.x + l.w - 1, l.y, colour);
}

static void fill_box(const Look& l, uint32_t colour) {
    pixel_ops.fill_rect(trunc_coord(l.x), trunc_coord(l.y), trunc_coord(l.w), trunc_coord(l.h),
                        colour);
}

// Offsets into a margin band: negative in the left (top) band, positive in the
// right (bottom) band, 0 between them.
static float margin_offset(float i, float x, float w, int pad) {
    return std::fmin(i - x - pad, std::fmax(0.0f, i - x - w + pad));
}

// (d / pad)^2, with a zero pad giving 0 on its line and infinity (outside) elsewhere.
static double band_ratio_sq(float d, int pad) {
    if (pad == 0) return d == 0 ? 0.0 : INFINITY;
    double q = double(d) / pad;
    return q * q;
}

// The interior of a row from column i, filled in one run. Returns the next
// column to visit, always past i: in a box narrower than its two margins the
// interior's end lies left of where it starts.
static int fill_row_interior(const Look& l, int i, int j, uint32_t colour) {
    pixel_ops.fill_rect(i, j, trunc_coord(l.x + l.w - l.px + 1) - i, 1, colour);
    return imax(i + 1, trunc_coord(l.x + l.w - l.px) + 1);
}

static int grey(int k) { return 65793 * k; }   // 0x010101 * k

// ---- Looks 0 to 6 ------------------------------------------------------------

static void look_0(const Look& l) {
    if (l.on_title)
        pixel_ops.frame_rect(trunc_coord(l.x), trunc_coord(l.y), trunc_coord(l.w), trunc_coord(l.h),
                             TITLE_LIGHT);
}

static void look_1(const Look& l) {
    fill_box(l, l.back);
    frame_outline(l, colour_screen(l.back, EDGE_GREY));
    if (l.on_title) title_line(l, colour_screen(l.back, TITLE_LIGHT));
}

static void look_2(const Look& l) {
    ScreenRect r;
    if (blend_ops.darken_pixel && walk_part(l, &r)) {
        for (int i = r.x0; i < r.x1; i++)
            for (int j = r.y0; j < r.y1; j++) blend_ops.darken_pixel(i, j, l.back);
    }
    frame_outline(l, EDGE_GREY);
    if (l.on_title) title_line(l, TITLE_LIGHT);
}

static void look_3(const Look& l) {
    ScreenRect r;
    if (walk_part(l, &r)) {
        for (int i = r.x0; i < r.x1; i++) {
            int j = trunc_coord(l.y + float(i % 2));
            if (j < 0) j += (1 - j) / 2 * 2;   // the first dot row on the screen, same parity
            for (; j < r.y1; j += 2) pixel_ops.put_pixel(i, j, l.back);
        }
    }
    frame_outline(l, EDGE_GREY);
    if (l.on_title) title_line(l, TITLE_LIGHT);
}

static void look_4(const Look& l) {
    ScreenRect r;
    if (walk_part(l, &r)) {
        for (int i = r.x0; i < r.x1; i++) {
            // Runs start on the screen: a run begun above it would carry black in.
            for (int j = r.y0; j < r.y1;) {
                uint32_t c = colour_mul(pixel_ops.get_pixel(i, j), l.back);
                int      n = rand_int(trunc_coord(std::fmin(10.0f, l.y + l.h - j))) + 1;
                for (int k = 0; k < n; k++) pixel_ops.put_pixel(i, j + k, c);
                j += n;
            }
        }
    }
    frame_outline(l, EDGE_GREY);
    if (l.on_title) title_line(l, TITLE_LIGHT);
}

static void look_5(const Look& l) {
    uint32_t   edge = colour_screen(l.back, 0x509070);
    ScreenRect r;
    if (!walk_part(l, &r)) return;
    for (int j = r.y0; j < r.y1; j++) {
        float dy = margin_offset(float(j), l.y, l.h, l.py);
        for (int i = r.x0; i < r.x1;) {
            float dx = margin_offset(float(i), l.x, l.w, l.px);
            if (dx == 0 && dy == 0) {
                i = fill_row_interior(l, i, j, l.back);
                continue;
            }
            uint32_t rim = (l.on_title && dy < 0) ? 0x80FFC0u : edge;
            double   r = band_ratio_sq(dx, l.px) + band_ratio_sq(dy, l.py);
            if (r < 1) {   // outside the rounded corners nothing is drawn
                double s = 2 * r;
                if (s <= 1) {
                    int k = int(std::floor(255.9 * s));
                    pixel_ops.put_pixel(i, j, colour_screen(l.back, colour_mul(rim, grey(k))));
                } else if (blend_ops.lighten_pixel) {
                    int k = int(std::floor(255.9 * (2 - s)));
                    blend_ops.lighten_pixel(i, j, colour_mul(rim, grey(k)));
                }
            }
            i++;
        }
    }
}

static void look_6(const Look& l) {
    MenuStyle* st = l.style;
    st->dim_colour = 0xC0C0C0;
    st->accent_colour = 0x00FF00;
    st->text_colour = 0xD0F0FF;
    st->bar_colour = 0x707070;
    fill_box(l, l.back);
    frame_outline(l, colour_screen(l.back, EDGE_GREY));

    if (l.on_title) {
        // A light runs along the top edge and back, one step every 0.02 s.
        int p = std::abs(trunc_coord(50.0f * l.node->hover_time)) % 10;
        if (p >= 5) p = 10 - p;
        float bx = float(trunc_coord(l.x + p * l.w / 6)), bw = float(trunc_coord(l.w / 6));
        draw_lighten_line(bx, l.y - 2, bx + bw, l.y - 2, 0x333333);
        draw_lighten_line(bx - 1, l.y - 1, bx + bw + 2, l.y - 1, 0x666666);
        draw_lighten_line(bx - 2, l.y, bx + bw + 4, l.y, 0x999999);
        draw_lighten_line(bx - 1, l.y + 1, bx + bw + 2, l.y + 1, 0x666666);
        draw_lighten_line(bx, l.y + 2, bx + bw, l.y + 2, 0x333333);
    }

    PixelFn darken = blend_ops.darken_pixel;
    if (!darken) return;
    for (int k = 0; k <= 4; k++) {
        uint32_t shade = 0x404040 + k * 0x202020;
        int      row = trunc_coord(l.y + l.h + k), col = trunc_coord(l.x + l.w + k);
        if (row >= 0 && row < screen.screen_h) {
            int i0 = imax(0, trunc_coord(-l.x - k) - 1);
            for (int i = i0; i <= l.w && l.x + i + k < screen.screen_w; i++)
                darken(trunc_coord(l.x + i + k), row, shade);
        }
        if (col >= 0 && col < screen.screen_w) {
            int j0 = imax(0, trunc_coord(-l.y - k) - 1);
            for (int j = j0; j < l.h && l.y + j + k < screen.screen_h; j++)
                darken(col, trunc_coord(l.y + j + k), shade);
        }
    }
}

// ---- Looks 7 to 9 ------------------------------------------------------------

// Blends the picture toward a colour; a runs 0 (picture) to 256 (colour).
static uint32_t blend(uint32_t picture, uint32_t colour, int a) {
    uint32_t out = 0;
    for (int shift = 0; shift <= 16; shift += 8) {
        int d = int((picture >> shift) & 0xFF), c = int((colour >> shift) & 0xFF);
        out |= uint32_t(d + (((c - d) * a) >> 8)) << shift;
    }
    return out;
}

// Look 7: a panel whose rounded margin cross-fades into the picture. The fade
// is r^e with e = 2^(sin(0.1 i + T) + sin(0.1 j + 2T)), so the edge swells and
// shrinks in slow waves as the clock T (seconds) runs.
static void look_7(const Look& l) {
    double   t = ticks_ms() / 1000.0;
    uint32_t   top = l.on_title ? colour_screen(l.back, 0x305070) : l.back;
    ScreenRect r;
    if (!walk_part(l, &r)) return;
    for (int j = r.y0; j < r.y1; j++) {
        float  dy = margin_offset(float(j), l.y, l.h, l.py);
        double wave_j = std::sin(0.1 * j + 2 * t);
        for (int i = r.x0; i < r.x1;) {
            float dx = margin_offset(float(i), l.x, l.w, l.px);
            if (dx == 0 && dy == 0) {
                i = fill_row_interior(l, i, j, l.back);
                continue;
            }
            double r = band_ratio_sq(dx, l.px) + band_ratio_sq(dy, l.py);
            if (r < 1) {
                double   e = std::exp2(std::sin(0.1 * i + t) + wave_j);
                double   a = 1 - std::pow(r, e);
                uint32_t c = dy < 0 ? top : l.back;
                pixel_ops.put_pixel(i, j, blend(pixel_ops.get_pixel(i, j), c, int(256 * a * a)));
            }
            i++;
        }
    }
}

// Look 8: 11 x 11 tiles every 16 pixels darken the picture, the 5-pixel grout
// between them darkens it less; a five-row bar in the accent colour runs along
// the top and a dimmer shaded one down the right edge.
static void look_8(const Look& l) {
    PixelFn darken = blend_ops.darken_pixel;
    if (!darken) return;
    int      ox = trunc_coord(l.x), oy = trunc_coord(l.y);
    uint32_t grout = colour_screen(l.back, 0x606060);
    ScreenRect r;
    if (walk_part(l, &r)) {
        for (int j = r.y0; j < r.y1; j++) {
            bool tile_row = (j - oy) % 16 < 11;
            for (int i = r.x0; i < r.x1; i++)
                darken(i, j, tile_row && (i - ox) % 16 < 11 ? l.back : grout);
        }
    }

    // The top bar: five rows shading down from the accent colour.
    uint32_t accent = uint32_t(l.style->accent_colour);
    if (l.on_title) accent = colour_screen(accent, 0x606060);
    for (int k = 0; k < 5 && k < l.h; k++)
        pixel_ops.fill_rect(ox, oy + k, trunc_coord(l.w), 1, colour_mul(accent, grey(255 - 40 * k)));

    // The right bar: five columns of a dim accent, shading darker toward the edge.
    for (int k = 0; k < 5 && k < l.w; k++)
        pixel_ops.fill_rect(trunc_coord(l.x + l.w - 5 + k), oy + 5, 1, trunc_coord(l.h - 5),
                            colour_mul(accent, grey(150 - 25 * k)));
}

// Look 9: a bevelled solid panel: black outer edge, light top and left edges
// (white while the pointer is on the title strip), dark right and bottom edges.
// A Container's title gets a dark copy one pixel to its right, so it stands embossed.
static void look_9(const Look& l) {
    float    x0 = l.x + 1, y0 = l.y + 1, x1 = l.x + l.w - 2, y1 = l.y + l.h - 2;
    uint32_t light = l.on_title ? 0xFFFFFFu : colour_screen(l.back, 0x707070);
    uint32_t dark = colour_mul(l.back, 0x707070);
    fill_box(l, l.back);
    frame_outline(l, 0x000000);
    draw_line(x0, y1, x1, y1, dark);
    draw_line(x1, y0, x1, y1, dark);
    draw_line(x0, y0, x1, y0, light);
    draw_line(x0, y0, x0, y1, light);
    if (l.node->flags & Container)
        draw_text(trunc_coord(l.x + l.px + 1), trunc_coord(l.y + l.py), l.node->s,
                  colour_mul(l.back, 0x404040));
}

// ---- Completion and dispatch -------------------------------------------------

struct LookDefaults {
    int  back;
    int  pad_x, pad_y;
    int  text_mode;
    void (*draw)(const Look& l);
};

static const LookDefaults LOOKS[10] = {
    {0x000000,  3,  3, TEXT_LIGHTEN, look_0},
    {0x000000,  3,  3, TEXT_LIGHTEN, look_1},
    {0xFF0080,  3,  3, TEXT_LIGHTEN, look_2},
    {0x000000,  3,  3, TEXT_LIGHTEN, look_3},
    {0xFF0080,  3,  3, TEXT_LIGHTEN, look_4},
    {0x003333,  5,  5, TEXT_LIGHTEN, look_5},
    {0x405080,  3,  3, TEXT_LIGHTEN, look_6},
    {0x182840, 10, 10, TEXT_LIGHTEN, look_7},
    {0x303848,  5,  5, TEXT_LIGHTEN, look_8},
    {0x3C4452,  8,  3, TEXT_MIX,     look_9},
};

void menu_draw_look(MenuNode* node, const NodeBox& box, int on_title, int* px, int* py) {
    MenuStyle* st = node->style;
    if (st->look < 0 || st->look > 9) {
        st->look = 0;
        return;
    }
    const LookDefaults& d = LOOKS[st->look];
    if (st->back_colour < 0) st->back_colour = d.back;
    if (trunc_coord(st->pad_x) < 0) st->pad_x = float(d.pad_x);
    if (trunc_coord(st->pad_y) < 0) st->pad_y = float(d.pad_y);
    // The title drawn next uses the look's text mode already in this frame.
    st->text_mode = d.text_mode;
    set_text_mode(st->text_mode);
    *px = trunc_coord(st->pad_x);
    *py = trunc_coord(st->pad_y);

    Look l = {node, st, box.x, box.y, box.w, box.h, *px, *py, uint32_t(st->back_colour), on_title};
    d.draw(l);
}
