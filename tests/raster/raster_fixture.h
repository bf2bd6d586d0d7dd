// tests/raster/raster_fixture.h: the both-formats fixture and byte checks of the raster tests.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include "display/display.h"
#include "raster/raster.h"
#include "tests/support/support.h"

// Param: bytes per pixel. Pitches are longer than a row, so stride mix-ups show.
template <int W, int H>
struct RasterScreen : ::testing::TestWithParam<int> {
    static constexpr int SW = W, SH = H;
    void SetUp() override {
        reset_all();
        use_test_screen(W, H, GetParam());
    }
    void TearDown() override { release_test_screen(); }
};

inline std::string format_name(const ::testing::TestParamInfo<int>& info) {
    return info.param == 3 ? "Bgr24" : "Bgrx32";
}

// Rows of a picture as draw_picture() gives them.
inline std::string picture(std::initializer_list<const char*> rows) {
    std::string out;
    for (const char* r : rows) (out += r) += '\n';
    return out;
}

// The lit pixels of the draw buffer, row by row.
inline std::vector<std::pair<int, int>> lit_pixels() {
    std::vector<std::pair<int, int>> out;
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w; x++)
            if (draw_pixel(x, y)) out.push_back({x, y});
    return out;
}

// True when every byte that is not one of a pixel's blue, green, red bytes (the
// fourth byte of a 32-bit pixel, the padding past each row) still holds fill,
// in all three buffers.
inline bool spare_bytes_hold(uint8_t fill) {
    const int bpp = screen.bytes_per_pixel, row_bytes = screen.screen_w * bpp;
    struct Buf { const uint8_t* bits; int pitch; };
    const Buf bufs[] = {{screen.draw_bits, screen.draw_pitch},
                        {screen.display_bits, screen.display_pitch},
                        {screen.saved_bits, screen.saved_pitch}};
    for (const Buf& b : bufs)
        for (int y = 0; y < screen.screen_h; y++)
            for (int i = 0; i < b.pitch; i++)
                if ((i >= row_bytes || i % bpp == 3) && b.bits[y * b.pitch + i] != fill) return false;
    return true;
}
