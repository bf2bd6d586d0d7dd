// tests/support/support.h: fixtures shared by the test programs.
#pragma once
#include <cstdint>
#include <string>

// Restores every layer the test program links to its start values.
void reset_all();

// A test screen on the headless display (headless_start), w x h at bpp bytes per
// pixel, with the display left locked so display_bits stays valid. Pitches are
// longer than a row (the display's differs from the others') so that pitch and
// width mix-ups show. Selects the pixel tables for bpp. Released by the next
// call or by release_test_screen, which also resets the headless backend.
void use_test_screen(int w, int h, int bpp);
void clear_test_screen(uint8_t fill = 0);      // all three buffers, every byte
void release_test_screen();

// Reads pixel (x, y) of a buffer straight from its bytes, as 0xRRGGBB.
uint32_t draw_pixel(int x, int y);
uint32_t saved_pixel(int x, int y);
uint32_t display_pixel(int x, int y);

// The draw buffer as text, one line per row: '.' for black, '#' for anything else.
std::string draw_picture();
