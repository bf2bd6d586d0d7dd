// display/screen.h: the screen record, the canvas that every drawing part
// writes into. The display fills it in; the raster draws on it and needs
// nothing else of the display.
#pragma once
#include <cstdint>

// Written by the display set-up and change_resolution; read by every drawing part.
// Pixel (x, y) of a buffer starts at bits + y * pitch + x * bytes_per_pixel and
// its bytes are blue, green, red (a 4-byte pixel has a fourth, unused byte).
struct Screen {
    int      screen_w = 0, screen_h = 0;
    int      bytes_per_pixel = 0;                     // 3 or 4
    uint8_t* display_bits = nullptr; int display_pitch = 0;   // valid only while locked
    uint8_t* draw_bits = nullptr;    int draw_pitch = 0;      // each frame is composed here
    uint8_t* saved_bits = nullptr;   int saved_pitch = 0;     // the last finished picture
};
extern Screen screen;

// The drawing layer's tables are chosen for bytes_per_pixel; this hook keeps
// them in step with it. The display calls it right after it sets the format,
// before anything is drawn: with changed false at each set-up, true when a
// change of resolution or a resume gave the other depth. The program's set-up
// fills it once (display_reset leaves it); while it is null nothing is called.
using ScreenFormatHook = void (*)(bool changed);
void screen_set_format_hook(ScreenFormatHook hook);
void screen_format_set(bool changed);   // the display's side: calls the hook, if one is set
