// plot/colour.cpp: the colourings: the palettes, a count's colour under the
// current colouring, the spread that fits a palette to a view, and the
// picture coloured again from the grid's counts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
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

// The grid's escaped counts, to take percentiles and the histogram of.
namespace {
struct EscapedCounts {
    std::vector<float> seen;
    EscapedCounts() {
        if (!plot_grid.counts) return;
        const size_t n = size_t(plot_grid.w) * size_t(plot_grid.h);
        for (size_t at = 0; at < n; at++)
            if (plot_grid.cell_store[at] >= 0 && std::isfinite(plot_grid.counts[at])) seen.push_back(plot_grid.counts[at]);
    }
    double percentile(double share) {
        const size_t k = size_t(share * double(seen.size() - 1));
        std::nth_element(seen.begin(), seen.begin() + ptrdiff_t(k), seen.end());
        return double(seen[k]);
    }
};
}   // namespace

bool colouring_flat() {
    EscapedCounts counts;
    if (counts.seen.empty()) return false;
    // The specified map's hue bands: 4 units of p = 2 ln(nu + 1) - 4.
    auto p = [](double nu) { return 2.0 * std::log(std::fmax(nu, 0.0) + 1.0); };
    return p(counts.percentile(0.95)) - p(counts.percentile(0.05)) < 1.0;
}

bool colouring_fit() {
    EscapedCounts counts;
    if (counts.seen.empty()) return false;
    const double lo = log_count(counts.percentile(SPREAD_LOW)), hi = log_count(counts.percentile(SPREAD_HIGH));
    spread_fit.density = hi > lo ? hi - lo : 1.0;
    spread_fit.offset = -lo / spread_fit.density;
    // The histogram, from the lowest count to the highest.
    double least = INFINITY, most = -INFINITY;
    for (float& nu : counts.seen) {
        nu = float(log_count(nu));
        least = std::fmin(least, nu);
        most = std::fmax(most, nu);
    }
    std::vector<uint32_t> in(SPREAD_BINS);
    spread_fit.lo = least;
    spread_fit.step = most > least ? (most - least) / SPREAD_BINS : 1.0;
    for (float l : counts.seen) in[size_t(imin(int((l - least) / spread_fit.step), SPREAD_BINS - 1))]++;
    spread_fit.below.assign(SPREAD_BINS + 1, 0.0f);
    double sum = 0.0;
    for (int k = 0; k < SPREAD_BINS; k++) {
        sum += in[size_t(k)];
        spread_fit.below[size_t(k + 1)] = float(sum / double(counts.seen.size()));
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

void colour_run_scalar(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n) {
    colour_run<ColourIsa<1>>(map, counts, cells, out, n);
}
void colour_run_avx2(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n);

// Runs of counts go through the vector lanes where the kernels do.
static void colour_run_now(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n) {
#if defined(__x86_64__)
    if (plot_kernels.width >= KERNELS_AVX2) return colour_run_avx2(map, counts, cells, out, n);
#endif
    colour_run_scalar(map, counts, cells, out, n);
}

void colour_counts(const float* counts, int* colours, int n) {
    colour_run_now(colour_map_now(), counts, nullptr, reinterpret_cast<uint32_t*>(colours), size_t(imax(n, 0)));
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

// The recolouring's buffers, kept from one recolouring to the next (fresh
// pages cost more to fault in than colouring them) and freed with the grid.
static struct {
    std::vector<uint32_t> picture;              // column by column, as the grid
    std::vector<uint32_t> rows;                 // ROWS_AT_ONCE rows of the screen
    bool                  kept = false;         // plot_free frees them
} recolour;
constexpr int ROWS_AT_ONCE = 16;

static void recolour_release() {
    recolour.picture = {};
    recolour.rows = {};
    recolour.kept = false;
}

// A supersampled pixel's colour: its own (c) and its samples' colours averaged
// over the nine, channel by channel, as the smoothing averages them.
static uint32_t averaged(uint32_t c, const uint32_t* samples) {
    uint32_t r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    for (int k = 0; k < SUPERSAMPLE_N * SUPERSAMPLE_N - 1; k++) {
        r += (samples[k] >> 16) & 255;
        g += (samples[k] >> 8) & 255;
        b += samples[k] & 255;
    }
    const uint32_t all = SUPERSAMPLE_N * SUPERSAMPLE_N;
    return ((r / all) * 256 + g / all) * 256 + b / all;
}

void plot_recolour() {
    const int w = plot_grid.w, h = plot_grid.h;
    if (!plot_grid.cells || w != screen.screen_w || h != screen.screen_h) return;
    if (colouring.spread) colouring_fit();
    const ColourMap map = colour_map_now();
    if (!recolour.kept) {
        plot_keep_until_free(recolour_release);
        recolour.kept = true;
    }
    // Every cell, then the supersampled pixels, whose samples are coloured a
    // few hundred pixels at a time.
    const size_t n = size_t(w) * size_t(h);
    recolour.picture.resize(n);
    uint32_t* picture = recolour.picture.data();
    colour_run_now(map, plot_grid.counts, plot_grid.cell_store, picture, n);
    constexpr int PER = SUPERSAMPLE_N * SUPERSAMPLE_N - 1, PIXELS_AT_ONCE = 256;
    uint32_t samples[PIXELS_AT_ONCE * PER];
    for (int k = 0; k < plot_grid.n_samples; k += PIXELS_AT_ONCE) {
        const int m = imin(PIXELS_AT_ONCE, plot_grid.n_samples - k);
        colour_run_now(map, plot_grid.sample_counts + size_t(k) * PER, nullptr, samples, size_t(m) * PER);
        for (int j = 0; j < m; j++) {
            uint32_t& c = picture[size_t(plot_grid.samples[k + j])];
            if (c != COLOUR_KEPT) c = averaged(c, samples + j * PER);
        }
    }
    // Row by row onto the display, a band of rows at a time so that each
    // column's stretch of the band is read at once.
    recolour.rows.resize(size_t(w) * ROWS_AT_ONCE);
    uint32_t* rows = recolour.rows.data();
    lock_display();
    for (int y0 = 0; y0 < h; y0 += ROWS_AT_ONCE) {
        const int band = imin(ROWS_AT_ONCE, h - y0);
        for (int x = 0; x < w; x++) {
            const uint32_t* column = picture + size_t(x) * size_t(h) + size_t(y0);
            for (int r = 0; r < band; r++) rows[size_t(r) * size_t(w) + size_t(x)] = column[r];
        }
        for (int r = 0; r < band; r++) {
            uint32_t* row = rows + size_t(r) * size_t(w);
            for (int x = 0; x < w; x++)
                if (row[x] == COLOUR_KEPT) row[x] = uint32_t(pixel_ops.get_pixel(x, y0 + r));
            pixel_ops.put_display_span(0, y0 + r, row, w);
        }
    }
    unlock_display();
    copy_display_to_buffers();
}
