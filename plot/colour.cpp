// plot/colour.cpp: the colourings: the palettes, a count's colour under the
// current colouring, the spread that fits a palette to a view, and the
// picture coloured again from the grid's counts.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "display/display.h"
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
constexpr int PALETTE_STEPS = 1024;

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
constexpr int    SPREAD_BINS = 4096;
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

static double spread_rank(double nu) {
    if (spread_fit.below.empty()) return 0.0;
    const double u = (log_count(nu) - spread_fit.lo) / spread_fit.step;
    if (!(u > 0.0)) return 0.0;
    if (u >= SPREAD_BINS) return 1.0;
    const int k = int(u);
    const float* b = spread_fit.below.data();
    return double(b[k]) + double(b[k + 1] - b[k]) * (u - k);
}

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

// Where along the palette's cycle a count falls, for a palette other than
// the specified map.
static inline double cycle_position(float count) {
    const double nu = count;
    if (colouring.spread) return spread_rank(nu) + colouring.offset;
    const double s = colouring.scale == SCALE_LOG ? log_count(nu) : nu;
    return s / colouring.density + colouring.offset;
}

int colour_of_count(float count) {
    if (std::isnan(count)) return 0;   // a code, or an orbit that overflowed
    if (colouring_is_classic()) return smooth_colour(count);
    make_tables();
    const double t = cycle_position(count);
    if (!std::isfinite(t)) return 0;
    const double f = t - std::floor(t);
    return palette_tables.table[colouring.palette][imin(int(f * PALETTE_STEPS), PALETTE_STEPS - 1)];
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

// A supersampled pixel's colour: its own (c) and its samples' colours averaged
// over the nine, channel by channel, as the smoothing averages them.
static int averaged(int c, const float* samples) {
    int r = (c >> 16) & 255, g = (c >> 8) & 255, b = c & 255;
    for (int k = 0; k < SUPERSAMPLE_N * SUPERSAMPLE_N - 1; k++) {
        const int v = colour_of_count(samples[k]);
        r += (v >> 16) & 255;
        g += (v >> 8) & 255;
        b += v & 255;
    }
    const int all = SUPERSAMPLE_N * SUPERSAMPLE_N;
    return ((r / all) * 256 + g / all) * 256 + b / all;
}

void plot_recolour() {
    const int w = plot_grid.w, h = plot_grid.h;
    if (!plot_grid.cells || w != screen.screen_w || h != screen.screen_h) return;
    if (colouring.spread) colouring_fit();
    // Column by column, as the grid: every cell, then the supersampled pixels.
    // A cell the plot has not reached (it was stopped) keeps what it shows.
    std::vector<uint32_t> picture(size_t(w) * size_t(h));
    std::vector<uint8_t>  known(picture.size());
    for (size_t at = 0; at < picture.size(); at++) {
        const int cell = plot_grid.cell_store[at];
        known[at] = cell >= 0 || cell == CODE_LIMIT || cell == CODE_CYCLE;
        picture[at] = uint32_t(cell >= 0 ? colour_of_count(plot_grid.counts[at]) : 0);
    }
    const int per = SUPERSAMPLE_N * SUPERSAMPLE_N - 1;
    for (int k = 0; k < plot_grid.n_samples; k++) {
        const int at = plot_grid.samples[k];
        picture[size_t(at)] = uint32_t(averaged(int(picture[size_t(at)]), plot_grid.sample_counts + size_t(k) * per));
    }
    std::vector<uint32_t> row(static_cast<size_t>(w));
    lock_display();
    for (int y = 0; y < h; y++) {
        for (int x = 0; x < w; x++) {
            const size_t at = size_t(x) * size_t(h) + size_t(y);
            row[size_t(x)] = known[at] ? picture[at] : uint32_t(pixel_ops.get_pixel(x, y));
        }
        pixel_ops.put_display_span(0, y, row.data(), w);
    }
    unlock_display();
    copy_display_to_buffers();
}
