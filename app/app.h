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

// ---- Plot driver ------------------------------------------------------------

constexpr int    CODE_QUEUED = -3;              // waiting in the fill queue
constexpr int    CODE_UNVISITED = -4;           // never reached by the border fill
constexpr int    FILL_RADIUS_SQ = 10;           // an escaped cell queues dx*dx + dy*dy <= 10
constexpr int    POLL_EVERY = 50;               // border fill: poll input every 50 queue entries
constexpr int    SMOOTH_MASK = 0xC0C0C0;        // quick test: top two bits of each channel
constexpr int    SMOOTH_DIFF_MIN = 64;          // supersample when a channel differs by this much
constexpr int    SUPERSAMPLE_N = 3;             // samples per axis
constexpr float  SUPERSAMPLE_BOUND = 0.499f;    // sample offsets stay below this, in pixels
constexpr double MS_TO_SECONDS = 0.001;

// One int per pixel, column by column: cells[x][y] holds a 0xRRGGBB colour or a
// negative code (CODE_*); negative cells show black. The fill queue beside it has
// room for w * h entries. Written by plot_alloc and plot_picture; read by the
// view loop (stats) and tests.
struct PlotGrid {
    int** cells = nullptr;                      // w column pointers into cell_store
    int*  cell_store = nullptr;                 // the w * h cells, column after column
    int*  queue_x = nullptr;
    int*  queue_y = nullptr;
    int   queue_len = 0;
    int   w = 0, h = 0;
};
extern PlotGrid plot_grid;

enum : uint8_t { PLOT_NONE = 0, PLOT_FULL = 1, PLOT_LOWERED_LIMIT = 3 };
// Requests and describes a plot: set by the view loop, read by plot_picture and
// the main loop. Starts at PLOT_FULL.
extern uint8_t plot_state;
extern double  plot_time;                       // seconds taken by the last plot (no copies)
extern uint64_t plot_formula_calls;             // formula calls made by the last plot

// (Re)allocates the grid and the queue for a w x h screen, every cell
// CODE_UNVISITED. Fatal "Not enough memory for a WxH picture" when that fails.
void plot_alloc(int w, int h);
void plot_free();
void plot_reset();                              // frees the grid; state, time and count to start values

// Computes the picture for view_params into the grid, drawing each pixel on the
// display as it is known: a border fill for PLOT_FULL, otherwise a row scan that
// recomputes only escaped cells; then smooths strong edges by supersampling and
// copies the display into the draw buffer and the saved picture. Stops early on
// Q, Escape, a typed character or a close request. Leaves plot_state alone.
void plot_picture();
// The single-threaded reference driver: exactly the steps described above.
void plot_picture_plain();
// The same picture, byte for byte, from one worker thread per hardware thread
// and the batch formula kernels below, while this thread pumps input and copies
// finished pixels to the display. Only for mandelbrot and julia.
void plot_picture_fast();
// plot_picture takes the fast driver when the formula is mandelbrot or julia
// and the picture has at least this many pixels (below it, starting threads
// costs more than they save).
constexpr int PLOT_FAST_MIN_CELLS = 4096;
bool plot_fast_suits();
extern bool plot_fast_enabled;                  // false: plot_picture always takes the plain driver
extern int plot_fast_workers;                   // 0: one per hardware thread (the default)
extern bool plot_fast_guess_none;               // true: the fill computes no cell ahead but the
                                                // border and its guide points (for tests)

// Formula kernels work a stream of points: take() hands out up to max points
// with their tags (>= 0) and returns how many, 0 when it has none; give() takes
// tags back with the formula's results, bit for bit the scalar ones for the
// current view_params. A kernel returns when it holds no point and take() has
// none. The vector kernels are chosen once where the processor has them, else
// the scalar loop.
struct FormulaStream {
    int  (*take)(FormulaStream* s, double* xs, double* ys, int* tags, int max);
    void (*give)(FormulaStream* s, const int* tags, const int* results, int n);
};
using FormulaKernelFn = void (*)(FormulaStream* s);
struct PlotKernels {
    FormulaKernelFn mandelbrot = nullptr, julia = nullptr;
    const char*     name = "";                  // "avx512", "avx2" or "scalar"
};
extern PlotKernels plot_kernels;
// out[k] = the kernel's result for (xs[k], ys[k]), k < n.
void plot_kernel_batch(FormulaKernelFn kernel, const double* xs, const double* ys, int n, int* out);
// Chooses the widest kernels the processor has, up to `widest`, and says
// whether they are that wide; narrower choices are for tests and benchmarks.
enum KernelWidth { KERNELS_SCALAR, KERNELS_AVX2, KERNELS_AVX512, KERNELS_BEST = KERNELS_AVX512 };
bool plot_kernels_select(KernelWidth widest);
// Runs the frame pump once and returns abort | 1 (Q or Escape held) | 2 (text
// typed) | 4 (close requested).
uint8_t plot_should_stop(uint8_t abort);

// ---- View loop and start-up ----------------------------------------------------

// Runs frames between plots until a command asks for a new plot (plot_state
// non-zero on return) or the user quits (plot_state PLOT_NONE).
void view_loop();
void view_loop_reset();              // forgets the mouse press the loop last saw
void invert_pixel(int x, int y);     // XOR 0xFFFFFF through the draw buffer; off screen: nothing

void build_default_menu();
// The whole program: window, display, font, menus, then plot and view until the
// user quits; writes the menu file at the end. Returns 0.
int  program_main();
