// plot/plot.h: the plot engine: the view, the escape-time formulas and their
// colours, the iteration grid, and the drivers that turn the view into a
// picture on the display. Needs util, raster and display only.
#pragma once
#include <mpfr.h>

#include <atomic>
#include <bit>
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

// ---- The location at full precision ---------------------------------------------

// The view's centre, width and seed at whatever precision the width needs, so
// that views far narrower than doubles resolve can be plotted (the deep
// plot). It is the view's one place: view_params' doubles are always the
// location rounded, and wherever the double plot serves, the location is
// exactly those doubles (what the double plot computes with is the picture's
// place). The explorer's view commands move it and end with
// location_commit. Doubles set directly (tests, benchmarks) are taken over
// exactly at the next look. Read by the deep plot and the stats panel.
struct ViewLocation {
    mpfr_t centre_x, centre_y, seed_x, seed_y, width;
    // The decimal each coordinate was given as (centre x, centre y, seed x,
    // seed y), null once a command computed it: few decimals are exact in
    // binary, so a deeper view reads them again at the bits it needs.
    char*  typed[4] = {};
    bool   made = false;
};
extern ViewLocation view_location;
void location_reset();                          // frees it; the start view again
void location_from_doubles();                   // the location becomes view_params' doubles exactly
void location_follow_doubles();                 // the same, only where the doubles were set directly
// Decimal numbers of any length (the seed is Mandelbrot's z0 or the Julia
// constant); the doubles become them rounded. False, changing nothing, when
// one does not parse as a finite number or the width is not > 0 (or lies
// below LOCATION_WIDTH_MIN, the smallest number MPFR's exponent range holds,
// about 2^-2^30).
constexpr const char* LOCATION_WIDTH_MIN = "1e-323228496";
bool location_set(const char* centre_x, const char* centre_y, const char* width, const char* seed_x,
                  const char* seed_y);
// Reads typed coordinates again at prec bits where they hold fewer.
void location_refine(mpfr_prec_t prec);
// Whether the deep plot serves the view: a pixel spans less than 1024 units
// in the last place of the larger of the centre's coordinates and 1.
bool location_deep();
// The location as text the renderer takes: "X,Y" of the centre with the
// digits its width needs, of the seed with the digits it was taken with, and
// the width. Return what snprintf returns.
int location_centre_text(char* out, int size);
int location_seed_text(char* out, int size);
int location_width_text(char* out, int size);

// For the view commands: the plane point under screen pixel (px, py) at the
// location's bits (x and y are set to them); and the end of a command that
// set the numbers it moved in view_location (MOVED_*) at any bits, with
// plotted[] = the centre x, y, width, seed x, y as the double plot's own
// arithmetic computes them. Where the double plot serves the new view, the
// moved numbers become those doubles exactly; typed decimals the command
// moved are forgotten, the others read again to the bits the view needs;
// then the doubles are the location rounded.
enum : unsigned { MOVED_CENTRE = 1, MOVED_WIDTH = 2, MOVED_SEED = 4 };
void location_point(int px, int py, mpfr_ptr x, mpfr_ptr y);
void location_commit(unsigned moved, const double plotted[5]);

// The screen as one tile of a larger picture (a poster's): screen pixel
// (px, py) is pixel (x + px, y + py) of a w x h picture, which the view
// describes, so every pixel has the point it has in the whole picture. w = 0:
// the screen is the picture. Set by the renderer; read by the pixel-to-plane
// mappings, the deep plot's geometry and the choice of plot.
struct PlotWindow {
    int x = 0, y = 0, w = 0, h = 0;
};
extern PlotWindow plot_window;
int plot_picture_w();                           // the whole picture's width: plot_window.w, or the screen's
int plot_picture_h();

// Screen pixel to plane point; both axes are scaled by the picture's width.
void pixel_to_plane(int px, int py, double* x, double* y);
int  smooth_colour(float nu);                   // 0 for negative input

// ---- Counts: what colours are made of ------------------------------------------

// A formula's smooth count nu (its escape count made continuous, as the colour
// maps take it, in single precision), or, for a point that did not escape, its
// code as a count: a NaN whose payload is the code's negation. A plain NaN
// (from an orbit that overflowed) is an escaped point, black in every map.
inline float count_of_code(int code) { return std::bit_cast<float>(0x7FC00000u | uint32_t(-code)); }
inline int   code_of_count(float count) {   // CODE_*, or 0 for an escaped point
    const uint32_t bits = std::bit_cast<uint32_t>(count);
    return (bits & 0x7F800000u) == 0x7F800000u && (bits & 0x007FFFFFu) != 0 ? -int(bits & 0xFFu) : 0;
}
// The grid's cell for a count: its code, or the specified map's colour.
inline int cell_of_count(float count) {
    const int code = code_of_count(count);
    return code != 0 ? code : smooth_colour(count);
}
// The counts of the escape-time formulas (the results of mandelbrot and julia
// are their cells).
float mandelbrot_count(double x, double y);
float julia_count(double x, double y);
using CountFn = float (*)(double x, double y);

// ---- The grid and the plot ---------------------------------------------------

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
// room for w * h entries once the plain fill has run (null until then); after
// a fast fill only queue_len says how many cells it reached. Written by plot_alloc and plot_picture; read by the
// view loop (stats) and tests.
// What the colourings need besides the cells: each computed pixel's count,
// and the counts of the extra samples of the pixels the smoothing
// supersampled, so that the picture can be coloured again without a formula
// call. counts[] is laid out as cell_store and means something where the
// cell escaped (elsewhere the cell's code decides); samples lists the
// supersampled pixels (x * h + y) in the order the smoothing took them, each
// with SUPERSAMPLE_N^2 - 1 counts in sample_counts. The plot's own choices
// (which cells spread the fill, which pixels are supersampled) rest on the
// cells alone, so they are the same under every colouring.
struct PlotGrid {
    int** cells = nullptr;                      // w column pointers into cell_store
    int*  cell_store = nullptr;                 // the w * h cells, column after column
    int*  queue_x = nullptr;
    int*  queue_y = nullptr;
    int   queue_len = 0;
    int   w = 0, h = 0;
    float* counts = nullptr;
    int*   samples = nullptr;
    float* sample_counts = nullptr;
    int    n_samples = 0, samples_room = 0;
};
extern PlotGrid plot_grid;
// Adds a supersampled pixel (at = x * h + y) and its samples' counts.
void plot_note_samples(int at, const float* counts);

enum : uint8_t { PLOT_NONE = 0, PLOT_FULL = 1, PLOT_LOWERED_LIMIT = 3 };
// Requests and describes a plot: set by the view loop, read by plot_picture and
// the main loop. Starts at PLOT_FULL.
extern uint8_t plot_state;
extern double  plot_time;                       // seconds taken by the last plot (no copies)
extern uint64_t plot_formula_calls;             // formula calls made by the last plot

// How plot_picture goes about it. Set by tests and benchmarks; the explorer
// keeps the start values.
struct PlotOptions {
    bool fast = true;            // false: the plain driver always
    int  workers = 0;            // the fast driver's worker threads; 0: one per CPU the process may use
    bool guess_none = false;     // the fast fill computes no cell ahead but the border and its guides
};
extern PlotOptions plot_options;

// (Re)allocates the grid and the queue for a w x h screen, every cell
// CODE_UNVISITED. Fatal "Not enough memory for a WxH picture" when that fails.
void plot_alloc(int w, int h);
void plot_free();                               // the grid, and every buffer a driver kept
void plot_reset();                              // frees all; state, time, count and options to start values

// Computes the picture for view_params into the grid, drawing each pixel on the
// display as it is known: a border fill for PLOT_FULL, otherwise a row scan that
// recomputes only escaped cells; then smooths strong edges by supersampling and
// copies the display into the draw buffer and the saved picture. Stops early on
// Q, Escape, a typed character or a close request. Leaves plot_state alone.
void plot_picture();
// The single-threaded reference driver: exactly the steps described above.
void plot_picture_plain();
// The same picture, byte for byte, from one worker thread per hardware thread
// and the formula kernels below, while this thread pumps input and shows
// finished pixels. Only for mandelbrot and julia (else the plain driver).
void plot_picture_fast();
// plot_picture takes the fast driver when the options allow it and the
// formula is mandelbrot or julia, at any size: its kernels drop a long point
// when the plot is stopped, where the plain driver would finish it first.
bool plot_fast_suits();
// Runs the frame pump once and returns abort | 1 (Q or Escape held) | 2 (text
// typed) | 4 (close requested) | 8 (a mouse press, middle press or wheel
// notch since plot_mark_input, which every plot calls as it starts).
uint8_t plot_should_stop(uint8_t abort);
void    plot_mark_input();

// The limit the finished picture asks for, 0 for the one it has (plot/limit.cpp):
// four times higher when, of the points at the limit beside escaped points
// (16 at least), a quarter or more have a neighbour whose count passed half
// the limit; four times the highest count (at least 256) when every escaped
// count stayed below an eighth of the limit.
int plot_limit_wanted();

// ---- Colourings ----------------------------------------------------------------

// How the screen colours counts: the specified map (palette 0, "classic",
// the start value), or a smooth gradient that repeats along the count: along
// nu (SCALE_LINEAR: one cycle per `density` counts) or along log2(nu + 1)
// (SCALE_LOG: one cycle per `density` doublings of nu + 1), shifted by
// `offset` cycles. With `spread`, every finished plot fits the palette to its
// own counts instead: a count's place in the cycle is its rank among the
// view's escaped counts (0 for the lowest, 1 for the highest), plus `offset`,
// so that any view shows its structure. Points that did not escape are black
// in every palette. Written by the view loop and the renderer; read by the
// plot and plot_recolour.
enum ColourScale : uint8_t { SCALE_LINEAR, SCALE_LOG };
struct Colouring {
    int         palette = 0;
    ColourScale scale = SCALE_LOG;
    double      density = 1.0;
    double      offset = 0.0;
    bool        spread = false;
};
extern Colouring colouring;
void colouring_reset();
int         palette_count();                    // palettes, the specified map first
const char* palette_name(int palette);          // "classic", "ember", ...
int         palette_find(const char* name);     // -1 for none
inline bool colouring_is_classic() { return colouring.palette == 0; }
// A count's colour under the current colouring (black for codes).
int colour_of_count(float count);
// colours[k] = colour_of_count(counts[k]) for k < n, bit for bit, through
// vectors as wide as the kernels plot_kernels_select chose (AVX2 at most).
void colour_counts(const float* counts, int* colours, int n);
// Fits the spread to the grid's escaped counts; false, changing nothing,
// when no computed cell escaped.
bool colouring_fit();
// The spread off, for the log scale's density and offset nearest to its fit
// (the offset on top of the one the spread had).
void colouring_unspread();
// The colouring as the renderer's options ("" for the specified map; the
// spread itself rather than the numbers it fitted); returns what snprintf returns.
int colouring_text(char* out, int size);
// Whether the grid's picture spans less than a quarter of one of the
// specified map's bands between the 5th and the 95th percentile of its
// escaped counts: a nearly flat picture under that map.
bool colouring_flat();
// The picture again from the grid's cells, counts and samples under the
// current colouring (fitted first, where spread is on), into the display,
// the draw buffer and the saved picture: the picture a plot under that
// colouring leaves, without a formula call.
void plot_recolour();

// ---- Formula kernels: the drivers', tests' and benchmarks' ----------------------

// Formula kernels work a stream of points: take() hands out up to max points
// with their tags (>= 0) and returns how many, 0 when it has none; give() takes
// tags back with the formula's results, bit for bit the scalar ones for the
// current view_params. A kernel returns when it holds no point and take() has
// none. While `stop` is set a kernel abandons the points it holds (they are
// never given back) within a few ten thousand iterations, and returns.
struct FormulaStream {
    int  (*take)(FormulaStream* s, double* xs, double* ys, int* tags, int max);
    // results[k] is the cell of counts[k] (cell_of_count).
    void (*give)(FormulaStream* s, const int* tags, const int* results, const float* counts, int n);
    const std::atomic<bool>* stop = nullptr;
};
// Iterations a kernel runs between two looks at its stream's stop flag.
constexpr long long KERNEL_STOP_CHECK = 1 << 16;

using FormulaKernelFn = void (*)(FormulaStream* s);
enum KernelWidth { KERNELS_SCALAR, KERNELS_AVX2, KERNELS_AVX512, KERNELS_BEST = KERNELS_AVX512 };
struct PlotKernels {
    FormulaKernelFn mandelbrot = nullptr, julia = nullptr;
    const char*     name = "";                  // "avx512", "avx2" or "scalar"
    KernelWidth     width = KERNELS_SCALAR;
};
// The kernels the fast driver uses: the widest the processor has, chosen once.
extern PlotKernels plot_kernels;
// out[k] = the kernel's result for (xs[k], ys[k]), k < n, and counts[k] its
// count (counts may be null); CODE_UNVISITED for the points a stop left
// uncomputed.
void plot_kernel_batch(FormulaKernelFn kernel, const double* xs, const double* ys, int n, int* out,
                       const std::atomic<bool>* stop = nullptr, float* counts = nullptr);
// Chooses the widest kernels the processor has, up to `widest`, and says
// whether they are that wide; narrower choices are for tests and benchmarks.
// The deep plot's kernels follow the same choice.
bool plot_kernels_select(KernelWidth widest);
