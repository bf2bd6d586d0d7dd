// tools/fontgen.cpp: vremble-fontgen, which renders a TrueType or OpenType font
// at one pixel size into the explorer's bitmap font file.
//
// The file is 512 glyph records: width, height, then width x height one-byte
// values. Bytes 32..126 and 160..255 get the ISO-8859-1 characters; the rest
// (controls, and glyphs 256..511 that text never draws) are empty 0 x 0 records.
// Every drawn glyph has the same height and starts on the same top line, so text
// shares one baseline; its width is the advance less the one pixel that text
// drawing puts between glyphs, widened where the ink reaches further.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/util.h"

constexpr int GLYPH_COUNT = 512;
constexpr int MIN_PIXELS = 4, MAX_PIXELS = 150;
// Coverage 1..255 maps onto the ink values 17..39 (grey 11..253 once loaded).
constexpr int INK_MIN = 17, INK_MAX = 39;

static const char USAGE[] =
    "usage: vremble-fontgen FONT PIXELS OUTPUT\n"
    "  Renders the TrueType or OpenType FONT at PIXELS pixels per em (4 to 150)\n"
    "  into the bitmap font file OUTPUT (for example font.dat).\n"
    "  Glyphs 32..126 and 160..255 are the ISO-8859-1 characters, anti-aliased;\n"
    "  the others are empty. OUTPUT is replaced only once it is complete;\n"
    "  '-' writes to standard output.\n";

static struct {
    const char* program = "vremble-fontgen";
} gen;

[[noreturn]] static void fail(const std::string& message) {
    std::fprintf(stderr, "%s: %s\n", gen.program, message.c_str());
    std::exit(1);
}

// A rendered glyph before it is placed on the common top line.
struct Rendered {
    bool present = false;              // false: an empty 0 x 0 record
    int  advance = 0;                  // pixels
    int  left = 0, top = 0;            // bitmap offset from the pen and above the baseline
    int  width = 0, rows = 0;
    std::vector<uint8_t> coverage;     // width x rows, 0..255
};

static bool is_drawn_code(int code) { return (code >= 32 && code <= 126) || (code >= 160 && code <= 255); }

static uint8_t ink_value(uint8_t coverage) {
    if (coverage == 0) return 0;
    return uint8_t(std::clamp(16 + (coverage + 5) / 11, INK_MIN, INK_MAX));
}

static Rendered render(FT_Face face, int code) {
    Rendered r;
    FT_UInt index = FT_Get_Char_Index(face, FT_ULong(code));
    if (index == 0) return r;   // the font lacks the character
    // Outlines first; a font with only bitmap strikes still gives its bitmaps.
    if (FT_Load_Glyph(face, index, FT_LOAD_NO_BITMAP) != 0 && FT_Load_Glyph(face, index, FT_LOAD_DEFAULT) != 0)
        return r;
    FT_GlyphSlot slot = face->glyph;
    if (FT_Render_Glyph(slot, FT_RENDER_MODE_NORMAL) != 0) return r;
    const FT_Bitmap& bm = slot->bitmap;
    bool mono = bm.pixel_mode == FT_PIXEL_MODE_MONO;
    if (!mono && bm.pixel_mode != FT_PIXEL_MODE_GRAY && bm.rows > 0) return r;
    r.present = true;
    r.advance = int((slot->advance.x + 32) >> 6);
    r.left = slot->bitmap_left;
    r.top = slot->bitmap_top;
    r.width = int(bm.width);
    r.rows = int(bm.rows);
    r.coverage.resize(size_t(r.width) * r.rows);
    for (int y = 0; y < r.rows; y++) {
        // A negative pitch means the rows are stored bottom first.
        int stored = bm.pitch >= 0 ? y : r.rows - 1 - y;
        const uint8_t* row = bm.buffer + ptrdiff_t(stored) * std::abs(bm.pitch);
        for (int x = 0; x < r.width; x++) {
            uint8_t c = mono ? ((row[x >> 3] >> (7 - (x & 7))) & 1 ? 255 : 0) : row[x];
            r.coverage[size_t(y) * r.width + x] = c;
        }
    }
    return r;
}

static std::vector<uint8_t> build_font(FT_Face face) {
    std::vector<Rendered> glyphs(256);
    int top = 0, bottom = 0;   // above and below the baseline, over every inked glyph
    bool any = false;
    for (int code = 0; code < 256; code++) {
        if (!is_drawn_code(code)) continue;
        glyphs[code] = render(face, code);
        const Rendered& r = glyphs[code];
        if (!r.present || r.rows == 0) continue;
        top = any ? std::max(top, r.top) : r.top;
        bottom = any ? std::min(bottom, r.top - r.rows) : r.top - r.rows;
        any = true;
    }
    if (!any) fail("the font has none of the ISO-8859-1 characters");
    int height = top - bottom;
    if (height > 255) fail("glyphs are " + std::to_string(height) + " pixels tall; the file allows 255");

    std::vector<uint8_t> file;
    for (int code = 0; code < GLYPH_COUNT; code++) {
        if (code >= 256 || !glyphs[code].present) {
            file.insert(file.end(), {0, 0});
            continue;
        }
        const Rendered& r = glyphs[code];
        // Columns x0..x1 around the pen cover the advance and all the ink.
        int x0 = std::min(0, r.left);
        int x1 = std::max(r.advance - 1, r.left + r.width);
        int w = x1 - x0;
        if (w > 255) fail("glyph " + std::to_string(code) + " is " + std::to_string(w) +
                          " pixels wide; the file allows 255");
        file.push_back(uint8_t(w));
        file.push_back(uint8_t(height));
        for (int j = 0; j < height; j++) {
            int y = j - (top - r.top);   // row in the bitmap
            for (int k = 0; k < w; k++) {
                int x = k + x0 - r.left;
                bool inside = y >= 0 && y < r.rows && x >= 0 && x < r.width;
                file.push_back(inside ? ink_value(r.coverage[size_t(y) * r.width + x]) : 0);
            }
        }
    }
    return file;
}

// A regular (or new) OUTPUT is written beside itself and renamed, so it is either
// the old file or the whole new one; a symlink's target is replaced the same way,
// a device or FIFO is written as it is, and "-" is standard output.
static void write_output(const char* path, const std::vector<uint8_t>& bytes) {
    char reason[300];
    if (!file_save(path, bytes.data(), bytes.size(), SAVE_INTO_OTHER_FILES | SAVE_DASH_IS_STDOUT,
                   reason, sizeof reason))
        fail(std::string("cannot write '") + path + "': " + reason);
}

static int parse_pixels(const char* text) {
    char* end = nullptr;
    errno = 0;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < MIN_PIXELS || v > MAX_PIXELS)
        fail(std::string("pixel size '") + text + "' is not a whole number from " +
             std::to_string(MIN_PIXELS) + " to " + std::to_string(MAX_PIXELS));
    return int(v);
}

int main(int argc, char** argv) {
    std::vector<const char*> args;
    for (int i = 1; i < argc; i++) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(USAGE, stdout);
            return 0;
        }
        if (argv[i][0] == '-' && argv[i][1] != 0) fail(std::string("unknown option '") + argv[i] + "' (see --help)");
        args.push_back(argv[i]);
    }
    if (args.size() != 3)
        fail("expected FONT PIXELS OUTPUT, got " + std::to_string(args.size()) + " arguments (see --help)");
    const char* font_path = args[0];
    int pixels = parse_pixels(args[1]);
    const char* out_path = args[2];

    FT_Library library;
    if (FT_Init_FreeType(&library) != 0) fail("cannot start FreeType");
    FT_Face face;
    if (FT_New_Face(library, font_path, 0, &face) != 0)
        fail(std::string("cannot read '") + font_path + "' as a TrueType or OpenType font");
    if (FT_Select_Charmap(face, FT_ENCODING_UNICODE) != 0)
        fail(std::string("'") + font_path + "' has no Unicode character map");
    if (FT_Set_Pixel_Sizes(face, 0, FT_UInt(pixels)) != 0)
        fail(std::string("'") + font_path + "' cannot be drawn at " + std::to_string(pixels) + " pixels");

    std::vector<uint8_t> bytes = build_font(face);
    FT_Done_Face(face);
    FT_Done_FreeType(library);
    write_output(out_path, bytes);
    return 0;
}
