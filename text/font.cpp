// text/font.cpp: the font registry, the font file and the current font.
#include "text/text.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "raster/raster.h"
#include "util/util.h"

TextState text_state;

// Entries are appended in creation order and never removed until font_reset.
static struct {
    char* names[MAX_FONTS] = {};
    Font* fonts[MAX_FONTS] = {};
    int   count = 0;
} registry;

// Ink values 17..39 load as grey 11 * (v - 16); every other value is background.
constexpr uint8_t INK_MIN = 17, INK_MAX = 39;

// A 1 x 1 glyph of colour 0x800000: text drawn with a blank font shows as dots.
static uint8_t* new_blank_glyph() {
    uint8_t* g = static_cast<uint8_t*>(mem_alloc(5));
    g[0] = 1; g[1] = 1; g[2] = 0x00; g[3] = 0x00; g[4] = 0x80;
    return g;
}

static bool name_matches(const char* a, const char* b) {
    for (;; a++, b++) {
        if (to_lower_ascii(*a) != to_lower_ascii(*b)) return false;
        if (*a == 0) return true;
    }
}

static int find_entry(const char* name) {
    for (int i = 0; i < registry.count; i++)
        if (name_matches(registry.names[i], name)) return i;
    return -1;
}

// The entry for a name, appended when new, with the given spelling stored.
// A full registry takes no new names: the caller gets -1.
static int claim_entry(const char* name) {
    int i = find_entry(name);
    if (i < 0) {
        if (registry.count >= MAX_FONTS) return -1;
        i = registry.count++;
        registry.fonts[i] = new Font{};
    }
    text_assign(&registry.names[i], name);
    return i;
}

// What a name gets once the registry is full: the last entry's font, untouched.
static Font* overflow_font() { return registry.fonts[MAX_FONTS - 1]; }

// Glyphs are replaced one by one; a slot never holds a freed pointer.
static void store_glyph(Font* font, int i, uint8_t* glyph) {
    std::free(font->glyphs[i]);
    font->glyphs[i] = glyph;
}

static void update_line_height(Font* font) {
    int tallest = 0;
    for (uint8_t* g : font->glyphs) tallest = imax(tallest, g[1]);
    font->line_height = uint8_t(tallest);
}

// Loading a font completes the set-up of blended text drawing, once.
static void finish_load(const char* name) {
    font_select_by_name(name);
    if (!blend_ops.darken_pixel) select_blend_ops();
}

Font* font_create(const char* name) {
    int i = claim_entry(name);
    if (i < 0) return overflow_font();
    Font* font = registry.fonts[i];
    for (int k = 0; k < GLYPH_COUNT; k++) store_glyph(font, k, new_blank_glyph());
    font->line_height = 1;
    return font;
}

void font_load_bytes(const uint8_t* data, size_t size, const char* name) {
    int e = claim_entry(name);
    if (e >= 0) {
        Font* font = registry.fonts[e];
        size_t pos = 0;
        for (int i = 0; i < GLYPH_COUNT; i++) {
            if (size - pos < 2) {                 // width or height byte missing
                pos = size;
                store_glyph(font, i, new_blank_glyph());
                continue;
            }
            int w = data[pos], h = data[pos + 1];
            pos += 2;
            size_t n = size_t(w) * size_t(h);
            uint8_t* g = static_cast<uint8_t*>(mem_alloc(2 + 3 * n));
            g[0] = uint8_t(w);
            g[1] = uint8_t(h);
            // Pixels past the end of the data load as transparent.
            size_t have = size - pos < n ? size - pos : n;
            uint8_t* p = g + 2;
            for (size_t k = 0; k < n; k++, p += 3) {
                int v = k < have ? data[pos + k] : 0;
                if (v >= INK_MIN && v <= INK_MAX) {
                    uint8_t grey = uint8_t(11 * v - 176);
                    p[0] = p[1] = p[2] = grey;
                } else {
                    p[0] = uint8_t(TRANSPARENT_RGB);
                    p[1] = uint8_t(TRANSPARENT_RGB >> 8);
                    p[2] = uint8_t(TRANSPARENT_RGB >> 16);
                }
            }
            pos += have;
            store_glyph(font, i, g);
        }
        update_line_height(font);
    }
    finish_load(name);
}

void font_load(const char* path, const char* name) {
    // The largest useful file is 512 records of 2 + 255 * 255 bytes (under 32 MiB);
    // a regular file up to twice that is read, anything else is not a font.
    constexpr size_t MAX_FILE_SIZE = size_t(64) << 20;
    uint8_t* data = nullptr;
    size_t size = 0;
    FileStatus status = file_read_regular(path, MAX_FILE_SIZE, &data, &size);
    if (status != FILE_OK) {
        if (status != FILE_MISSING)
            std::fprintf(stderr, "vremble: %s is %s; text shows as dots\n", path, file_status_text(status));
        font_create(name);
        finish_load(name);
        return;
    }
    font_load_bytes(data, size, name);
    std::free(data);
}

void font_select(Font* font) {
    if (text_state.current_font == font) return;
    text_state.current_font = font;
    text_state.line_height = font ? font->line_height : 0;
}

Font* font_select_by_name(const char* name) {
    text_state.current_font = nullptr;
    int i = find_entry(name);
    font_select(i >= 0 ? registry.fonts[i] : font_create(name));
    return text_state.current_font;
}

void font_reset() {
    for (int i = 0; i < registry.count; i++) {
        for (uint8_t* g : registry.fonts[i]->glyphs) std::free(g);
        delete registry.fonts[i];
        std::free(registry.names[i]);
    }
    registry = {};
    text_state = TextState{};
}
