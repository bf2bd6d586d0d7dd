// bench/views.h: the four views the plot benchmark measures (800x600, limit
// 1000), which the plot tests also compare driver against driver.
#pragma once
#include "plot/plot.h"

struct PlotView {
    const char* name;
    FormulaFn   formula;
    double      centre_x, centre_y, width;
    int         maxit;
    double      seed_x, seed_y;
};

inline const PlotView BENCH_VIEWS[] = {
    {"whole",    mandelbrot,  0.0,           0.0,          4.0,    1000,  0.0,   0.0},
    {"boundary", mandelbrot, -0.7436447860,  0.1318252536, 0.0001, 1000,  0.0,   0.0},
    {"inside",   mandelbrot, -0.1,           0.0,          0.1,    1000,  0.0,   0.0},
    {"julia",    julia,       0.0,           0.0,          3.5,    1000, -0.8,   0.156},
};

// Makes v the view of the next plot.
inline void use_view(const PlotView& v) {
    view_params.centre_x = v.centre_x;
    view_params.centre_y = v.centre_y;
    view_params.width = v.width;
    view_params.maxit = v.maxit;
    view_params.seed_x = v.seed_x;
    view_params.seed_y = v.seed_y;
    view_params.formula = v.formula;
}
