// plot/deep/deep.h: deep zoom, for views far narrower than doubles resolve (down to
// widths of 1e-1000 and below). One reference orbit per view is computed in
// MPFR at the view's centre, or one period of it at the nucleus of a minibrot
// near the centre, and kept as doubles (its points nearer 0 than doubles
// reach also in extended form); each pixel iterates only its
// small difference from it (perturbation), in doubles, with the difference
// carried at a scale of 2^k while it is too small for a double. A pixel whose
// full value comes closer to 0 than its difference is, or that reaches the end
// of the stored orbit, goes on against the orbit of 0 from its index 0
// (rebasing), so no glitch needs detecting.
//
// Use: deep_view_set (location, limit), then deep_view_prepare (the orbits,
// abortable), optionally the approximation tables (deep_bla_alloc, the
// levels' ranges, deep_bla_finish), then deep_point or a stream kernel
// (deep_kernel, or the vector ones from deep_kernel_pick) for the pixels.
// Any number of threads may run the kernels at once.
#pragma once
#include <mpfr.h>

#include <cstdint>
#include <vector>

#include "plot/plot.h"

// ---- Extended-range reals ------------------------------------------------------

// m * 2^e, with 0.5 <= |m| < 1 or m = 0 (then e = 0): pixel sizes of deep
// views lie far below the smallest double.
struct DeepReal {
    double    m = 0.0;
    long long e = 0;
};
DeepReal deep_real_from_mpfr(mpfr_srcptr x);
DeepReal deep_real_from_double(double x);
double   deep_real_to_double(DeepReal x);   // 0 or infinity beyond the double range

// ---- Reference orbits ----------------------------------------------------------

// Returns true to stop a long computation; called every quarter of a
// millisecond of work or so (by the clock).
using DeepPollFn = bool (*)();

struct DeepOrbitPoint {
    double x, y;
};

// Near a minibrot the reference comes back near 0 once a period, to about
// the square root of the minibrot's size (1e-500 at 1e-1000), where doubles
// hold 0 or few bits. A point whose x and y are both below DEEP_TINY in size
// (a margin above where doubles start losing bits) is kept beside its
// doubles as (x, y) 2^e, with the larger of |x|, |y| in [0.5, 1); the
// orbit's list of them is in index order.
constexpr double DEEP_TINY = 0x1p-900;
struct DeepOrbitTiny {
    long long m;                                // the index
    double    x, y;
    long long e;
};

// Most entries an orbit keeps (16 bytes each: 256 MiB). Pixels that need more
// rebase at the end of the stored orbit, which stays correct, only slower.
constexpr long long DEEP_ORBIT_CAP = 1LL << 24;

// An orbit Z_0, Z_1, ... of Z -> Z^2 + C computed in MPFR and stored rounded to
// doubles. The MPFR numbers hold the last point, so the orbit can be continued
// to a higher limit without starting again. Ends where |Z|^2 >= 256 (that
// point stored: escaped) or where the caller's limit or cap stops it. A
// periodic orbit (the orbit of 0 at a minibrot's nucleus) ends at its
// period instead, where it is back at 0: that point is stored as 0 exactly,
// and the orbit stands for every limit (a pixel that reaches its end goes on
// from Z_0, the same point).
struct DeepOrbit {
    DeepOrbitPoint* z = nullptr;                // z[0 .. len - 1]
    long long       len = 0;
    long long       room = 0;                   // entries allocated
    DeepOrbitTiny*  tiny = nullptr;             // the points below DEEP_TINY, extended
    long long       tiny_len = 0, tiny_room = 0;
    bool            escaped = false;            // z[len - 1] escaped
    bool            live = false;               // the MPFR numbers are initialised
    long long       period = 0;                 // > 0: periodic, ends at z[period] = 0 (set after deep_orbit_start)
    mpfr_prec_t     prec = 0;
    mpfr_t          x0, y0, cx, cy;             // the start and the constant
    mpfr_t          x, y, xx, yy, xy;           // the last point and scratch
    // The gap between the points of pixels one pixel apart, followed along
    // the orbit while it is below the orbit's own size (deep_orbit_track),
    // as log2; and the bits the orbit needs to resolve it at every step.
    bool            tracking = false;
    bool            gap_adds_pixel = false;    // Mandelbrot: the pixels' own c joins each step
    double          log2_pixel = 0.0, log2_gap = 0.0;
    mpfr_prec_t     prec_needed = 0;
    // Julia: the bits the steps so far ask for, which join prec_needed each
    // time the view's pixels may leave the orbit.
    mpfr_prec_t     prec_held = 0;
};
// Starts an orbit at (x0, y0) with constant (cx, cy), rounded to prec bits;
// only Z_0 is stored.
void deep_orbit_start(DeepOrbit* o, mpfr_srcptr x0, mpfr_srcptr y0, mpfr_srcptr cx, mpfr_srcptr cy,
                      mpfr_prec_t prec);
// Continues the orbit until it holds want entries (a periodic one: its
// period and one) or escapes. poll (may be
// null) is called every 250 microseconds or so; when it returns true
// the orbit stops where it is (still usable, and can be continued) and this
// returns false. An orbit that cannot grow its memory stops as if capped.
bool deep_orbit_extend(DeepOrbit* o, long long want, DeepPollFn poll);
// Follows, along the orbit from its start, the gap between the points of
// pixels one pixel apart (from z0 one pixel apart for Julia, from c for
// Mandelbrot), and sets prec_needed: the precision at which the orbit's
// rounding stays 64 bits below that gap at every step until the gap grows
// to the orbit's size. A step from near 0 squares the gap, so an orbit that
// passes near 0 needs more bits than the pixel size asks (twice as many
// from 0 itself). A Julia view's gap has no floor (a Mandelbrot one never
// falls below a pixel, as each step adds the pixels' own c): in the basin of
// an attracting cycle it shrinks for ever, and pixels that never leave the
// orbit share its fate whatever its bits. So a Julia orbit's need beyond
// the pixel size counts only where the gap grows back towards the orbit's
// size: within 2^16 of it (the farthest pixels leave first), or within the
// drift that rounding short of the need allows (the orbit itself would
// stray). There the orbit starts again with the bits every step before
// asked for; what the steps after ask for waits for the next such place (at
// a basin's edge, the pixels outside leave before the basin narrows the
// gap). deep_orbit_extend goes on following it.
void deep_orbit_track(DeepOrbit* o, DeepReal pixel, bool mandelbrot);
// Whether the orbit was started from exactly these values at a precision of
// at least prec bits, so that it serves that location.
bool deep_orbit_matches(const DeepOrbit* o, mpfr_srcptr x0, mpfr_srcptr y0, mpfr_srcptr cx, mpfr_srcptr cy,
                        mpfr_prec_t prec);
void deep_orbit_free(DeepOrbit* o);
// The orbit as bytes (orbit_file.cpp): its points, extended points, MPFR
// numbers and tracking, exactly, so that another process can use or continue
// it as if it had computed it. decode frees o first, checks every field and
// the checksum, and on any fault leaves o empty and says why in one line.
void deep_orbit_encode(const DeepOrbit* o, std::vector<uint8_t>* out);
bool deep_orbit_decode(DeepOrbit* o, const uint8_t* bytes, size_t size, char* reason, size_t reason_size);
// Point m in extended form when it is below DEEP_TINY and not exactly 0;
// null when its doubles hold it.
const DeepOrbitTiny* deep_orbit_tiny(const DeepOrbit* o, long long m);

// ---- Runs of steps as one map -----------------------------------------------------

// While |z| is small against the reference, n steps from index m are one map
//   z -> A z + B dc + C z^2 + D z dc + E dc^2      (Julia: B = D = E = 0),
// the composition of the steps z' = 2 Z z + z^2 + dc with the terms beyond the
// second degree dropped. It holds for |z| <= r, where what is dropped stays
// below a fixed share of what is kept; for |z| <= rl the linear part alone
// holds as well (the second-degree part is below that share too). The
// tables hold these runs for 2^l steps from every index that is a multiple of
// 2^l, for l from DEEP_BLA_FIRST_LEVEL up; a pixel applies the longest that
// holds its z. And from every index, one run to the next stop: an index where
// the reference comes near 0 (where pixels stop following it closely), a
// multiple of DEEP_BLA_SKIP_BLOCK, or the end. So a pixel that has just
// taken the step past a close approach goes on to the next one in one run.
struct DeepBlaRun {
    double ax, ay, bx, by;                      // A and B
    double rl;                                  // the linear part alone holds for |z| <= rl
};
// The second-degree part, kept apart: most runs a pixel takes hold its z
// within rl, and then it is never read.
struct DeepBlaQuad {
    double cx, cy, dx, dy, ex, ey;              // C (z^2), D (z dc), E (dc^2)
};
// The run to the next stop from m, with its radius (NaN: none) and the index
// it ends at: one cache line.
struct DeepBlaSkip {
    double     r;
    long long  to;
    DeepBlaRun run;
};
constexpr int DEEP_BLA_FIRST_LEVEL = 2;         // runs of 4 steps and more
constexpr int DEEP_BLA_LEVELS_MAX = 40;
constexpr int DEEP_BLA_SKIP_LEVEL = 12;
constexpr long long DEEP_BLA_SKIP_BLOCK = 1LL << DEEP_BLA_SKIP_LEVEL;
// One table per reference orbit: level l (from DEEP_BLA_FIRST_LEVEL) holds
// count[l] runs, run j going from index j 2^l to (j + 1) 2^l: level[l][j] and
// quad[l][j], with its radius in radius[l][j] (kept apart, as a pixel reads
// several to choose one run); skip[m] and skip_quad[m] are the
// run from index m to the next stop (skip[steps] has no radius).
struct DeepBla {
    const DeepOrbit* orbit = nullptr;
    DeepBlaRun*  store = nullptr;               // every level, one after another
    DeepBlaQuad* quad_store = nullptr;          // in the same order
    double*      radius_store = nullptr;
    DeepBlaRun*  level[DEEP_BLA_LEVELS_MAX] = {};
    DeepBlaQuad* quad[DEEP_BLA_LEVELS_MAX] = {};
    double*      radius[DEEP_BLA_LEVELS_MAX] = {};
    long long    count[DEEP_BLA_LEVELS_MAX] = {};
    DeepBlaSkip* skip = nullptr;
    DeepBlaQuad* skip_quad = nullptr;
    double*      reach_sq = nullptr;            // [m]: no run from m holds a z with a larger |z|^2 (NaN: none at all)
    int          top = -1;                      // the highest level with runs; -1: no table
    bool         julia = false;
    double       eps = 0.0;                     // a step's radius over |2 Z|, for the view's limit
    double       dc_max = 0.0;                  // the largest |dc| of the picture (0 below the doubles)
    double       radius_scale = 1.0;            // multiplies every radius (tests and benchmarks only)
    double       r_max = 0.0;                   // no run to the next stop or of the first level holds a larger |z|
};

// ---- The deep view -----------------------------------------------------------------

// Iterations per plot, summed by each caller (no shared counter per iteration):
// performed one by one, and skipped by approximation.
struct DeepCounts {
    uint64_t performed = 0, skipped = 0;
};

// Written by deep_view_set and deep_view_prepare between plots; read by
// deep_point and the kernels (any number of threads at once).
struct DeepView {
    bool        julia = false;
    long long   maxit = 1000;
    DeepReal    pixel;                          // the width of one pixel: width / W
    int         screen_w = 0, screen_h = 0;
    mpfr_prec_t prec = 0;                       // of the reference orbits
    long long   orbit_cap = DEEP_ORBIT_CAP;     // entries kept per orbit
    mpfr_t      start_x, start_y, c_x, c_y;     // the location as given, at its own precision
    char*       typed[4] = {};                  // the decimals they were typed as (null: exact as given)
    bool        given = false;                  // those are initialised
    DeepOrbit   view_orbit;                     // from the view's start (Mandelbrot: seed; Julia: centre)
    DeepOrbit   crit_orbit;                     // from 0 with the same constant, when the start is not 0
    const DeepOrbit* crit = nullptr;            // the orbit rebasing goes to: Z_0 = 0
    bool        ready = false;                  // the orbits are prepared for maxit
    bool        rebase = true;                  // false: no rebasing where |Z + z| < |z| (tests only)
    DeepBla     view_bla, crit_bla;             // the tables of the two orbits
    bool        bla_ready = false;              // the tables are built: pixels use them
    double      bla_radius_scale = 1.0;         // multiplies every radius (tests only)
    // Where the view's orbit is a minibrot nucleus's (periodic): the centre
    // against its c, in pixels; pixels take their offsets from the nucleus.
    double      centre_dx = 0.0, centre_dy = 0.0;
    bool        nucleus = true;                 // false: the reference stays at the centre (tests)
};
extern DeepView deep_view;
// Frees the orbits and restores the start values.
void deep_reset();

// The reference at a minibrot's nucleus (nucleus.cpp), for Mandelbrot views
// from 0: the search for a nucleus within the view's width of the centre, by
// deep_minibrot_find with an eighth of the orbit_entries (the entries the
// centre's orbit would take) as its steps, to 2^-56 of a pixel. It runs once
// for a location, pixel size, screen width and orbit_entries (its key: the
// centre at deep_precision's bits); false when poll stopped it (it starts
// again on the next call). deep_nucleus_serving gives its minibrot when it
// found one that serves that key, else null: the reference stays at the
// centre. deep_nucleus_pending: the view may take a nucleus, and the search
// has not run for its key yet. deep_nucleus_offset: the centre against a periodic orbit's c, in
// pixels (0 for an orbit that is not periodic).
struct DeepMinibrot;
bool                deep_nucleus_search(DeepPollFn poll, long long orbit_entries);
const DeepMinibrot* deep_nucleus_serving(long long orbit_entries);
bool                deep_nucleus_pending(long long orbit_entries);
void                deep_nucleus_offset(const DeepOrbit* o, double* dx, double* dy);
void                deep_nucleus_reset();

// Precision of the reference orbits for a pixel size: its bits below the
// point plus 64, at least 117 (53 + 64). Orbits that pass near 0 need more:
// deep_view_prepare raises it as the view's orbit demands.
mpfr_prec_t deep_precision(DeepReal pixel);

// Sets the location: Mandelbrot (z starts at the seed, c is the point) or
// Julia (z starts at the point, c is the seed), the centre and the width of
// the view in MPFR numbers of any precision, the screen size and the limit.
// typed (may be null, as may each of its four) holds the decimals the
// centre's and the seed's coordinates were typed as: an orbit that needs
// more bits than a number holds reads its decimal again at those bits.
// Keeps the orbits when they serve the new location (same start and constant,
// enough precision): a raised limit continues them, a lowered one reads a
// prefix.
void deep_view_set(bool julia, mpfr_srcptr centre_x, mpfr_srcptr centre_y, mpfr_srcptr seed_x,
                   mpfr_srcptr seed_y, mpfr_srcptr width, int screen_w, int screen_h, long long maxit,
                   const char* const* typed = nullptr);
// Computes (or continues) the reference orbits up to the limit, starting
// them again at more bits where the view's orbit needs them. Returns false
// when poll stopped it; call again to go on from there.
bool deep_view_prepare(DeepPollFn poll);
// Its two parts, which may run at once on two threads (each touches one
// orbit): the view's orbit, started again at more bits where it needs them,
// and the orbit from 0 at the bits it has (when it is a second orbit; the
// tables must be marked unbuilt before). deep_view_prepare afterwards
// finishes what they left: the orbit from 0 again when the view's orbit
// took more bits.
bool deep_view_prepare_own(DeepPollFn poll);
bool deep_view_prepare_crit(DeepPollFn poll);

// Sizes the approximation tables for the prepared orbits; false when there
// is no memory for them (the pixels then iterate every step). Then build
// every level in order, each level's runs in any ranges on any threads (the
// ranges of one level are independent; a level reads only the one below;
// level DEEP_BLA_SKIP_LEVEL also builds the runs to the next stop, one block
// per run); deep_bla_build does it all on this thread. deep_bla_finish builds
// the rest (at most a block) and marks the tables built: they are used from
// then on.
bool deep_bla_alloc();
void deep_bla_build_range(DeepBla* t, int level, long long first, long long last);
void deep_bla_finish();
void deep_bla_build();
void deep_bla_free();

// The formula result (colour or CODE_LIMIT) of the point at (ox, oy) pixels
// from the centre, which may be fractional: ox = px - W / 2, oy = py - H / 2.
// Adds the pixel's iterations to counts when it is not null.
int   deep_point(double ox, double oy, DeepCounts* counts);
float deep_point_count(double ox, double oy, DeepCounts* counts);   // its count (cell_of_count gives the cell)

// A FormulaKernelFn: the stream's xs and ys are pixel offsets from the centre
// as deep_point takes them. Adds its iterations to the totals once per call.
// Looks at the stream's stop flag every KERNEL_STOP_CHECK turns of its pixels
// (a turn is a step or a run, and the run to the next stop that may follow)
// and, once it is set, drops the pixels it holds and returns.
void deep_kernel(FormulaStream* s);
// The widest deep kernel the processor has, up to widest: the same results
// as deep_kernel, bit for bit, four or eight pixels at a time.
FormulaKernelFn deep_kernel_pick(KernelWidth widest);
// The iterations the kernels counted since the last call; starts them again.
DeepCounts deep_counts_take();

// ---- Direct iteration ----------------------------------------------------------------

// A location as decimal text, the way the renderer takes it.
struct DeepPlace {
    bool        julia;
    const char *centre_x, *centre_y, *width, *seed_x, *seed_y;
    long long   maxit;
};
// What the deep plot is checked against: every pixel iterated directly in
// MPFR at its own point, without perturbation or approximation, at prec
// bits; deep_direct_precision gives the bits a pixel size needs plus extra.
// The picture is row by row, pixel (col, row) at (col - w / 2, row - h / 2)
// pixels from the centre, on `threads` threads (0: one per hardware thread).
mpfr_prec_t deep_direct_precision(const DeepPlace& d, int w, mpfr_prec_t extra);
int         deep_direct_pixel(const DeepPlace& d, int w, double ox, double oy, mpfr_prec_t prec);
void        deep_direct_picture(const DeepPlace& d, int w, int h, mpfr_prec_t prec, int* out, int threads = 0);
// z -> z^2 + k from z = (x, y), at x's precision, until it escapes or
// reaches maxit: the formula result. x and y are left at the last value.
int         deep_direct_orbit(mpfr_ptr x, mpfr_ptr y, mpfr_srcptr kx, mpfr_srcptr ky, long long maxit);

// ---- The nearest minibrot ------------------------------------------------------------

// What deep_minibrot_find answers.
enum DeepMinibrotCode {
    DEEP_MINIBROT_FOUND,
    DEEP_MINIBROT_NONE,                         // no nucleus near the centre up to the limit
    DEEP_MINIBROT_ESCAPED,                      // every point near the centre escapes: none to find
    DEEP_MINIBROT_STOPPED,                      // the poll asked to stop
    DEEP_MINIBROT_SEEDED,                       // a seed other than 0: not a picture of the orbit of 0
    DEEP_MINIBROT_BAD,                          // a width not above 0, or a number not finite
    DEEP_MINIBROT_OVER,                         // none found within the steps the caller allowed
};
// One line for each code, for the user.
const char* deep_minibrot_text(DeepMinibrotCode code);

// A minibrot: the copy of the whole set (M) that lies about nucleus + s M,
// s its complex size. The nucleus is the point whose orbit of 0 comes back
// to 0 after exactly `period` steps.
struct DeepMinibrot {
    DeepMinibrotCode code = DEEP_MINIBROT_NONE;
    long long   period = 0;
    bool        live = false;                   // the MPFR numbers are initialised (code FOUND)
    mpfr_t      nucleus_x, nucleus_y;           // to 2^-48 of |s| (or of half the view's width, if less), at prec bits
    mpfr_t      width;                          // of a view that frames it as width 4 frames M: 4 |s|
    DeepReal    size;                           // |s|
    double      size_arg = 0.0;                 // arg s: the copy's turn against M, in radians
    mpfr_prec_t prec = 0;
    long long   iterations = 0;                 // MPFR steps taken, search and Newton's method
    int         newton_steps = 0;
};
// Finds the minibrot nearest the centre of the Mandelbrot view (centre,
// width, seed, limit). Its period: the disc of half the width about the
// centre is followed along the centre's orbit (the ball method: the disc's
// orbits lie within a radius that the derivative carries along, to the
// first order, and within a bound that holds beyond it), until the radius
// holds 0, up to the limit; its nucleus: Newton's method on z_p(c) = 0 from
// the centre, at the bits its own size needs, kept when it comes back to 0
// after p steps and no sooner and lies within the width of the centre (or
// the centre within its copy); its size from the derivatives along its
// orbit. Where Newton's method fails, smaller discs about the centre, then
// larger ones. Writes out (freed first; free it with deep_minibrot_free)
// and returns its code. poll (may be null) is called as deep_orbit_extend
// calls it; true stops the search. steps_max (0: no bound) bounds the MPFR
// steps of the whole search: past it, DEEP_MINIBROT_OVER. accuracy (0: none)
// asks the nucleus to within it as well, where that is finer than the rule
// above (a reference orbit at the nucleus needs it far below a pixel).
DeepMinibrotCode deep_minibrot_find(DeepMinibrot* out, mpfr_srcptr centre_x, mpfr_srcptr centre_y,
                                    mpfr_srcptr seed_x, mpfr_srcptr seed_y, mpfr_srcptr width, long long maxit,
                                    DeepPollFn poll, long long steps_max = 0, DeepReal accuracy = DeepReal{});
void deep_minibrot_free(DeepMinibrot* m);
