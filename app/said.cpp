// app/said.cpp: the line at the bottom of the screen that says what a command
// did (or why it did nothing), and the keys as the view loop reads them.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "raster/raster.h"
#include "text/text.h"

constexpr uint32_t SAY_MS = 5000;   // how long a line stays

bool key_held(int vk) { return (input_state.keys[vk] & KEY_DOWN) != 0; }
bool key_went_down(int vk) { return key_held(vk) && !(input_state.keys_prev[vk] & KEY_DOWN); }

static struct {
    std::string text;
    uint32_t    until_ms = 0;
    bool        showing = false;
} said;

void said_reset() { said = {}; }

void view_say(const std::string& text, bool error, uint32_t ms) {
    said.text = text;
    said.until_ms = ticks_ms() + (ms ? ms : SAY_MS);
    said.showing = true;
    if (error) std::fprintf(stderr, "vremble: %s\n", text.c_str());
}

bool view_saying(const char* text) { return said.showing && said.text == text; }

const char* view_said() { return said.showing ? said.text.c_str() : ""; }

void view_unsay() { said.showing = false; }

// Over the picture at the bottom of the screen, on a dark band so that it
// reads on any picture; one line, cut at the screen's edge.
void draw_said() {
    if (!said.showing) return;
    if (int32_t(ticks_ms() - said.until_ms) >= 0) {
        said.showing = false;
        return;
    }
    const int h = text_state.line_height, y = screen.screen_h - h - 4;
    for (int row = y - 1; row < y + h + 1; row++)
        for (int x = 0; x < screen.screen_w; x++) pixel_ops.put_pixel(x, row, (pixel_ops.get_pixel(x, row) >> 2) & 0x3F3F3F);
    draw_text(4, y, said.text.c_str(), 0xFFFFFF);
}
