// plot/colour.cpp: the colourings: the palettes, a count's colour under the
// current colouring, the spread that fits a palette to a view, and the
// picture coloured again from the grid's counts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <system_error>
#include <thread>
#include <vector>

#include "display/display.h"
#include "plot/colour_map.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"
#include "raster/raster.h"
#include "util/util.h"

Colouring colouring;

// ---- Palettes ---------------------------------------------------------------------

// A palette is a cycle of colour stops (its last stop meets the first),
// evaluated into a table of PALETTE_STEPS colours, linearly between stops.
struct PaletteStop {
    double at;
    int    rgb;
};
struct PaletteDef {
    const char*        name;
    const PaletteStop* stops;
    int                n;
};

// Dark ones first, then two on light grounds, and a plain grey.
static const PaletteStop EMBER[] = {{0.00, 0x0A0000}, {0.25, 0x8C1400}, {0.50, 0xFF7800},
                                    {0.70, 0xFFDC64}, {0.85, 0xFFFFE6}, {1.00, 0x0A0000}};
static const PaletteStop OCEAN[] = {{0.00, 0x000728}, {0.30, 0x003C78}, {0.55, 0x0096BE},
                                    {0.75, 0x96E6F0}, {0.88, 0xFFFFFF}, {1.00, 0x000728}};
static const PaletteStop AURORA[] = {{0.00, 0x050014}, {0.30, 0x500078}, {0.60, 0x00A082},
                                     {0.80, 0xB4FF78}, {1.00, 0x050014}};
static const PaletteStop DUSK[] = {{0.00, 0x140A28}, {0.35, 0xB4325A}, {0.65, 0xFFAA50},
                                   {0.85, 0xFFF0C8}, {1.00, 0x140A28}};
static const PaletteStop PAPER[] = {{0.00, 0xFAF5EB}, {0.35, 0xC8B496}, {0.70, 0x5A3C28},
                                    {0.85, 0x140F0A}, {1.00, 0xFAF5EB}};
static const PaletteStop SKY[] = {{0.00, 0xFFFFFF}, {0.35, 0xAAD2FF}, {0.65, 0x285AC8},
                                  {0.82, 0xFFC83C}, {1.00, 0xFFFFFF}};
static const PaletteStop GREY[] = {{0.00, 0x000000}, {0.50, 0xFFFFFF}, {1.00, 0x000000}};

#define PALETTE(name, stops) {name, stops, int(sizeof stops / sizeof stops[0])}
static const PaletteDef PALETTES[] = {
    {"classic", nullptr, 0},   // the specified map
    PALETTE("ember", EMBER), PALETTE("ocean", OCEAN), PALETTE("aurora", AURORA), PALETTE("dusk", DUSK),
    PALETTE("paper", PAPER), PALETTE("sky", SKY),     PALETTE("grey", GREY),
};
#undef PALETTE
constexpr int PALETTES_N = int(sizeof PALETTES / sizeof PALETTES[0]);

static struct {
    bool made = false;
    int  table[PALETTES_N][PALETTE_STEPS];
} palette_tables;

static void make_tables() {
    if (palette_tables.made) return;
    for (int p = 1; p < PALETTES_N; p++) {
        const PaletteDef& d = PALETTES[p];
        int s = 0;
        for (int k = 0; k < PALETTE_STEPS; k++) {
            const double t = (k + 0.5) / PALETTE_STEPS;
            while (s + 2 < d.n && d.stops[s + 1].at <= t) s++;
            const PaletteStop &a = d.stops[s], &b = d.stops[s + 1];
            const double f = (t - a.at) / (b.at - a.at);
            int rgb = 0;
            for (int shift = 16; shift >= 0; shift -= 8) {
                const double ca = (a.rgb >> shift) & 255, cb = (b.rgb >> shift) & 255;
                rgb |= int(ca + (cb - ca) * f + 0.5) << shift;
            }
            palette_tables.table[p][k] = rgb;
        }
    }
    palette_tables.made = true;
}

int palette_count() { return PALETTES_N; }

const char* palette_name(int palette) { return palette >= 0 && palette < PALETTES_N ? PALETTES[palette].name : ""; }

int palette_find(const char* name) {
    for (int p = 0; p < PALETTES_N; p++)
        if (name && std::strcmp(name, PALETTES[p].name) == 0) return p;
    return -1;
}

// ---- Runs and parts ---------------------------------------------------------------------

// Runs of counts, through vectors where the kernels take them.
struct ColourRuns {
    void (*colours)(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n);
    void (*logs)(const float* counts, float* out, size_t n);
    void (*bins)(const float* logs, double lo, double step, int* bins, size_t n);
};
static void colour_run_scalar(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n) {
    colour_run<ColourIsa<1>>(map, counts, cells, out, n);
}
static void log_count_run_scalar(const float* counts, float* out, size_t n) {
    log_count_run<ColourIsa<1>>(counts, out, n);
}
static void bin_run_scalar(const float* logs, double lo, double step, int* bins, size_t n) {
    bin_run<ColourIsa<1>>(logs, lo, step, bins, n);
}
static const ColourRuns SCALAR_RUNS = {.colours = colour_run_scalar, .logs = log_count_run_scalar, .bins = bin_run_scalar};
#if defined(__x86_64__)
void colour_run_avx2(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n);
void log_count_run_avx2(const float* counts, float* out, size_t n);
void bin_run_avx2(const float* logs, double lo, double step, int* bins, size_t n);
static const ColourRuns AVX2_RUNS = {.colours = colour_run_avx2, .logs = log_count_run_avx2, .bins = bin_run_avx2};
#endif
static const ColourRuns& runs_now() {
#if defined(__x86_64__)
    if (plot_kernels.width >= KERNELS_AVX2) return AVX2_RUNS;
#endif
    return SCALAR_RUNS;
}

// The recolouring and the fit are split into parts, each a band of the
// grid's columns on a thread of its own: the plot's workers are started
// through a loop that runs the frame pump while they go (taking typed
// characters and the key edges the view loop reads right after a colour
// key), which these must not. A thread costs some tens of microseconds to
// start, so each part takes at least PART_MIN cells.
constexpr int    PARTS_MAX = 8;
constexpr size_t PART_MIN = size_t(1) << 16;

static int parts_for(size_t cells) {
    const int workers = plot_options.workers > 0 ? plot_options.workers : int(std::thread::hardware_concurrency());
    return imax(1, imin(imin(workers, PARTS_MAX), int(cells / PART_MIN)));
}

// Runs work(part, parts) for every part, part 0 on this thread; a thread that
// cannot be started leaves its part to this one.
static void run_parts(int parts, void (*work)(int part, int parts)) {
    std::thread helpers[PARTS_MAX];
    for (int p = 1; p < parts; p++) {
        try {
            helpers[p] = std::thread(work, p, parts);
        } catch (const std::system_error&) {
        }
    }
    work(0, parts);
    for (int p = 1; p < parts; p++) {
        if (helpers[p].joinable()) helpers[p].join();
        else work(p, parts);
    }
}

// A part's band of columns, and its cells [from, to).
static void part_band(int part, int parts, size_t* x0, size_t* x1) {
    const size_t w = size_t(plot_grid.w);
    *x0 = w * size_t(part) / size_t(parts);
    *x1 = w * size_t(part + 1) / size_t(parts);
}

// ---- The spread ---------------------------------------------------------------------

// The spread colours a count by its rank among the view's escaped counts:
// the share of them below it, from the histogram of their logarithms, linear
// within each bin. Every palette colour then covers about as many pixels,
// at any depth and however the counts crowd.
constexpr double SPREAD_LOW = 0.01, SPREAD_HIGH = 0.99;   // the percentiles a log fit spans

static struct {
    double             lo = 0.0, step = 1.0;   // bin k holds log2(nu + 1) in lo + [k, k + 1) step
    std::vector<float> below;                  // the share below bin k's start, SPREAD_BINS + 1 of them
    double             density = 1.0, offset = 0.0;   // the log scale's nearest to it
} spread_fit;

void colouring_reset() {
    colouring = Colouring{};
    spread_fit.below.clear();
    spread_fit.density = 1.0;
    spread_fit.offset = 0.0;
}

static inline double log_count(double nu) { return log2_fast(std::fmax(nu, 0.0) + 1.0); }

// The grid's escaped (finite) counts, gathered by parts: each part's at the
// start of its band of cells, with the least and the most of them.
// Percentiles are found exactly by the counts' bits (a float's bits, the
// sign's flipped in, order as the floats do), the top half first, counted
// as the counts are gathered, then the bottom half of those that share a
// percentile's top half.
constexpr int HALF_BITS = 16, HALF_BINS = 1 << HALF_BITS, WAYS = 4;
static struct {
    std::vector<float>    seen;
    std::vector<uint32_t> tops;                  // per part, HALF_BINS counts of the top halves
    std::vector<uint32_t> ways;                  // per part, WAYS sets of them as they are counted
    std::vector<uint32_t> bottoms;               // per part and percentile, HALF_BINS counts
    size_t   from[PARTS_MAX], n[PARTS_MAX];
    float    least[PARTS_MAX], most[PARTS_MAX];  // of the counts
    uint32_t top[2];                             // per percentile: the top half of its bits
    double   lo = 0.0, step = 1.0;               // the histogram's, as in spread_fit
    bool     histogram = false;                  // the second pass counts the logarithms too
    uint32_t bins[PARTS_MAX][SPREAD_BINS];
} gathered;

static inline uint32_t order_key(float v) {
    const uint32_t b = std::bit_cast<uint32_t>(v);
    return b ^ (b >> 31 ? 0xFFFFFFFFu : 0x80000000u);
}
static inline float key_value(uint32_t k) { return std::bit_cast<float>(k ^ (k >> 31 ? 0x80000000u : 0xFFFFFFFFu)); }

static void gather_part(int part, int parts) {
    size_t x0, x1;
    part_band(part, parts, &x0, &x1);
    const size_t h = size_t(plot_grid.h), from = x0 * h, to = x1 * h;
    float* seen = gathered.seen.data() + from;
    size_t m = 0;
    for (size_t at = from; at < to; at++) {   // without a branch: the cells mix
        const float count = plot_grid.counts[at];
        seen[m] = count;
        m += plot_grid.cell_store[at] >= 0 && std::isfinite(count);
    }
    gathered.from[part] = from;
    gathered.n[part] = m;
    // Neighbouring counts mostly share a bin: several sets of bins, taken in
    // turn, keep each count from waiting for the one before it (as do the
    // least and the most).
    uint32_t* tops = gathered.tops.data() + size_t(part) * HALF_BINS;
    uint32_t* ways = gathered.ways.data() + size_t(part) * WAYS * HALF_BINS;
    std::memset(ways, 0, WAYS * HALF_BINS * sizeof(uint32_t));
    float least[WAYS], most[WAYS];
    for (int way = 0; way < WAYS; way++) least[way] = INFINITY, most[way] = -INFINITY;
    for (size_t k = 0; k < m; k++) {
        const float count = seen[k];
        ways[(k % WAYS) * HALF_BINS + (order_key(count) >> HALF_BITS)]++;
        least[k % WAYS] = count < least[k % WAYS] ? count : least[k % WAYS];
        most[k % WAYS] = count > most[k % WAYS] ? count : most[k % WAYS];
    }
    for (size_t bin = 0; bin < HALF_BINS; bin++) {
        uint32_t in = 0;
        for (int way = 0; way < WAYS; way++) in += ways[size_t(way) * HALF_BINS + bin];
        tops[bin] = in;
    }
    for (int way = 1; way < WAYS; way++) {
        least[0] = least[way] < least[0] ? least[way] : least[0];
        most[0] = most[way] > most[0] ? most[way] : most[0];
    }
    gathered.least[part] = least[0];
    gathered.most[part] = most[0];
}

// The bottom halves of the counts that share a percentile's top half, and
// the histogram of the logarithms.
static void second_part(int part, int) {
    uint32_t* bottoms = gathered.bottoms.data() + size_t(part) * 2 * HALF_BINS;
    std::memset(bottoms, 0, 2 * HALF_BINS * sizeof(uint32_t));
    const float* seen = gathered.seen.data() + gathered.from[part];
    const size_t m = gathered.n[part];
    for (size_t k = 0; k < m; k++) {
        const uint32_t key = order_key(seen[k]);
        for (int t = 0; t < 2; t++)
            if (key >> HALF_BITS == gathered.top[t]) bottoms[size_t(t) * HALF_BINS + (key & (HALF_BINS - 1))]++;
    }
    if (!gathered.histogram) return;
    uint32_t in[WAYS][SPREAD_BINS] = {};
    constexpr size_t AT_ONCE = 1024;
    float logs[AT_ONCE];
    int bins[AT_ONCE];
    for (size_t k = 0; k < m; k += AT_ONCE) {
        const size_t run = m - k < AT_ONCE ? m - k : AT_ONCE;
        runs_now().logs(seen + k, logs, run);
        runs_now().bins(logs, gathered.lo, gathered.step, bins, run);
        for (size_t j = 0; j < run; j++) in[j % WAYS][bins[j]]++;
    }
    for (int bin = 0; bin < SPREAD_BINS; bin++) gathered.bins[part][bin] = in[0][bin] + in[1][bin] + in[2][bin] + in[3][bin];
}

static void keep_buffers();

// Gathers the escaped counts; returns how many there are.
static size_t gather(int parts) {
    const size_t n = plot_grid.counts ? size_t(plot_grid.w) * size_t(plot_grid.h) : 0;
    if (n == 0) return 0;
    keep_buffers();
    gathered.seen.resize(n);
    gathered.tops.resize(size_t(parts) * HALF_BINS);
    gathered.ways.resize(size_t(parts) * WAYS * HALF_BINS);
    gathered.bottoms.resize(size_t(parts) * 2 * HALF_BINS);
    run_parts(parts, gather_part);
    size_t all = 0;
    for (int p = 0; p < parts; p++) all += gathered.n[p];
    return all;
}

// The bin of `counts` (HALF_BINS of them per part, parts apart by `stride`)
// that holds the one of the given rank, less those in the bins below it.
static uint32_t bin_of_rank(const uint32_t* counts, size_t stride, int parts, size_t* rank) {
    uint32_t bin = 0;
    for (; bin + 1 < HALF_BINS; bin++) {
        size_t in = 0;
        for (int p = 0; p < parts; p++) in += counts[size_t(p) * stride + bin];
        if (*rank < in) break;
        *rank -= in;
    }
    return bin;
}

// The gathered counts' percentiles (shares of them below), as the k-th
// smallest for k = share (n - 1), n of them gathered; with the histogram of
// the logarithms when it is set up (gathered.histogram).
static void percentiles(const double (&shares)[2], size_t n, int parts, double (&out)[2]) {
    size_t rank[2];
    for (int t = 0; t < 2; t++) {
        rank[t] = size_t(shares[t] * double(n - 1));
        gathered.top[t] = bin_of_rank(gathered.tops.data(), HALF_BINS, parts, &rank[t]);
    }
    run_parts(parts, second_part);
    for (int t = 0; t < 2; t++) {
        const uint32_t bottom = bin_of_rank(gathered.bottoms.data() + size_t(t) * HALF_BINS, 2 * HALF_BINS, parts, &rank[t]);
        out[t] = double(key_value(gathered.top[t] << HALF_BITS | bottom));
    }
}

bool colouring_flat() {
    const int parts = parts_for(size_t(plot_grid.w) * size_t(plot_grid.h));
    const size_t n = gather(parts);
    if (n == 0) return false;
    double at[2];
    gathered.histogram = false;
    percentiles({0.05, 0.95}, n, parts, at);
    // The specified map's hue bands: 4 units of p = 2 ln(nu + 1) - 4.
    auto p = [](double nu) { return 2.0 * std::log(std::fmax(nu, 0.0) + 1.0); };
    return p(at[1]) - p(at[0]) < 1.0;
}

bool colouring_fit() {
    const int parts = parts_for(size_t(plot_grid.w) * size_t(plot_grid.h));
    const size_t n = gather(parts);
    if (n == 0) return false;
    // The histogram of the logarithms, from the lowest to the highest, is
    // counted with the percentiles' second pass. The float logarithm of a
    // count never falls as the count grows (every float count has been
    // tried), so those are the logarithms of the least and the most count.
    float least_count = INFINITY, most_count = -INFINITY;
    for (int p = 0; p < parts; p++) {
        if (gathered.n[p] == 0) continue;
        least_count = std::fmin(least_count, gathered.least[p]);
        most_count = std::fmax(most_count, gathered.most[p]);
    }
    const double least = float(log_count(least_count)), most = float(log_count(most_count));
    gathered.lo = least;
    gathered.step = most > least ? (most - least) / SPREAD_BINS : 1.0;
    gathered.histogram = true;
    double at[2];
    percentiles({SPREAD_LOW, SPREAD_HIGH}, n, parts, at);
    const double lo = log_count(at[0]), hi = log_count(at[1]);
    spread_fit.density = hi > lo ? hi - lo : 1.0;
    spread_fit.offset = -lo / spread_fit.density;
    spread_fit.lo = gathered.lo;
    spread_fit.step = gathered.step;
    spread_fit.below.assign(SPREAD_BINS + 1, 0.0f);
    double sum = 0.0;
    for (int k = 0; k < SPREAD_BINS; k++) {
        for (int p = 0; p < parts; p++) sum += gathered.bins[p][k];
        spread_fit.below[size_t(k + 1)] = float(sum / double(n));
    }
    return true;
}

void colouring_unspread() {
    if (!colouring.spread) return;
    colouring.spread = false;
    colouring.scale = SCALE_LOG;
    colouring.density = spread_fit.density;
    colouring.offset += spread_fit.offset;
}

// ---- Counts to colours ----------------------------------------------------------------

ColourMap colour_map_now() {
    ColourMap m;
    m.classic = colouring_is_classic();
    if (m.classic) return m;
    make_tables();
    m.table = palette_tables.table[colouring.palette];
    m.log_scale = colouring.scale == SCALE_LOG;
    m.spread = colouring.spread;
    m.density = colouring.density;
    m.offset = colouring.offset;
    if (!spread_fit.below.empty()) {
        m.below = spread_fit.below.data();
        m.lo = spread_fit.lo;
        m.step = spread_fit.step;
    }
    return m;
}

int colour_of_count(float count) { return colours_of_counts<ColourIsa<1>>(colour_map_now(), count); }

void colour_counts(const float* counts, int* colours, int n) {
    runs_now().colours(colour_map_now(), counts, nullptr, reinterpret_cast<uint32_t*>(colours), size_t(imax(n, 0)));
}

int colouring_text(char* out, int size) {
    const Colouring& c = colouring;
    const size_t room = size_t(imax(size, 0));
    if (colouring_is_classic()) return std::snprintf(out, room, "%s", "");
    if (c.spread && c.offset == 0.0) return std::snprintf(out, room, "--palette %s --spread auto", palette_name(c.palette));
    if (c.spread)
        return std::snprintf(out, room, "--palette %s --spread auto --offset %.6g", palette_name(c.palette), c.offset);
    return std::snprintf(out, room, "--palette %s --scale %s --density %.6g --offset %.6g", palette_name(c.palette),
                         c.scale == SCALE_LOG ? "log" : "linear", c.density, c.offset);
}

// ---- The picture again ----------------------------------------------------------------

constexpr int PER = SUPERSAMPLE_N * SUPERSAMPLE_N - 1;   // a supersampled pixel's samples besides its own

// The recolouring's buffers, kept from one recolouring to the next (fresh
// pages cost more to fault in than colouring them) and freed with the grid,
// as are the fit's; and what the parts read.
static struct {
    std::vector<uint32_t> picture;              // column by column, as the grid
    std::vector<uint32_t> rows;                 // the picture row by row
    bool                  kept = false;         // plot_free frees them
    ColourMap             map;
} recolour;

static void recolour_release() {
    recolour.picture = {};
    recolour.rows = {};
    gathered.seen = {};
    gathered.tops = {};
    gathered.ways = {};
    gathered.bottoms = {};
    recolour.kept = false;
}

static void keep_buffers() {
    if (recolour.kept) return;
    plot_keep_until_free(recolour_release);
    recolour.kept = true;
}

// A supersampled pixel's colour: its own (c) and its samples' colours averaged
// over the nine, channel by channel, as the smoothing averages them.
// (Red and blue are summed side by side in 16 bits each: nine of them fit.)
static uint32_t averaged(uint32_t c, const uint32_t* samples) {
    uint32_t rb = c & 0xFF00FF, g = (c >> 8) & 255;
    for (int k = 0; k < PER; k++) {
        rb += samples[k] & 0xFF00FF;
        g += (samples[k] >> 8) & 255;
    }
    const uint32_t all = SUPERSAMPLE_N * SUPERSAMPLE_N, r = rb >> 16, b = rb & 0xFFFF;
    return ((r / all) * 256 + g / all) * 256 + b / all;
}

// A part of the picture: its band's cells, its supersampled pixels, and its
// stretch of each row. Under the specified map a computed cell is its
// count's colour already (cell_of_count): only the samples need colouring.
static void colour_part(int part, int parts) {
    size_t x0, x1;
    part_band(part, parts, &x0, &x1);
    const size_t w = size_t(plot_grid.w), h = size_t(plot_grid.h), from = x0 * h, to = x1 * h;
    const ColourRuns& runs = runs_now();
    const int* cells = plot_grid.cell_store;
    uint32_t* picture = recolour.picture.data();
    if (recolour.map.classic) {
        for (size_t at = from; at < to; at++) {
            const int cell = cells[at];
            picture[at] = cell >= 0 ? uint32_t(cell) : cell == CODE_LIMIT || cell == CODE_CYCLE ? 0 : COLOUR_KEPT;
        }
    } else {
        runs.colours(recolour.map, plot_grid.counts + from, cells + from, picture + from, to - from);
    }
    // The band's supersampled pixels, a few hundred at a time, picked out of
    // the list without a branch (it mixes every band's).
    constexpr int PIXELS_AT_ONCE = 256;
    float counts[PIXELS_AT_ONCE * PER];
    uint32_t colours[PIXELS_AT_ONCE * PER];
    int picked[PIXELS_AT_ONCE];
    const int* samples = plot_grid.samples;
    for (int k = 0; k < plot_grid.n_samples;) {
        int m = 0;
        for (; k < plot_grid.n_samples && m < PIXELS_AT_ONCE; k++) {
            const size_t a = size_t(samples[k]);
            picked[m] = k;
            m += a >= from && a < to;
        }
        for (int j = 0; j < m; j++)
            std::memcpy(counts + j * PER, plot_grid.sample_counts + size_t(picked[j]) * PER, sizeof(float) * PER);
        runs.colours(recolour.map, counts, nullptr, colours, size_t(m) * PER);
        for (int j = 0; j < m; j++) {
            uint32_t& c = picture[size_t(samples[picked[j]])];
            if (c != COLOUR_KEPT) c = averaged(c, colours + j * PER);
        }
    }
    // Row by row, a band of rows at a time, so that each column's stretch of
    // the band is read at once and the band's rows stay in the cache as they fill.
    constexpr size_t BAND = 64;
    uint32_t* rows = recolour.rows.data();
    for (size_t y0 = 0; y0 < h; y0 += BAND) {
        const size_t y1 = h - y0 < BAND ? h : y0 + BAND;
        for (size_t x = x0; x < x1; x++) {
            const uint32_t* column = picture + x * h;
            for (size_t y = y0; y < y1; y++) rows[y * w + x] = column[y];
        }
    }
}

void plot_recolour() {
    const int w = plot_grid.w, h = plot_grid.h;
    if (!plot_grid.cells || w != screen.screen_w || h != screen.screen_h) return;
    keep_buffers();
    if (colouring.spread) colouring_fit();
    const size_t n = size_t(w) * size_t(h);
    recolour.map = colour_map_now();
    recolour.picture.resize(n);
    recolour.rows.resize(n);
    run_parts(parts_for(n), colour_part);
    // A cell the plot has not reached (it was stopped) keeps what it shows.
    lock_display();
    for (int y = 0; y < h; y++) {
        uint32_t* row = recolour.rows.data() + size_t(y) * size_t(w);
        for (int x = 0; x < w; x++)
            if (row[x] == COLOUR_KEPT) row[x] = uint32_t(pixel_ops.get_pixel(x, y));
        pixel_ops.put_display_span(0, y, row, w);
    }
    unlock_display();
    copy_display_to_buffers();
}
