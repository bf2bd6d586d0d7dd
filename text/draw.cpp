// text/draw.cpp: drawing text into the draw buffer and measuring it.
#include <algorithm>

#include "display/display.h"
#include "raster/raster.h"
#include "text/text.h"

// Glyph of a text byte: bytes 128..255 address glyphs 128..255, never 256..511.
static const uint8_t* glyph_of(const Font* font, char c) { return font->glyphs[uint8_t(c)]; }

// A glyph crossing an edge: one text_plot call per visible ink pixel, coloured
// colour_mul(colour, pixel); only the rows and columns on the screen are visited.
static void plot_clipped(long long pen_x, long long top, const uint8_t* g, uint32_t colour) {
    const int w = g[0];
    ScreenRect r;
    if (!clip_to_screen(pen_x, top, w, g[1], &r)) return;
    for (int y = r.y0; y < r.y1; y++) {
        const uint8_t* p = g + 2 + 3 * ((y - top) * w + (r.x0 - pen_x));
        for (int x = r.x0; x < r.x1; x++, p += 3) {
            uint32_t pixel = p[0] | (p[1] << 8) | (uint32_t(p[2]) << 16);
            if (pixel == TRANSPARENT_RGB) continue;
            blend_ops.text_plot(x, y, colour_mul(colour, pixel));
        }
    }
}

// True when the w x h box at (x, y) lies on the screen whole.
static bool wholly_on_screen(long long x, long long y, long long w, long long h) {
    ScreenRect r;
    return clip_to_screen(x, y, w, h, &r) && r.x1 - r.x0 == w && r.y1 - r.y0 == h;
}

void draw_text(int x, int y, const char* text, uint32_t colour) {
    const Font* font = text_state.current_font;
    if (!font || !blend_ops.text_plot || !blend_ops.text_blit) return;   // no font loaded yet
    const long long W = screen.screen_w;
    const long long line_height = text_state.line_height;
    long long pen_x = x, top = y;
    for (const char* s = text; *s && pen_x < W; s++) {
        if (*s == '\n') {
            top += line_height + 1;
            pen_x = x;
            continue;
        }
        const uint8_t* g = glyph_of(font, *s);
        int w = g[0], h = g[1];
        // The glyph's own height counts too: the copied line height may be
        // stale after the current font was reset under its name.
        long long box_h = std::max<long long>(line_height, h);
        if (wholly_on_screen(pen_x, top, w, box_h))
            blend_ops.text_blit(int(pen_x), int(top), g, colour);
        else
            plot_clipped(pen_x, top, g, colour);
        pen_x += w + 1;
    }
}

// Sum of (glyph width + 1) over at most n bytes, minus one. Without a font
// every glyph measures 0 wide.
static int measure(const char* text, long long n) {
    const Font* font = text_state.current_font;
    long long sum = 0;
    for (long long i = 0; i < n && text[i]; i++) sum += (font ? glyph_of(font, text[i])[0] : 0) + 1;
    return int(std::min<long long>(sum - 1, INT32_MAX));
}

int text_width(const char* text) { return measure(text, INT64_MAX); }
int text_width_n(const char* text, int n) { return measure(text, n); }

// One pass with the same answer as trying each i in turn: i is returned once
// width_n(i) + width_n(i + 1), twice the middle of character i, reaches 2x.
int text_caret_at(const char* text, int x) {
    const Font* font = text_state.current_font;
    long long left = -1;   // text_width_n(text, i)
    for (int i = 0;; i++) {
        if (!text[i]) return i;
        long long right = left + (font ? glyph_of(font, text[i])[0] : 0) + 1;
        if (left + right >= 2LL * x) return i;
        left = right;
    }
}
