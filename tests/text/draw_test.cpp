// tests/text/draw_test.cpp: drawing text (whole glyphs, clipped glyphs, lines,
// the right edge) and measuring it, with a tiny font written byte by byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"

namespace {

struct GlyphDef { int code; int w, h; const char* rows; };   // '#' ink 39, '.' background

// Line height 3. Glyphs 'Z' and newline are 0 x 0; every other glyph below 256
// not listed is 0 x 0 too, and 256..511 are 7 x 1 so that a byte read as
// signed or offset by 256 shows.
const GlyphDef GLYPHS[] = {
    {'A', 2, 3, "####" "##"},
    {'B', 3, 3, "#.#" ".#." "#.#"},
    {'C', 5, 3, "#####" "#...#" "##.##"},
    {'s', 1, 1, "#"},
    {200, 4, 1, "####"},
};

std::vector<uint8_t> tiny_font() {
    std::vector<uint8_t> file;
    for (int i = 0; i < GLYPH_COUNT; i++) {
        const GlyphDef* def = nullptr;
        for (const GlyphDef& d : GLYPHS)
            if (d.code == i) def = &d;
        if (def) {
            file.insert(file.end(), {uint8_t(def->w), uint8_t(def->h)});
            for (const char* r = def->rows; *r; r++) file.push_back(*r == '#' ? 39 : 0);
        } else if (i >= 256) {
            file.insert(file.end(), {7, 1, 39, 39, 39, 39, 39, 39, 39});
        } else {
            file.insert(file.end(), {0, 0});
        }
    }
    return file;
}

// 8 x 8 screen of either format, the tiny font current, tint mode.
struct TextDraw : ::testing::TestWithParam<int> {
    void SetUp() override {
        reset_all();
        use_test_screen(8, 8, GetParam());
        std::vector<uint8_t> file = tiny_font();
        font_load_bytes(file.data(), file.size(), "tiny");
        set_text_mode(TEXT_TINT);
    }
};
INSTANTIATE_TEST_SUITE_P(Formats, TextDraw, ::testing::Values(3, 4));

struct PictureCase { const char* name; const char* text; int x, y; const char* picture; };
const PictureCase PICTURES[] = {
    {"two glyphs, one pixel apart", "AB", 0, 0,
     "##.#.#..\n" "##..#...\n" "##.#.#..\n" "........\n"
     "........\n" "........\n" "........\n" "........\n"},
    {"newline goes back to x, one line height + 1 down", "A\nB", 1, 0,
     ".##.....\n" ".##.....\n" ".##.....\n" "........\n"
     ".#.#....\n" "..#.....\n" ".#.#....\n" "........\n"},
    {"first glyph clipped at x = -3, next one whole", "CA", -3, 0,
     "##.##...\n" ".#.##...\n" "##.##...\n" "........\n"
     "........\n" "........\n" "........\n" "........\n"},
    {"right edge ends the call, later lines too", "AAAB\nA", 1, 0,
     ".##.##.#\n" ".##.##.#\n" ".##.##.#\n" "........\n"
     "........\n" "........\n" "........\n" "........\n"},
    {"bottom-right corner", "A", 6, 6,
     "........\n" "........\n" "........\n" "........\n"
     "........\n" "........\n" "......##\n" "......##\n"},
    {"above the top; empty glyph advances one pixel", "AZA", 0, -2,
     "##..##..\n" "........\n" "........\n" "........\n"
     "........\n" "........\n" "........\n" "........\n"},
    {"bytes above 127 pick glyphs 128..255", "\xC8", 0, 0,
     "####....\n" "........\n" "........\n" "........\n"
     "........\n" "........\n" "........\n" "........\n"},
};

TEST_P(TextDraw, DrawsAndClipsPictures) {
    for (const PictureCase& c : PICTURES) {
        SCOPED_TRACE(c.name);
        clear_test_screen();
        draw_text(c.x, c.y, c.text, 0xFFFFFF);
        EXPECT_EQ(draw_picture(), c.picture);
    }
}

// What draw_text hands to the text mode's two operations.
struct Call { int x, y; uint32_t colour; bool operator==(const Call&) const = default; };
static struct { std::vector<Call> blits, plots; } captured;
void capture_blit(int x, int y, const uint8_t*, uint32_t colour) { captured.blits.push_back({x, y, colour}); }
void capture_plot(int x, int y, uint32_t colour) { captured.plots.push_back({x, y, colour}); }

TEST_P(TextDraw, WholeGlyphOnlyWhenTheLineBoxIsOnScreen) {
    struct Case { const char* name; const char* text; int x, y; std::vector<Call> blits, plots; };
    const uint32_t RED = 0xFF0000, INKED = 0xFC0000;   // 255 * 253 >> 8 = 252
    const Case cases[] = {
        {"inside", "A", 0, 0, {{0, 0, RED}}, {}},
        {"touching the far corner", "A", 6, 5, {{6, 5, RED}}, {}},
        {"glyph fits, line box does not", "s", 0, 6, {}, {{0, 6, INKED}}},
        {"left edge", "A", -1, 0, {}, {{0, 0, INKED}, {0, 1, INKED}, {0, 2, INKED}}},
        {"right edge", "A", 7, 1, {}, {{7, 1, INKED}, {7, 2, INKED}, {7, 3, INKED}}},
        {"top edge", "A", 3, -2, {}, {{3, 0, INKED}, {4, 0, INKED}}},
        {"far off screen", "A", -1000000000, 2000000000, {}, {}},
    };
    blend_ops.text_blit = capture_blit;
    blend_ops.text_plot = capture_plot;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        captured = {};
        draw_text(c.x, c.y, c.text, RED);
        EXPECT_EQ(captured.blits, c.blits);
        EXPECT_EQ(captured.plots, c.plots);
    }
}

// Resetting the current font under its name leaves the copied line height as it
// was; a font of empty glyphs had 0, so the 1-pixel blank glyphs are taller.
TEST_P(TextDraw, StaleLineHeightNeverSendsAnOffScreenGlyphToTheCopy) {
    const std::vector<uint8_t> flat(2 * GLYPH_COUNT, 0);   // 512 records of 0 x 0
    font_load_bytes(flat.data(), flat.size(), "flat");
    ASSERT_EQ(text_state.line_height, 0);
    font_create("flat");
    blend_ops.text_blit = capture_blit;
    blend_ops.text_plot = capture_plot;
    captured = {};
    draw_text(2, 8, "A", 0xFFFFFF);   // the row just below the screen
    EXPECT_TRUE(captured.blits.empty());
    EXPECT_TRUE(captured.plots.empty());
}

TEST_P(TextDraw, BlankFontDrawsDots) {
    font_select_by_name("never loaded");
    clear_test_screen();
    draw_text(0, 0, "AB", 0xFFFFFF);
    EXPECT_EQ(draw_pixel(0, 0), 0x7F0000u);   // tint of the blank glyph 0x800000
    EXPECT_EQ(draw_pixel(1, 0), 0u);
    EXPECT_EQ(draw_pixel(2, 0), 0x7F0000u);
}

TEST_P(TextDraw, MeasuresWidths) {
    struct Case { const char* text; int n; int width; };   // n < 0: text_width
    const Case cases[] = {
        {"", -1, -1},     {"A", -1, 2},    {"AB", -1, 6},  {"AZA", -1, 6},
        {"A\nA", -1, 6},  {"\xC8", -1, 4}, {"AB", 0, -1},  {"AB", 1, 2},
        {"AB", 2, 6},     {"AB", 9, 6},    {"", 3, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " n=" + std::to_string(c.n));
        EXPECT_EQ(c.n < 0 ? text_width(c.text) : text_width_n(c.text, c.n), c.width);
    }
}

TEST_P(TextDraw, CaretGoesToTheNearestBoundary) {
    struct Case { const char* text; int x; int index; };
    const Case cases[] = {
        {"AB", 0, 0},   {"AB", 1, 1},  {"AB", 4, 1}, {"AB", 5, 2},
        {"AB", 100, 2}, {"", 0, 0},    {"", 7, 0},   {"ZA", 0, 1},   // 0-wide first glyph
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " x=" + std::to_string(c.x));
        EXPECT_EQ(text_caret_at(c.text, c.x), c.index);
    }
}

}  // namespace
