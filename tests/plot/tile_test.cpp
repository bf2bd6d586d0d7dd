// tests/plot/tile_test.cpp: plots of one tile of a larger picture (every cell
// the point it has in the whole picture, double and deep), reference orbits
// written as bytes and read back by another plot, and the workers following
// the CPUs the process may use.
#include <gtest/gtest.h>

#include <sched.h>

#include <vector>

#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/deep/deep.h"
#include "plot/fast_internal.h"
#include "plot/plot.h"
#include "tests/support/plot_support.h"
#include "tests/support/support.h"

static const ExactView TILE_VIEWS[] = {
    {"double, boundary", false, "-0.7436447860", "0.1318252536", "0.0001", "0", "0", 1000},
    // Deep for a 40-pixel picture, double for a tile of 17 pixels across.
    {"deep by the picture's pixels", false, "-0.743643887037158704752191506114774",
     "0.131825904205311970493132056385139", "6e-12", "0", "0", 2000},
    {"deep julia", true, "2.1e-21", "-1", "1e-20", "0", "1", 3000},
    {"deep, far below the doubles", false, "1.3e-321", "1", "1e-320", "0", "0", 3000},
};

// Plots the view on a w x h screen that is the part at (x, y) of a pw x ph
// picture (pw = 0: the screen is the picture), and gives back its cells.
static std::vector<int> plot_part(const ExactView& v, int x, int y, int w, int h, int pw, int ph) {
    reset_all();
    headless_start(w, h, 3);
    plot_alloc(w, h);
    plot_window = PlotWindow{x, y, pw, ph};
    view_params.formula = v.julia ? julia : mandelbrot;
    view_params.maxit = v.maxit;
    EXPECT_TRUE(location_set(v.centre_x, v.centre_y, v.width, v.seed_x, v.seed_y));
    plot_picture();
    return take_picture().cells;
}

// The border fill and the smoothing see the tile's edges, but every cell a
// tile computes holds what the whole picture's plot computes for it.
TEST(TilePlot, EveryCellATileComputesIsTheWholePicturesCell) {
    const int W = 40, H = 30;
    struct Part { int x, y, w, h; };
    static const Part PARTS[] = {{0, 0, 17, 13}, {17, 0, 23, 13}, {0, 13, 17, 17}, {17, 13, 23, 17}};
    for (const ExactView& v : TILE_VIEWS) {
        SCOPED_TRACE(v.name);
        const std::vector<int> whole = plot_part(v, 0, 0, W, H, 0, 0);
        const bool deep = location_deep();
        int compared = 0;
        for (const Part& p : PARTS) {
            SCOPED_TRACE(p.x * 100 + p.y);
            const std::vector<int> tile = plot_part(v, p.x, p.y, p.w, p.h, W, H);
            EXPECT_EQ(location_deep(), deep);
            for (int tx = 0; tx < p.w; tx++)
                for (int ty = 0; ty < p.h; ty++) {
                    const int a = tile[size_t(tx) * p.h + ty], b = whole[size_t(p.x + tx) * H + p.y + ty];
                    if (a == CODE_UNVISITED || b == CODE_UNVISITED) continue;
                    ASSERT_EQ(a, b) << "tile cell " << tx << "," << ty;
                    compared++;
                }
        }
        EXPECT_GT(compared, W * H / 2);
    }
}

// The Julia set of i beside a preimage of 0: the reference passes so near 0
// that its orbit starts again at more bits than the location was typed with.
static const ExactView NEAR_ZERO_VIEW = {
    "julia beside a preimage of 0", true, "0.7071067811865475244008443622048490392848",
    "-0.7071067811865475244008443621048490392848", "1e-30", "0", "1", 3000};
static const ExactView ORBIT_VIEWS[] = {
    NEAR_ZERO_VIEW,
    {"1e-100 copy", false,
     "-0.0000000000000000000000000000000000000000000000000047943575770701571007254072122678190185740621334"
     "6233234753319152033951429986882962969316760511684442560581533611436",
     "1.00000000000000000000000000000000000000000000000000239232710040777072767144288694987204790790457545"
     "607433547452836",
     "1.3e-100", "0", "0", 20000},
    {"seeded, two orbits", false, "7.74358367117112147270106173477450132644749864e-11",
     "1.00000000003474815050202959744849678285257562", "1.6e-21", "0.01", "0", 3000},
    {"julia, two orbits", true, "2.1e-21", "-1", "1e-20", "0", "1", 3000},
};

struct EncodedOrbits {
    std::vector<uint8_t> view, crit;
    mpfr_prec_t prec = 0, typed_prec = 0;       // the orbits', and the location's before the plot
};

// Plots the tile at (9, 7) of a 40 x 30 picture of v. With `from`, the
// plot starts from those orbits (as a task that read them does); `spoil`
// then replaces the view's orbit past its start by zeros.
static Picture plot_tile_with(const ExactView& v, const EncodedOrbits* from, bool spoil, EncodedOrbits* made) {
    reset_all();
    headless_start(20, 15, 3);
    plot_alloc(20, 15);
    plot_window = PlotWindow{9, 7, 40, 30};
    view_params.formula = v.julia ? julia : mandelbrot;
    view_params.maxit = v.maxit;
    EXPECT_TRUE(location_set(v.centre_x, v.centre_y, v.width, v.seed_x, v.seed_y));
    if (made) made->typed_prec = mpfr_get_prec(view_location.centre_x);
    char reason[100] = "";
    if (from) {
        EXPECT_TRUE(deep_orbit_decode(&deep_view.view_orbit, from->view.data(), from->view.size(), reason,
                                      sizeof reason)) << reason;
        if (!from->crit.empty()) {
            EXPECT_TRUE(deep_orbit_decode(&deep_view.crit_orbit, from->crit.data(), from->crit.size(), reason,
                                          sizeof reason)) << reason;
        }
        location_refine(from->prec);
        if (spoil)
            for (long long m = 1; m < deep_view.view_orbit.len; m++) deep_view.view_orbit.z[m] = {0.0, 0.0};
    }
    plot_picture();
    if (made) {
        deep_orbit_encode(&deep_view.view_orbit, &made->view);
        if (deep_view.crit == &deep_view.crit_orbit) deep_orbit_encode(&deep_view.crit_orbit, &made->crit);
        made->prec = deep_view.view_orbit.prec;
    }
    return take_picture();
}

// The plot keeps the orbits it was given (spoilt ones show in the picture),
// also where they took more bits than the location had, and the picture is
// the one it makes computing them itself.
TEST(TilePlot, OrbitsReadBackServeThePlotAsTheirOwnWould) {
    for (const ExactView& v : ORBIT_VIEWS) {
        SCOPED_TRACE(v.name);
        EncodedOrbits orbits;
        const Picture own = plot_tile_with(v, nullptr, false, &orbits);
        const Picture shared = plot_tile_with(v, &orbits, false, nullptr);
        expect_same(own, shared);
        const Picture spoilt = plot_tile_with(v, &orbits, true, nullptr);
        EXPECT_NE(own.saved, spoilt.saved);
    }
    EncodedOrbits orbits;
    plot_tile_with(NEAR_ZERO_VIEW, nullptr, false, &orbits);
    EXPECT_GT(orbits.prec, orbits.typed_prec);
}

// A file cut short at any byte, with one byte changed, or of another kind is
// refused with a reason, leaving the orbit empty.
TEST(TilePlot, DamagedOrbitBytesAreRefused) {
    reset_all();
    mpfr_t x0, y0, cx, cy;
    mpfr_inits2(200, x0, y0, cx, cy, (mpfr_ptr)nullptr);
    mpfr_set_zero(x0, 1);
    mpfr_set_zero(y0, 1);
    mpfr_set_str(cx, "-1.7548776662466927600495", 10, MPFR_RNDN);   // the period-3 nucleus: stays bounded
    mpfr_set_str(cy, "1e-30", 10, MPFR_RNDN);
    DeepOrbit o;
    deep_orbit_start(&o, x0, y0, cx, cy, 200);
    deep_orbit_track(&o, deep_real_from_double(1e-40), true);
    ASSERT_TRUE(deep_orbit_extend(&o, 40, nullptr));
    std::vector<uint8_t> bytes;
    deep_orbit_encode(&o, &bytes);

    DeepOrbit back;
    char reason[100];
    ASSERT_TRUE(deep_orbit_decode(&back, bytes.data(), bytes.size(), reason, sizeof reason)) << reason;
    std::vector<uint8_t> again;
    deep_orbit_encode(&back, &again);
    EXPECT_EQ(again, bytes);
    // Continued, the copy goes on exactly as the original.
    ASSERT_TRUE(deep_orbit_extend(&o, 80, nullptr));
    ASSERT_TRUE(deep_orbit_extend(&back, 80, nullptr));
    deep_orbit_encode(&o, &bytes);
    deep_orbit_encode(&back, &again);
    EXPECT_EQ(again, bytes);

    for (size_t cut = 0; cut < bytes.size(); cut++) {
        EXPECT_FALSE(deep_orbit_decode(&back, bytes.data(), cut, reason, sizeof reason)) << cut;
        EXPECT_FALSE(back.live);
        EXPECT_EQ(back.len, 0);
    }
    for (size_t at = 0; at < bytes.size(); at += 7) {
        std::vector<uint8_t> changed = bytes;
        changed[at] ^= 0x10;
        EXPECT_FALSE(deep_orbit_decode(&back, changed.data(), changed.size(), reason, sizeof reason)) << at;
        EXPECT_FALSE(back.live);
    }
    deep_orbit_free(&o);
    deep_orbit_free(&back);
    mpfr_clears(x0, y0, cx, cy, (mpfr_ptr)nullptr);
}

// With no count given, the workers are as many as the CPUs the process may
// run on (a batch system's share of a node), not the machine's.
TEST(TilePlot, WorkersFollowTheCpusTheProcessMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    for (size_t want : {size_t(1), std::min(cpus.size(), size_t(2)), cpus.size()}) {
        SCOPED_TRACE(want);
        cpu_set_t some;
        CPU_ZERO(&some);
        for (size_t k = 0; k < want; k++) CPU_SET(cpus[k], &some);
        ASSERT_EQ(sched_setaffinity(0, sizeof some, &some), 0);
        reset_all();
        headless_start(16, 12, 3);
        plot_alloc(16, 12);
        plot_picture_fast();
        EXPECT_EQ(fast_job.workers, int(want));
        plot_options.workers = 3;   // tests and benchmarks still choose
        plot_picture_fast();
        EXPECT_EQ(fast_job.workers, 3);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof all, &all), 0);
}
