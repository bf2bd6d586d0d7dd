// tests/support/test_screen.cpp: test screens on the headless display, and pixel readers.
#include "tests/support/support.h"

#include <cstring>

#include "display/display.h"
#include "display/platform_headless.h"

// Also returns the headless backend to its start values, as every reset_all
// begins here.
void release_test_screen() { headless_reset(); }

// A full headless start-up; the display stays locked so tests may write it directly.
void use_test_screen(int w, int h, int bpp) {
    release_display();
    headless_start(w, h, bpp);
    lock_display();
}

void clear_test_screen(uint8_t fill) {
    size_t rows = size_t(screen.screen_h);
    if (screen.display_bits) std::memset(screen.display_bits, fill, size_t(screen.display_pitch) * rows);
    if (screen.draw_bits) std::memset(screen.draw_bits, fill, size_t(screen.draw_pitch) * rows);
    if (screen.saved_bits) std::memset(screen.saved_bits, fill, size_t(screen.saved_pitch) * rows);
}

static uint32_t read_pixel(const uint8_t* bits, int pitch, int x, int y) {
    const uint8_t* p = bits + y * pitch + x * screen.bytes_per_pixel;
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

uint32_t draw_pixel(int x, int y) { return read_pixel(screen.draw_bits, screen.draw_pitch, x, y); }
uint32_t saved_pixel(int x, int y) { return read_pixel(screen.saved_bits, screen.saved_pitch, x, y); }
uint32_t display_pixel(int x, int y) {
    return read_pixel(screen.display_bits, screen.display_pitch, x, y);
}

std::string draw_picture() {
    std::string out;
    for (int y = 0; y < screen.screen_h; y++) {
        for (int x = 0; x < screen.screen_w; x++) out += draw_pixel(x, y) ? '#' : '.';
        out += '\n';
    }
    return out;
}
