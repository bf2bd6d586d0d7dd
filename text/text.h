// text/text.h: the font registry, the font file, drawing and measuring text.
#pragma once
#include <cstddef>
#include <cstdint>

constexpr int GLYPH_COUNT = 512;
constexpr int MAX_FONTS = 100;

// A font owns its 512 glyph images (Image: width, height, then 3-byte pixels
// blue, green, red; TRANSPARENT_RGB marks a clear pixel). Every glyph pointer
// is always valid.
struct Font {
    uint8_t* glyphs[GLYPH_COUNT] = {};
    uint8_t  line_height = 1;          // the tallest glyph
};

// Written by font_select; read by text drawing, measuring and menu layout.
struct TextState {
    Font* current_font = nullptr;
    int   line_height = 0;             // copy of the current font's line_height
};
extern TextState text_state;

// Loads a font file under a name (a missing file gives a blank font) and makes
// it current; the first load also chooses the blend operations. Only a regular
// file of up to 64 MiB is read: anything else gives a blank font and one line on stderr.
void  font_load(const char* path, const char* name);
// From an in-memory file image; the same rules as font_load (for tests and fuzzing).
void  font_load_bytes(const uint8_t* data, size_t size, const char* name);
Font* font_create(const char* name);          // (re)sets a blank font under the name
void  font_select(Font* font);
Font* font_select_by_name(const char* name);  // unknown names get a blank font
void  font_reset();                           // frees the registry

// Draws into the draw buffer with the current font and text mode; clips.
void draw_text(int x, int y, const char* text, uint32_t colour);
int  text_width(const char* text);            // -1 for the empty text
int  text_width_n(const char* text, int n);
int  text_caret_at(const char* text, int x);  // nearest character boundary to x
