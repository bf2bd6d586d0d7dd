// tests/text/picture_test.cpp: a line of text in each text mode with the shipped
// font, checked at a few pixels and written as text_modes_<bpp>.png in the
// working directory (the build folder) for a person to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "tests/support/support.h"
#include "text/text.h"

namespace {

// The repository's font.dat, found from this file's own path.
std::string shipped_font_path() {
    std::string here = __FILE__;
    return here.substr(0, here.rfind("tests/text/")) + "font.dat";
}

// A minimal PNG writer: 8-bit RGB, zlib stream of stored (uncompressed) blocks.
uint32_t crc32_of(const uint8_t* p, size_t n, uint32_t crc = 0) {
    crc = ~crc;
    for (size_t i = 0; i < n; i++) {
        crc ^= p[i];
        for (int k = 0; k < 8; k++) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
    }
    return ~crc;
}

void put_be32(std::vector<uint8_t>* out, uint32_t v) {
    for (int s = 24; s >= 0; s -= 8) out->push_back(uint8_t(v >> s));
}

void put_chunk(std::vector<uint8_t>* out, const char* type, const std::vector<uint8_t>& data) {
    put_be32(out, uint32_t(data.size()));
    std::vector<uint8_t> body(type, type + 4);
    body.insert(body.end(), data.begin(), data.end());
    out->insert(out->end(), body.begin(), body.end());
    put_be32(out, crc32_of(body.data(), body.size()));
}

bool write_png(const std::string& path, int w, int h) {
    std::vector<uint8_t> raw;   // filter byte 0, then red, green, blue
    for (int y = 0; y < h; y++) {
        raw.push_back(0);
        for (int x = 0; x < w; x++) {
            uint32_t c = draw_pixel(x, y);
            raw.insert(raw.end(), {uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c)});
        }
    }
    std::vector<uint8_t> z = {0x78, 0x01};
    for (size_t at = 0; at < raw.size() || at == 0; at += 65535) {
        size_t n = std::min<size_t>(65535, raw.size() - at);
        z.push_back(at + n == raw.size() ? 1 : 0);
        z.insert(z.end(), {uint8_t(n), uint8_t(n >> 8), uint8_t(~n), uint8_t(~n >> 8)});
        z.insert(z.end(), raw.begin() + at, raw.begin() + at + n);
    }
    uint32_t a = 1, b = 0;
    for (uint8_t v : raw) { a = (a + v) % 65521; b = (b + a) % 65521; }
    put_be32(&z, (b << 16) | a);

    std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    std::vector<uint8_t> ihdr;
    put_be32(&ihdr, uint32_t(w));
    put_be32(&ihdr, uint32_t(h));
    ihdr.insert(ihdr.end(), {8, 2, 0, 0, 0});
    put_chunk(&png, "IHDR", ihdr);
    put_chunk(&png, "IDAT", z);
    put_chunk(&png, "IEND", {});
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) return false;
    bool ok = std::fwrite(png.data(), 1, png.size(), f) == png.size();
    return std::fclose(f) == 0 && ok;
}

constexpr int W = 560, H = 96;
const char SAMPLE[] = "Plot time: 0.125 seconds  x4  Zoom Out  Julia (0.285, 0.01)  \xC0\xE9\xEE\xF5\xFC\xDF\xA9";

// A background running from dark to light, so every mode shows somewhere.
uint32_t background(int x) {
    int v = 16 + x * 224 / W;
    return uint32_t(v << 16 | (v * 3 / 4) << 8 | (v / 2 + 40));
}

struct ModeLine { int mode; uint32_t colour; };
const ModeLine LINES[] = {
    {TEXT_TINT, 0xFFFF80}, {TEXT_DARKEN, 0x000080}, {TEXT_LIGHTEN, 0xFF0000}, {TEXT_MIX, 0x40FF40},
};

struct TextPicture : ::testing::TestWithParam<int> {
    void SetUp() override {
        reset_all();
        use_test_screen(W, H, GetParam());
        clear_test_screen(0xAB);   // the fourth byte of 32-bit pixels must keep it
        for (int x = 0; x < W; x++) pixel_ops.fill_rect(x, 0, 1, H, background(x));
        font_load(shipped_font_path().c_str(), "orvane_normal");
    }
};
INSTANTIATE_TEST_SUITE_P(Formats, TextPicture, ::testing::Values(3, 4));

// The darkest ink pixel of a glyph: its column and row.
bool darkest_ink(const uint8_t* g, int* k, int* j) {
    for (int jj = 0; jj < g[1]; jj++)
        for (int kk = 0; kk < g[0]; kk++)
            if (g[2 + 3 * (jj * g[0] + kk)] == 253) { *k = kk; *j = jj; return true; }
    return false;
}

TEST_P(TextPicture, EachModeInksTheBackgroundAndSkipsClearPixels) {
    const Font* font = text_state.current_font;
    ASSERT_GE(text_state.line_height, 12) << "font.dat missing or not the shipped font";
    ASSERT_LE(text_state.line_height, 14);
    int k = 0, j = 0;
    ASSERT_TRUE(darkest_ink(font->glyphs['P'], &k, &j));
    const int step = text_state.line_height + 8;
    for (int i = 0; i < 4; i++) {
        const ModeLine& line = LINES[i];
        SCOPED_TRACE(line.mode);
        set_text_mode(line.mode);
        int x = 4, y = 4 + step * i;
        draw_text(x, y, SAMPLE, line.colour);
        uint32_t under = background(x + k), got = draw_pixel(x + k, y + j);
        auto channel = [](uint32_t c, int s) { return int(c >> s & 0xFF); };
        for (int s = 0; s < 24; s += 8) {
            switch (line.mode) {
            case TEXT_TINT: EXPECT_EQ(channel(got, s), channel(line.colour, s) * 253 >> 8); break;
            case TEXT_DARKEN: EXPECT_LE(channel(got, s), channel(under, s)); break;
            case TEXT_LIGHTEN: EXPECT_GE(channel(got, s), channel(under, s)); break;
            default: break;
            }
        }
        EXPECT_NE(got, under);
        // One pixel left of the text and the row under the line are untouched.
        EXPECT_EQ(draw_pixel(x - 1, y + j), background(x - 1));
        EXPECT_EQ(draw_pixel(x + k, y + text_state.line_height), background(x + k));
    }
    if (GetParam() == 4) {
        for (int y = 0; y < H; y++)
            for (int x = 0; x < W; x++)
                ASSERT_EQ(screen.draw_bits[y * screen.draw_pitch + x * 4 + 3], 0xAB) << x << "," << y;
    }

    std::string path = "text_modes_" + std::to_string(GetParam()) + ".png";
    EXPECT_TRUE(write_png(path, W, H)) << path;
}

}  // namespace
