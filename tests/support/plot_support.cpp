// tests/support/plot_support.cpp: plot pictures and brute-force MPFR pictures.
#include "tests/support/plot_support.h"

#include <gtest/gtest.h>
#include <mpfr.h>

#include <cstdlib>

#include "display/display.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "util/util.h"

// Captures what a plot leaves in memory so two runs can be compared, and builds reference pictures
// by iterating each pixel in MPFR. brute_force_picture asks brute_force_pixel for each pixel; that
// sets up the start point and constant, and brute_force_orbit iterates them. Buffers are copied
// row by row without the bytes between row end and pitch, so padding cannot cause a difference.
// StoppingStream is separate: it feeds points to a kernel through two callbacks.
static std::vector<uint8_t> rows(const uint8_t* bits, int pitch) {
    std::vector<uint8_t> out;
    const size_t row = size_t(screen.screen_w) * size_t(screen.bytes_per_pixel);
    for (int y = 0; y < screen.screen_h; y++) {
        const uint8_t* from = bits + size_t(y) * size_t(pitch);
        out.insert(out.end(), from, from + row);
    }
    return out;
}

Picture take_picture() {
    Picture p;
    p.cells.assign(plot_grid.cell_store, plot_grid.cell_store + size_t(plot_grid.w) * size_t(plot_grid.h));
    // The display's bytes are read only while it is locked; the other two buffers need no lock
    // here.
    lock_display();
    p.display = rows(screen.display_bits, screen.display_pitch);
    unlock_display();
    p.draw = rows(screen.draw_bits, screen.draw_pitch);
    p.saved = rows(screen.saved_bits, screen.saved_pitch);
    p.calls = plot_formula_calls;
    return p;
}

// The size check comes first so the loop cannot index past b. An ASSERT leaves only this function:
// after the first differing cell the buffers go unchecked, but the caller carries on.
void expect_same(const Picture& a, const Picture& b) {
    ASSERT_EQ(a.cells.size(), b.cells.size());
    for (size_t i = 0; i < a.cells.size(); i++) ASSERT_EQ(a.cells[i], b.cells[i]) << "cell " << i;
    EXPECT_TRUE(a.display == b.display);
    EXPECT_TRUE(a.draw == b.draw);
    EXPECT_TRUE(a.saved == b.saved);
    EXPECT_EQ(a.calls, b.calls);
}

int brute_force_pixel(const ExactView& v, int w, int h, int col, int row) {
    // Read at 128 bits first, because its exponent decides the precision of everything else. A
    // width of 1e-30 has exponent -99, giving 99 + 64 + 96 + 16 = 275 bits. The width must not be
    // zero, which has no exponent.
    mpfr_t width;
    mpfr_init2(width, 128);
    mpfr_set_str(width, v.width, 10, MPFR_RNDN);
    // Bits for the pixel size, from the width's exponent.
    const mpfr_prec_t prec = mpfr_prec_t(std::abs(long(mpfr_get_exp(width))) + 64 + 96 + 16);
    mpfr_t cx, cy, size, x, y, kx, ky;
    mpfr_inits2(prec, cx, cy, size, x, y, kx, ky, (mpfr_ptr)nullptr);
    mpfr_set_str(cx, v.centre_x, 10, MPFR_RNDN);
    mpfr_set_str(cy, v.centre_y, 10, MPFR_RNDN);
    mpfr_div_ui(size, width, unsigned(w), MPFR_RNDN);
    // The pixel's point, and where the orbit starts and what it adds.
    mpfr_ptr px = v.julia ? x : kx, py = v.julia ? y : ky;
    // The centre lies on pixel w / 2: for w = 8 the offsets run from -4 to 3. Rows use the same
    // pixel size, so pixels are square.
    mpfr_mul_si(px, size, col - w / 2, MPFR_RNDN);
    mpfr_add(px, px, cx, MPFR_RNDN);
    mpfr_mul_si(py, size, row - h / 2, MPFR_RNDN);
    mpfr_add(py, py, cy, MPFR_RNDN);
    mpfr_set_str(v.julia ? kx : x, v.seed_x, 10, MPFR_RNDN);
    mpfr_set_str(v.julia ? ky : y, v.seed_y, 10, MPFR_RNDN);
    const int result = brute_force_orbit(x, y, kx, ky, v.maxit);
    mpfr_clears(width, cx, cy, size, x, y, kx, ky, (mpfr_ptr)nullptr);
    return result;
}

int brute_force_orbit(mpfr_ptr x, mpfr_ptr y, mpfr_srcptr kx, mpfr_srcptr ky, long long maxit) {
    mpfr_t xx, yy, t;
    mpfr_inits2(mpfr_get_prec(x), xx, yy, t, (mpfr_ptr)nullptr);
    long long i = 0;
    for (; i < maxit; i++) {
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        mpfr_add(t, xx, yy, MPFR_RNDN);
        // Tested before the step, so a start point with |z| of 16 or more ends with i = 0 and is
        // left unchanged.
        if (mpfr_cmp_ui(t, 256) >= 0) break;
        // 2xy must be formed before x is overwritten; the new x then needs only the saved squares.
        mpfr_mul(t, x, y, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(y, t, ky, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, kx, MPFR_RNDN);
    }
    mpfr_clears(xx, yy, t, (mpfr_ptr)nullptr);
    return escape_result(i, mpfr_get_d(x, MPFR_RNDN), mpfr_get_d(y, MPFR_RNDN), maxit);
}

std::vector<int> brute_force_picture(const ExactView& v, int w, int h) {
    std::vector<int> out(size_t(w) * size_t(h));
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) out[size_t(row) * size_t(w) + size_t(col)] = brute_force_pixel(v, w, h, col, row);
    return out;
}

// Clamping comes before the channels are split. For 0x102030 and 0x10253F the channel gaps are 0,
// 5 and 15, so the result is 15.
int colour_gap(int a, int b) {
    a = iclamp0(a);
    b = iclamp0(b);
    int gap = 0;
    for (int shift = 0; shift < 24; shift += 8) gap = imax(gap, std::abs(((a >> shift) & 255) - ((b >> shift) & 255)));
    return gap;
}

// Keeps references to x and y, so both vectors must outlive the stream.
StoppingStream::StoppingStream(const std::vector<double>& x, const std::vector<double>& y)
    : xs(x), ys(y), given(x.size(), 0), result(x.size(), 0) {
    stop = &flag;
    take = [](FormulaStream* fs, double* px, double* py, int* tags, int max) {
        StoppingStream* s = static_cast<StoppingStream*>(fs);
        int k = 0;
        for (; k < max && s->at < s->xs.size(); k++, s->at++) {
            px[k] = s->xs[s->at];
            py[k] = s->ys[s->at];
            // The tag is the point's index, which give uses to find its counter and result slot.
            tags[k] = int(s->at);
        }
        s->flag = true;
        return k;
    };
    give = [](FormulaStream* fs, const int* tags, const int* results, int n) {
        StoppingStream* s = static_cast<StoppingStream*>(fs);
        for (int k = 0; k < n; k++) {
            s->given[size_t(tags[k])]++;
            s->result[size_t(tags[k])] = results[k];
        }
    };
}
