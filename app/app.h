// app/app.h: the fractal explorer: formulas and colours, the plot driver,
// the view and command loop, start-up and the default menu tree.
#pragma once
#include <cstdint>

// ---- Formulas and colouring -------------------------------------------------

// A formula result: a 0xRRGGBB colour (escaped) or a negative code.
using FormulaFn = int (*)(double x, double y);
int mandelbrot(double x, double y);   // z starts at the seed, c is the point
int julia(double x, double y);        // z starts at the point, c is the seed

constexpr int    CODE_LIMIT = -1;               // iteration limit reached
constexpr int    CODE_CYCLE = -2;               // cycle detected (maxit >= 200 only)
constexpr double BAILOUT_SQ = 256.0;
constexpr int    PERIOD_MIN_MAXIT = 200;
constexpr int    PERIOD_FIRST_CHECK = 16;
constexpr double PERIOD_SAVED_INIT = -999.0;
constexpr double SMOOTH_OFFSET = 4.0;

// Written by the view loop between plots; read by the plot and the formulas.
struct ViewParams {
    double    centre_x = 0.0, centre_y = 0.0;
    double    width = 4.0;                      // plane units across the screen
    int       maxit = 1000;                     // 1 .. 2147483647
    double    seed_x = 0.0, seed_y = 0.0;       // Mandelbrot z0, or the Julia constant
    FormulaFn formula = mandelbrot;
};
extern ViewParams view_params;
void view_reset();

// Screen pixel to plane point; both axes are scaled by the screen width.
void pixel_to_plane(int px, int py, double* x, double* y);
int  smooth_colour(float nu);                   // 0 for negative input
