// tests/support/plot_support.h: fixtures for the plot engine's tests: what a
// plot leaves behind, compared byte for byte, and pictures iterated directly
// in MPFR, without perturbation or approximation, to check deep plots against.
#pragma once
#include <mpfr.h>

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "plot/plot.h"

// Everything a plot leaves behind: the grid and the three buffers' bytes.
struct Picture {
    std::vector<int>     cells;
    std::vector<uint8_t> display, draw, saved;
    uint64_t             calls = 0;
};
Picture take_picture();
void    expect_same(const Picture& a, const Picture& b);   // GoogleTest failures where they differ

// A view given as decimal strings: the formula, centre, width, seed, limit.
struct ExactView {
    const char* name;
    bool        julia;
    const char *centre_x, *centre_y, *width, *seed_x, *seed_y;
    int         maxit;
};

// The formula result of pixel (px, py) of a w x h picture of v, iterated
// directly in MPFR at 96 bits more than its pixel size needs; and of every
// pixel, row by row (on every hardware thread).
int              brute_force_pixel(const ExactView& v, int w, int h, int px, int py);
std::vector<int> brute_force_picture(const ExactView& v, int w, int h);
// The largest difference of two results' colours in one channel (codes are black).
int colour_gap(int a, int b);

// A kernel's stream of the points (xs[k], ys[k]) whose stop flag goes up as
// soon as it hands points out: given[k] counts the results given back for
// point k, result[k] holds the last.
struct StoppingStream : FormulaStream {
    StoppingStream(const std::vector<double>& xs, const std::vector<double>& ys);
    const std::vector<double>& xs;
    const std::vector<double>& ys;
    std::vector<int>           given, result;
    size_t                     at = 0;
    std::atomic<bool>          flag{false};
};
