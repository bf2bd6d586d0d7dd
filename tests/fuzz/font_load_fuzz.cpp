// tests/fuzz/font_load_fuzz.cpp: any bytes as a font file, then every glyph drawn
// in the input's text mode across the edges of a small screen, and measured.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "text/text.h"

// A screen just large enough to hold whole glyphs of small fonts, so both the
// whole-glyph and the clipped path run. The buffer is exactly its size, so a
// write past it is caught.
static struct {
    std::vector<uint8_t> pixels;
} fuzz;

static void use_screen(int w, int h, int bpp) {
    fuzz.pixels.assign(size_t(w) * bpp * h, 0x40);
    screen.screen_w = w;
    screen.screen_h = h;
    screen.bytes_per_pixel = bpp;
    screen.draw_bits = screen.saved_bits = screen.display_bits = fuzz.pixels.data();
    screen.draw_pitch = screen.saved_pitch = screen.display_pitch = w * bpp;
    select_pixel_ops();
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    font_reset();
    raster_reset();
    // The last byte, which the loader also reads, picks the format, mode and position.
    uint8_t knob = size ? data[size - 1] : 0;
    use_screen(48, 32, knob & 1 ? 3 : 4);
    font_load_bytes(data, size, "fuzz");
    set_text_mode((knob >> 1) & 3);

    char text[256];
    for (int i = 0; i < 255; i++) text[i] = char(i + 1);   // every glyph, newline included
    text[255] = 0;
    int x = int(knob >> 3) - 20, y = int(knob & 7) * 6 - 12;
    draw_text(x, y, text, 0xFFFFFF);
    draw_text(screen.screen_w - 3, screen.screen_h - 3, text + 64, 0x808080);
    int width = text_width(text);
    text_caret_at(text, width / 2);
    text_width_n(text, int(knob));

    // Unknown names, and the same font asked for by another spelling.
    font_select_by_name("FUZZ");
    font_select_by_name("other");
    draw_text(-1, -1, "ab\ncd", 0xFF0000);
    font_reset();
    return 0;
}
