// tests/text/font_test.cpp: the font file loader, the registry and the current font.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Width 1, height 1, then one pixel stored blue, green, red. It reads as 0x800000, a dark red that
// no grey ink value can produce, so a blank glyph cannot be mistaken for a loaded one.
const Bytes BLANK_GLYPH = {1, 1, 0x00, 0x00, 0x80};

// The reset releases any test screen, so it has to come before the new one is made. The screen
// must exist before a font loads, since loading sets up blending for its format.
struct FontFile : ::testing::Test {
    void SetUp() override {
        reset_all();
        use_test_screen(8, 6, 4);
    }
};

// Takes the length from the glyph's own header: two size bytes, then three bytes per pixel. A
// glyph with a zero side is just its header.
Bytes glyph_bytes(const uint8_t* g) { return Bytes(g, g + 2 + 3 * g[0] * g[1]); }

// The pixel (k, j) of a glyph as 0xRRGGBB.
uint32_t glyph_pixel(const uint8_t* g, int k, int j) {
    // Pixels are packed row by row with no padding, so in a glyph 2 wide, pixel (1, 1) starts at
    // byte 2 + 3 * 3 = 11.
    const uint8_t* p = g + 2 + 3 * (j * g[0] + k);
    return p[0] | (p[1] << 8) | (p[2] << 16);
}

void load(const Bytes& file, const char* name) { font_load_bytes(file.data(), file.size(), name); }

// Checks from the given index to the last glyph, so a test can skip the glyphs its file did
// supply.
bool all_blank(const Font* f, int from) {
    for (int i = from; i < GLYPH_COUNT; i++)
        if (glyph_bytes(f->glyphs[i]) != BLANK_GLYPH) return false;
    return true;
}

}  // namespace

TEST_F(FontFile, EmptyFileGivesBlankGlyphsLineHeightOneAndBlendOps) {
    load({}, "empty");
    const Font* f = text_state.current_font;
    ASSERT_NE(f, nullptr);
    EXPECT_TRUE(all_blank(f, 0));
    EXPECT_EQ(f->line_height, 1);
    EXPECT_EQ(text_state.line_height, 1);
    // The first load completes the blend set-up for the screen's format.
    EXPECT_NE(blend_ops.lighten_pixel, nullptr);
    EXPECT_NE(blend_ops.text_blit, nullptr);
}

// Ink runs from 17 to 39 and loads as (value - 16) * 11 in each channel: 28 gives 132, or 0x84,
// and 39 gives 253, or 0xFD. The cases 16 and 40 sit just outside both ends.
TEST_F(FontFile, InkValuesLoadAsGreyEverythingElseTransparent) {
    struct Case { uint8_t value; uint32_t pixel; };
    static const Case CASES[] = {
        {0, TRANSPARENT_RGB},  {16, TRANSPARENT_RGB}, {17, 0x0B0B0B},  {28, 0x848484},
        {39, 0xFDFDFD},        {40, TRANSPARENT_RGB}, {255, TRANSPARENT_RGB},
    };
    // One row as wide as the table, so pixel k of glyph 0 belongs to case k.
    Bytes file = {uint8_t(std::size(CASES)), 1};
    for (const Case& c : CASES) file.push_back(c.value);
    load(file, "ink");
    const uint8_t* g = text_state.current_font->glyphs[0];
    for (int k = 0; k < int(std::size(CASES)); k++) {
        SCOPED_TRACE(int(CASES[k].value));
        EXPECT_EQ(glyph_pixel(g, k, 0), CASES[k].pixel);
    }
}

TEST_F(FontFile, EmptyRecordsTakeNoPixelsAndLineHeightIsTallestGlyph) {
    // glyph 0: 0 x 9, glyph 1: 3 x 0, glyph 2: 2 x 2 (ink 17, 18, 19, 20), glyph 3: 1 x 5.
    Bytes file = {0, 9, 3, 0, 2, 2, 17, 18, 19, 20, 1, 5, 39, 39, 39, 39, 39};
    // Supplies a record for every remaining glyph. Were an empty record to consume a pixel byte,
    // the later ones would be read out of step, which the check on glyph 511 can show.
    for (int i = 4; i < GLYPH_COUNT; i++) file.insert(file.end(), {1, 1, 39});
    load(file, "zero");
    const Font* f = text_state.current_font;
    EXPECT_EQ(glyph_bytes(f->glyphs[0]), (Bytes{0, 9}));
    EXPECT_EQ(glyph_bytes(f->glyphs[1]), (Bytes{3, 0}));
    EXPECT_EQ(glyph_bytes(f->glyphs[2]), (Bytes{2, 2, 11, 11, 11, 22, 22, 22, 33, 33, 33, 44, 44, 44}));
    EXPECT_EQ(glyph_bytes(f->glyphs[3])[1], 5);
    EXPECT_EQ(glyph_bytes(f->glyphs[511]), (Bytes{1, 1, 253, 253, 253}));
    EXPECT_EQ(f->line_height, 9);   // the 0-wide glyph is the tallest
    EXPECT_EQ(text_state.line_height, 9);
}

TEST_F(FontFile, TruncatedFileEndsInTransparentPixelsThenBlankGlyphs) {
    struct Case { const char* name; Bytes file; Bytes glyph0; };
    // The transparent pixel's bytes in stored order, reading as 0x123456.
    static const uint8_t T0 = 0x56, T1 = 0x34, T2 = 0x12;
    // The first file has three of its four pixels, so only the last is filled in as transparent.
    // With both size bytes present the glyph keeps its size even without pixels; with the height
    // missing, the whole glyph is blank.
    const Case cases[] = {
        {"pixels cut short", {2, 2, 39, 17, 39},
         {2, 2, 253, 253, 253, 11, 11, 11, 253, 253, 253, T0, T1, T2}},
        {"no pixels at all", {1, 2}, {1, 2, T0, T1, T2, T0, T1, T2}},
        {"height byte missing", {7}, BLANK_GLYPH},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        load(c.file, c.name);
        const Font* f = text_state.current_font;
        EXPECT_EQ(glyph_bytes(f->glyphs[0]), c.glyph0);
        EXPECT_TRUE(all_blank(f, 1));
    }
}

TEST_F(FontFile, LoadsFromDiskAndMissingFileGivesBlankFont) {
    std::string path = ::testing::TempDir() + "vremble_font_test.dat";
    FILE* out = std::fopen(path.c_str(), "wb");
    ASSERT_NE(out, nullptr);
    // A 2 x 1 glyph: 39 is full ink, and 5 lies below the ink range, so it loads as transparent.
    // The file ends there, leaving the other glyphs blank.
    const uint8_t record[] = {2, 1, 39, 5};
    std::fwrite(record, 1, sizeof record, out);
    std::fclose(out);

    font_load(path.c_str(), "orvane_normal");
    Font* loaded = text_state.current_font;
    EXPECT_EQ(glyph_bytes(loaded->glyphs[0]), (Bytes{2, 1, 253, 253, 253, 0x56, 0x34, 0x12}));
    EXPECT_TRUE(all_blank(loaded, 1));
    std::remove(path.c_str());

    // A different name is used so that the failed load makes its own entry and can be told apart
    // from the loaded font.
    font_load((path + ".missing").c_str(), "other");
    EXPECT_NE(text_state.current_font, loaded);
    EXPECT_TRUE(all_blank(text_state.current_font, 0));
    EXPECT_NE(blend_ops.text_plot, nullptr);
}

// Only a regular file of up to 64 MiB is read: a FIFO named font.dat would block
// the start and /dev/zero never ends. Each gives a blank font and one line.
TEST_F(FontFile, LoaderReadsRegularFilesOnly) {
    // mkdtemp replaces the X's in place, so this has to be a writable array.
    char tmpl[] = "/tmp/font_test.XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    std::string dir = tmpl, fifo = dir + "/fifo.dat", zero = dir + "/zero.dat", big = dir + "/big.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_symlink("/dev/zero", zero);
    std::ofstream(big) << std::string(1, '\x03');   // a wide glyph, were it read
    // One byte over the limit. Read as a font, the file would start with a 3 x 0 glyph, which the
    // blank check would catch.
    std::filesystem::resize_file(big, (size_t(64) << 20) + 1);   // sparse
    // The directory itself is the fourth path that is not a regular file.
    for (const std::string& p : {fifo, zero, big, dir}) {
        SCOPED_TRACE(p);
        testing::internal::CaptureStderr();
        font_load(p.c_str(), "orvane_normal");
        std::string said = testing::internal::GetCapturedStderr();
        // Counting newlines catches both silence and repeated messages; the next check makes sure
        // the line names the path.
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << said;
        EXPECT_NE(said.find(p), std::string::npos) << said;
        EXPECT_TRUE(all_blank(text_state.current_font, 0));
    }
    std::filesystem::remove_all(dir);
}

TEST_F(FontFile, NamesMatchWithoutCaseAndReloadReusesTheEntry) {
    load({3, 2, 39, 39, 39, 39, 39, 39}, "orvane_normal");
    Font* f = text_state.current_font;
    // Makes another font current, so the selection below has to switch back and restore the line
    // height of 2.
    load({}, "other");
    EXPECT_EQ(font_select_by_name("ORVANE_NORMAL"), f);
    EXPECT_EQ(text_state.line_height, 2);

    load({1, 4, 39, 39, 39, 39}, "Orvane_Normal");   // same entry, new glyphs
    // The entry keeps its address across a reload, so a Font pointer held from before sees the new
    // glyphs: the first width goes from 3 to 1.
    EXPECT_EQ(text_state.current_font, f);
    EXPECT_EQ(f->glyphs[0][0], 1);
    EXPECT_EQ(text_state.line_height, 4);
}

TEST_F(FontFile, UnknownNameAskedTwiceGivesOneBlankFont) {
    load({2, 2, 39, 39, 39, 39}, "orvane_normal");
    // Asking for an unknown name registers a blank font under it, so the second request, in other
    // letter case, finds that entry instead of adding one.
    Font* a = font_select_by_name("missing");
    Font* b = font_select_by_name("MISSING");
    EXPECT_EQ(a, b);
    EXPECT_TRUE(all_blank(a, 0));
    EXPECT_EQ(text_state.line_height, 1);
    EXPECT_NE(font_select_by_name("orvane_normal"), a);
}

TEST_F(FontFile, SelectCopiesLineHeightAndCreateBlanksAnExistingFont) {
    // Only the size bytes are present, yet the height of 5 still counts towards the line height.
    load({2, 5}, "tall");
    Font* tall = text_state.current_font;
    Font* blank = font_create("blank");
    EXPECT_EQ(text_state.current_font, tall);   // creating does not select
    font_select(blank);
    EXPECT_EQ(text_state.line_height, 1);
    font_select(tall);
    EXPECT_EQ(text_state.line_height, 5);

    // Creating under an existing name, matched without case, blanks that font in place and returns
    // the same pointer; its own line height drops from 5 to 1.
    EXPECT_EQ(font_create("TALL"), tall);        // reset under the same entry
    EXPECT_TRUE(all_blank(tall, 0));
    EXPECT_EQ(tall->line_height, 1);
}

TEST_F(FontFile, RegistryStopsAtOneHundredFonts) {
    Font* fonts[MAX_FONTS];
    // Each new name takes one entry, so this fills the registry exactly, provided the reset left
    // it empty.
    for (int i = 0; i < MAX_FONTS; i++) {
        std::string name = "font" + std::to_string(i);
        fonts[i] = font_select_by_name(name.c_str());
    }
    // Names past the last entry get the last entry's font, whichever way they come.
    EXPECT_EQ(font_select_by_name("one too many"), fonts[MAX_FONTS - 1]);
    EXPECT_EQ(font_create("another"), fonts[MAX_FONTS - 1]);
    // With no entry left, the load still makes the last font current but discards the file's
    // glyphs. Had they been stored, glyph 0 would be 2 x 7 and the blank check would fail.
    load({2, 7}, "loaded too late");
    EXPECT_EQ(text_state.current_font, fonts[MAX_FONTS - 1]);
    EXPECT_TRUE(all_blank(fonts[MAX_FONTS - 1], 0));   // the file did not overwrite it
    // Looking up each name again in capitals shows that the extra names displaced none of the
    // existing entries.
    for (int i = 0; i < MAX_FONTS; i++) {
        std::string name = "FONT" + std::to_string(i);
        EXPECT_EQ(font_select_by_name(name.c_str()), fonts[i]);
    }
}
