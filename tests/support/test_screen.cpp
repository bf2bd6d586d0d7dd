// tests/support/test_screen.cpp: heap-backed test screens and pixel readers.
#include "tests/support/support.h"

#include <cstdlib>
#include <cstring>

#include "display/display.h"
#include "raster/raster.h"

static struct {
    uint8_t* blocks[3] = {};
} test_screen;

void release_test_screen() {
    for (uint8_t*& b : test_screen.blocks) {
        std::free(b);
        b = nullptr;
    }
    screen.display_bits = screen.draw_bits = screen.saved_bits = nullptr;
}

void use_test_screen(int w, int h, int bpp) {
    release_test_screen();
    int pitch = w * bpp + 5;
    for (uint8_t*& b : test_screen.blocks) b = static_cast<uint8_t*>(std::calloc(size_t(pitch) * h, 1));
    screen.screen_w = w;
    screen.screen_h = h;
    screen.bytes_per_pixel = bpp;
    screen.display_bits = test_screen.blocks[0];
    screen.draw_bits = test_screen.blocks[1];
    screen.saved_bits = test_screen.blocks[2];
    screen.display_pitch = screen.draw_pitch = screen.saved_pitch = pitch;
    select_pixel_ops();
}

void clear_test_screen(uint8_t fill) {
    for (uint8_t* b : test_screen.blocks)
        if (b) std::memset(b, fill, size_t(screen.draw_pitch) * screen.screen_h);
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
