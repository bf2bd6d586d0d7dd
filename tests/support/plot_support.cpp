// tests/support/plot_support.cpp: plot pictures and brute-force MPFR pictures.
#include "tests/support/plot_support.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>

#include "display/display.h"
#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

// Captures what a plot left in the global grid and screen, so that two plots can be compared cell
// by cell and byte by byte, and computes reference values through the direct deep routines. A
// snapshot holds whatever the last plot left, so it must be taken before the next reset. The
// stream at the end feeds listed points to a formula loop and raises its stop flag at once,
// recording what comes back for each point.
static std::vector<uint8_t> rows(const uint8_t* bits, int pitch) {
    std::vector<uint8_t> out;
    const size_t row = size_t(screen.screen_w) * size_t(screen.bytes_per_pixel);
    for (int y = 0; y < screen.screen_h; y++) {
        const uint8_t* from = bits + size_t(y) * size_t(pitch);
        // Row padding is left out, so buffers of different pitch still compare equal: 20 pixels of
        // 3 bytes give 60 bytes.
        out.insert(out.end(), from, from + row);
    }
    return out;
}

Picture take_picture() {
    Picture p;
    p.cells.assign(plot_grid.cell_store, plot_grid.cell_store + size_t(plot_grid.w) * size_t(plot_grid.h));
    lock_display();
    p.display = rows(screen.display_bits, screen.display_pitch);
    unlock_display();
    p.draw = rows(screen.draw_bits, screen.draw_pitch);
    p.saved = rows(screen.saved_bits, screen.saved_pitch);
    p.calls = plot_formula_calls;
    return p;
}

void expect_same(const Picture& a, const Picture& b) {
    // Equal sizes must be established first, as the loop indexes b by a's length.
    ASSERT_EQ(a.cells.size(), b.cells.size());
    for (size_t i = 0; i < a.cells.size(); i++) ASSERT_EQ(a.cells[i], b.cells[i]) << "cell " << i;
    EXPECT_TRUE(a.display == b.display);
    EXPECT_TRUE(a.draw == b.draw);
    EXPECT_TRUE(a.saved == b.saved);
    EXPECT_EQ(a.calls, b.calls);
}

static DeepPlace place_of(const ExactView& v) {
    return DeepPlace{v.julia, v.centre_x, v.centre_y, v.width, v.seed_x, v.seed_y, v.maxit};
}

int brute_force_pixel(const ExactView& v, int w, int h, int col, int row) {
    const DeepPlace p = place_of(v);
    // Offsets count from pixel (w / 2, h / 2): in a 40 x 30 picture, column 0, row 0 is (-20,
    // -15).
    return deep_direct_pixel(p, w, double(col - w / 2), double(row - h / 2), deep_direct_precision(p, w, 96));
}

std::vector<int> brute_force_picture(const ExactView& v, int w, int h) {
    const DeepPlace p = place_of(v);
    std::vector<int> out(size_t(w) * size_t(h));
    deep_direct_picture(p, w, h, deep_direct_precision(p, w, 96), out.data());
    return out;
}

int colour_gap(int a, int b) {
    a = iclamp0(a);
    b = iclamp0(b);
    int gap = 0;
    // The widest single channel counts, not the sum: 0x102030 against 0x112530 gives 5.
    for (int shift = 0; shift < 24; shift += 8) gap = imax(gap, std::abs(((a >> shift) & 255) - ((b >> shift) & 255)));
    return gap;
}

StoppingStream::StoppingStream(const std::vector<double>& x, const std::vector<double>& y)
    : xs(x), ys(y), given(x.size(), 0), result(x.size(), 0) {
    stop = &flag;
    take = [](FormulaStream* fs, double* px, double* py, int* tags, int max) {
        StoppingStream* s = static_cast<StoppingStream*>(fs);
        int k = 0;
        for (; k < max && s->at < s->xs.size(); k++, s->at++) {
            px[k] = s->xs[s->at];
            py[k] = s->ys[s->at];
            tags[k] = int(s->at);
        }
        // Raised even while points remain, so the stop arrives with the points just taken still
        // unanswered.
        s->flag = true;
        return k;
    };
    give = [](FormulaStream* fs, const int* tags, const int* results, const float*, int n) {
        StoppingStream* s = static_cast<StoppingStream*>(fs);
        for (int k = 0; k < n; k++) {
            // Counting shows a point dropped (0) or answered twice (2).
            s->given[size_t(tags[k])]++;
            s->result[size_t(tags[k])] = results[k];
        }
    };
}
