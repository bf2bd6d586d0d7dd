// tests/image/png_test.cpp: the PNG writer against libpng's reader and zlib's
// inflate, at the band edges, with and without a place, on any number of threads.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "image/png.h"
#include "image/png_rows.h"
#include "tests/support/support.h"

namespace {

std::vector<uint8_t> read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), {});
}

uint32_t get_u32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// Walks the chunks, checking each CRC and the IDAT sizes, and inflates the
// joined IDAT data as one zlib stream (its check included): returns the
// inflated size, or -1 with the fault in *why.
long long inflate_idat(const std::vector<uint8_t>& file, std::string* why) {
    std::vector<uint8_t> data;
    size_t at = 8;
    bool   ended = false;
    while (!ended && at + 12 <= file.size()) {
        const uint32_t    size = get_u32(&file[at]);
        const std::string type(reinterpret_cast<const char*>(&file[at + 4]), 4);
        if (at + 12 + size > file.size()) return *why = "chunk past the end", -1;
        if (crc32(0, &file[at + 4], 4 + size) != get_u32(&file[at + 8 + size])) return *why = "bad CRC on " + type, -1;
        if (type == "IDAT") {
            if (size > (1u << 20)) return *why = "IDAT over 1 MiB", -1;
            data.insert(data.end(), &file[at + 8], &file[at + 8 + size]);
        }
        ended = type == "IEND";
        at += 12 + size;
    }
    if (!ended || at != file.size()) return *why = "no IEND at the end", -1;
    z_stream z = {};
    inflateInit(&z);
    std::vector<uint8_t> out(1 << 16);
    z.next_in = data.data();
    z.avail_in = uInt(data.size());
    long long total = 0;
    int       status = Z_OK;
    while (status == Z_OK) {
        z.next_out = out.data();
        z.avail_out = uInt(out.size());
        status = inflate(&z, Z_NO_FLUSH);
        total += (long long)(out.size() - z.avail_out);
    }
    const bool whole = status == Z_STREAM_END && z.avail_in == 0;
    inflateEnd(&z);
    if (!whole) return *why = "zlib stream: " + std::string(z.msg ? z.msg : "cut short or trailing bytes"), -1;
    return total;
}

}  // namespace

// Pictures of flat runs and noise, rows pitch bytes apart with junk in the
// padding and the fourth byte, round-trip pixel for pixel, with their place;
// each file is a sound stream of at most 1 MiB IDAT chunks; and its bytes are
// the same on one thread, on several and on every CPU.
TEST(Png, PicturesRoundTripAtTheBandEdgesOnAnyNumberOfThreads) {
    const int band = png_band_rows(300);
    ASSERT_GE(band, 2);
    struct Case {
        int         w, h, bpp;
        const char* place;
    };
    const Case cases[] = {
        {1, 1, 3, nullptr},
        {5, 3, 4, "--centre -0.5,0 --width 3"},
        {300, band, 3, "--width 1e-30 --maxit 20000"},        // exactly one band
        {300, band + 1, 4, nullptr},                         // a band and one row
        {1000, 5 * png_band_rows(1000) + 7, 4, "--palette ember --spread auto"},   // several bands
        {600000, 2, 3, nullptr},   // a noisy band larger than one IDAT chunk
    };
    uint32_t seed = 12345;
    auto next = [&seed] { return seed = seed * 1664525u + 1013904223u; };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h) + "x" + std::to_string(c.bpp));
        const int            pitch = c.w * c.bpp + 5;
        std::vector<uint8_t> bits(size_t(pitch) * size_t(c.h));
        std::vector<uint8_t> rgb(size_t(c.w) * size_t(c.h) * 3);
        for (uint8_t& b : bits) b = uint8_t(next() >> 24);
        for (int y = 0; y < c.h; y++)
            for (int x = 0; x < c.w; x++) {
                uint8_t* p = &bits[size_t(y) * size_t(pitch) + size_t(x) * size_t(c.bpp)];
                if ((x / 7 + y / 5) % 3 == 0) p[0] = p[1] = p[2] = uint8_t(y);   // flat stretches among the noise
                uint8_t* q = &rgb[(size_t(y) * size_t(c.w) + size_t(x)) * 3];
                q[0] = p[2]; q[1] = p[1]; q[2] = p[0];
            }

        std::vector<uint8_t> first;
        for (int threads : {1, 3, 0}) {
            png_writer.threads = threads;
            std::string error;
            ASSERT_TRUE(png_write_bgr("png_test.png", bits.data(), c.w, c.h, pitch, c.bpp, &error, c.place)) << error;
            const std::vector<uint8_t> bytes = read_bytes("png_test.png");
            if (threads == 1) first = bytes;
            else EXPECT_TRUE(bytes == first) << threads << " threads";
        }
        png_writer_reset();

        std::string why;
        EXPECT_EQ(inflate_idat(first, &why), (long long)c.h * (1 + 3LL * c.w)) << why;
        EXPECT_TRUE(png_complete("png_test.png", c.w, c.h, &why)) << why;
        // Row by row, as wider pictures than png_read_rgb takes must read back too.
        int          w = 0, h = 0;
        std::string  error;
        PngRowReader* r = png_rows_open("png_test.png", &w, &h, &error);
        ASSERT_NE(r, nullptr) << error;
        EXPECT_EQ(w, c.w);
        EXPECT_EQ(h, c.h);
        std::vector<uint8_t> row(size_t(c.w) * 3);
        for (int y = 0; y < c.h && w == c.w; y++) {
            ASSERT_TRUE(png_rows_read(r, row.data(), &error)) << error;
            ASSERT_TRUE(std::equal(row.begin(), row.end(), rgb.begin() + ptrdiff_t(y) * ptrdiff_t(row.size()))) << "row " << y;
        }
        png_rows_close(r);
        std::string place;
        if (c.place) {
            ASSERT_TRUE(png_read_place("png_test.png", 4096, &place, &error)) << error;
            EXPECT_EQ(place, c.place);
        } else {
            EXPECT_FALSE(png_read_place("png_test.png", 4096, &place, &error));
            EXPECT_NE(error.find("no place in it"), std::string::npos) << error;
        }
    }
    std::remove("png_test.png");
}
