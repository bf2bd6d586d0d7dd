// tests/plot/deep_test.cpp: the deep-zoom kernel against pictures iterated
// directly in MPFR, at three depths, both formulas; how far the approximation
// moves pixels; the checker's teeth (no rebasing); agreement with the double
// formulas at the switch-over width; reference orbits that escape, are
// capped, continued or stopped; tables built in ranges; the vector kernels;
// a minibrot whose reference passes nearer 0 than doubles reach; pixels
// paused and kernels stopped; the reference at a minibrot's nucleus, one
// period long, chosen for the view as it is set, stopped and continued.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "plot/deep/deep.h"
#include "plot/deep/pixel.h"
#include "plot/plot_internal.h"
#include "display/display.h"
#include "tests/support/support.h"
#include "tests/support/plot_support.h"

namespace {

constexpr int PIC_W = 64, PIC_H = 48;
constexpr int CHANNEL_TOLERANCE = 4;            // per channel, 0..255
constexpr double AGREE_MIN = 0.99;              // share of pixels within the tolerance
constexpr mpfr_prec_t PARSE_PREC = 4096;        // bits for the views' decimal strings

struct DeepCase {
    const char* name;
    bool        julia;
    const char *centre_x, *centre_y, *width, *seed_x, *seed_y;
    long long   maxit;
    int         brute_bits = 96;                // the brute force's bits beyond the pixel size's
};

// An MPFR number read from a decimal string; freed by the caller.
struct Num {
    mpfr_t v;
    explicit Num(const char* s, mpfr_prec_t prec = PARSE_PREC) {
        mpfr_init2(v, prec);
        mpfr_set_str(v, s, 10, MPFR_RNDN);
    }
    ~Num() { mpfr_clear(v); }
};

void set_view(const DeepCase& c, int w, int h) {
    Num cx(c.centre_x), cy(c.centre_y), sx(c.seed_x), sy(c.seed_y), width(c.width);
    deep_view_set(c.julia, cx.v, cy.v, sx.v, sy.v, width.v, w, h, c.maxit);
}

// Every pixel iterated in MPFR at the pixel's own point, no perturbation, at
// brute_bits beyond what the pixel size needs, on every hardware thread.
std::vector<int> brute_picture(const DeepCase& c, int w, int h) {
    const DeepPlace place = {c.julia, c.centre_x, c.centre_y, c.width, c.seed_x, c.seed_y, c.maxit};
    std::vector<int> out(size_t(w) * h);
    deep_direct_picture(place, w, h, deep_direct_precision(place, w, c.brute_bits), out.data());
    return out;
}

// The deep kernel's picture of the view set last.
std::vector<int> deep_picture(int w, int h) {
    std::vector<int> out(size_t(w) * h);
    for (int row = 0; row < h; row++)
        for (int col = 0; col < w; col++) out[size_t(row) * w + col] = deep_point(col - w / 2, row - h / 2, nullptr);
    return out;
}

// The share of pixels whose colours agree within the tolerance.
double agreement(const std::vector<int>& a, const std::vector<int>& b) {
    size_t same = 0;
    for (size_t k = 0; k < a.size(); k++) same += colour_gap(a[k], b[k]) <= CHANNEL_TOLERANCE;
    return double(same) / double(a.size());
}

std::string ascii(const std::vector<int>& pic, int w, int h) {
    static const char SHADES[] = " .:-=+*#%@";
    std::string out;
    for (int row = 0; row < h; row++) {
        for (int col = 0; col < w; col++) {
            const int v = pic[size_t(row) * w + col];
            if (v < 0) { out += 'o'; continue; }
            out += SHADES[(((v >> 16) & 255) * 7 + ((v >> 8) & 255) * 3 + (v & 255)) / 4 % 10];
        }
        out += '\n';
    }
    return out;
}


// The views, each found as its comment says. c = i is a Misiurewicz point
// (0 -> i -> -1 + i -> -i -> -1 + i ...), so there is structure around it at
// every depth with low limits; the minibrot nuclei were found by Newton's
// method in high precision for the period of the first iterate whose box
// around the point held 0, and the views put them off centre, so that pixels
// near them pass close to 0 where the reference does not.
const DeepCase M20 = {"mandelbrot 1e-21: period-35 minibrot (size 9e-23) off centre, near i", false,
                      "7.74358367117112147270106173477450132644749864e-11",
                      "1.00000000003474815050202959744849678285257562", "1.6e-21", "0", "0", 3000};
const DeepCase M50 = {"mandelbrot 4e-50: period-69 minibrot (size 2e-51) off centre, near i", false,
                      "-3.47526746561276033062373530384149575174620804558205601780185923642965792492e-26",
                      "0.999999999999999999999999988384493349046424631884855808259795230478189257779", "4e-50",
                      "0", "0", 5000};
// The classic spiral: neighbours go on together for thousands of iterations
// and part over every kind of choice.
const DeepCase S25 = {"mandelbrot 1e-25: the spiral", false, "-0.743643887037158704752191506114774",
                      "0.131825904205311970493132056385139", "1e-25", "0", "0", 20000};
const DeepCase M320 = {"mandelbrot 1e-320: next to the Misiurewicz point i", false, "1.3e-321", "1", "1e-320", "0",
                       "0", 3000};
// The Julia set of c = i holds its repelling 2-cycle {-i, -1 + i}: around -i
// it repeats itself at every scale. The centres sit a little off -i.
const DeepCase J20 = {"julia 1e-20: next to the repelling point -i, c = i", true, "2.1e-21", "-1", "1e-20", "0",
                      "1", 3000};
const DeepCase J50 = {"julia 1e-50: next to -i, c = i", true, "1.7e-51", "-1", "1e-50", "0", "1", 3000};
const DeepCase J320 = {"julia 1e-320: next to -i, c = i", true, "3.1e-321", "-1", "1e-320", "0", "1", 3000};

// Julia views whose reference passes near 0: a step from there squares the
// pixels' gaps, which the orbit must still resolve after that step, so they
// need more bits than the pixel size asks (about twice, at 0 itself). For
// c = i, 0 lies on the Julia set, and so do its preimages; the first view is
// centred on one 3.7e-31 from 0 (it reaches 0 after 161 more steps), found
// by pulling 0 back 80 times through the repelling 2-cycle's inverse branch
// (towards -1 + i), then to i and to 0. The brute force takes twice the bits.
const DeepCase J40_NEAR_0 = {"julia 1e-40 on a preimage of 0, 3.7e-31 from 0, c = i", true,
                             "-1.18244155968843488423242362237750215715302166321687347863054058484704775249859114561329317e-31",
                             "3.54254222715044637138438425688050301018628615105972252542672484141162004938542745256019022e-31",
                             "1e-40", "0", "1", 3000, 300};
// 0 lies on the Julia set too where c is a Misiurewicz point; c = i gives an
// orbit of 0 exact in any precision, so the second view takes the one where
// 0 reaches a repelling fixed point in two steps (c^2 + c is fixed), found by
// Newton's method to 120 digits.
const DeepCase J40_AT_0 = {"julia 1e-40 at 0, c = the Misiurewicz point -0.228 + 1.115i", true, "0", "0", "1e-40",
                           "-0.228155493653961819214572014099126006737398351174508032379597981084415663036013066757421042711970437268939585386816469905",
                           "1.11514250803993735974576463631501406818877809046795460362746803348104090929463551685725720068747652288721003224510333247",
                           3000, 300};

// Mandelbrot views from the seed sqrt(-i), whose orbit for c = i passes
// through 0 at its first step (sqrt(-i) -> 0 -> i -> -1 + i -> -i ...): the
// view's orbit and the orbit of 0 differ, and pixels rebase from one onto
// the other at once, each with its own tables. The second view lies below
// 2^-500, where differences are scaled.
#define SQRT_MINUS_I_DIGITS                                                                                          \
    "0.707106781186547524400844362104849039284835937688474036588339868995366239231053519425193767163820786367506" \
    "923115456148512462418027925368606322060748549967915706611332963752796377899975250576391030285735054779986"
const DeepCase S20 = {"mandelbrot 1e-20 from the seed sqrt(-i), next to i", false, "2.1e-21", "1", "1e-20",
                      SQRT_MINUS_I_DIGITS, "-" SQRT_MINUS_I_DIGITS, 3000};
const DeepCase S170 = {"mandelbrot 1e-170 from the seed sqrt(-i), next to i", false, "1.3e-171", "1", "1e-170",
                       SQRT_MINUS_I_DIGITS, "-" SQRT_MINUS_I_DIGITS, 3000};

// The deepest check, on a smaller picture: 3,400 bits per MPFR step.
const DeepCase M1000 = {"mandelbrot 1e-1000: next to i", false, "1.3e-1001", "1", "1e-1000", "0", "0", 3000};

// A minibrot below the doubles' range: the period-553 copy of the set next to
// the tip -2, at -2 + 1.38e-330 (its nucleus n is real, found by Newton's
// method in 2,600 bits for the period of the first iterate whose box around
// the point held 0; its size s = 6.35e-663). The view is centred at
// n + s (-0.8 + 1.4i), half a copy unit across. Its reference comes back near
// 0 every 553 iterations, to 1e-331: 0 as a double. Pixels take 4 or 5 of the
// copy's iterations and 8 more to leave its neighbourhood, 6,334 to 6,895 in
// all, where a colour moves a tenth of a unit per iteration.
const DeepCase M663 = {"mandelbrot 3e-663 beside a period-553 minibrot, reference 1e-331 from 0", false,
                       "-1.9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                       "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                       "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                       "9999999999999999999999999999999986205663405741762218297658590928130089683630721788675001266104309771"
                       "1549400209017239831857147371116777104183043600035627312034875916030524583538225389692924832089328095"
                       "7222889170429674242791613214257361355745583338016064838139371966416656447653429998216720094014733433"
                       "30742332578604369857030599268619178877207314260067484739357811653998974915914441",
                       "8.8861500339128375e-663", "3.17e-663", "0", "0", 7000};

// The same minibrot framed as the whole set is by the start view, 4 |s|
// wide, with its nucleus a third of the width off the centre (at
// n + s (-1 + 0.75i)): at a limit of 30,000 the search for its nucleus fits
// in its share of the work, and the reference is the nucleus's orbit.
const DeepCase N663 = {"mandelbrot 2.5e-662 framing the period-553 minibrot", false,
                       "-1.9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                       "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                       "9999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999999"
                       "9999999999999999999999999999999986205663405741762218297658590928130089683630721788675001266104309771"
                       "1549400209017239831857147371116777104183043600035627312034875916030524583538225389692924832089328095"
                       "7222889170429674242791613214257361355745583338016064838139371966416656447653429998216720094014733433"
                       "3074233257860436985703059926861917887720731426006748473935781165412591991639891000185020180998715733"
                       "64799",
                       "4.7604375181675917948e-663", "2.5389e-662", "0", "0", 30000};

// Brute-force pictures are slow at 1e-320: each is made once per program.
static struct {
    std::map<std::string, std::vector<int>> pictures;
} brute_memo;

const std::vector<int>& brute(const DeepCase& c) {
    auto at = brute_memo.pictures.find(c.name);
    if (at == brute_memo.pictures.end())
        at = brute_memo.pictures.emplace(c.name, brute_picture(c, PIC_W, PIC_H)).first;
    return at->second;
}

// The deep picture of c, its orbits prepared without a poll.
std::vector<int> deep(const DeepCase& c) {
    set_view(c, PIC_W, PIC_H);
    EXPECT_TRUE(deep_view_prepare(nullptr));
    return deep_picture(PIC_W, PIC_H);
}

// The deep picture of c with the approximation tables, their radii scaled.
std::vector<int> deep_with_tables(const DeepCase& c, double radius_scale, DeepCounts* counts) {
    set_view(c, PIC_W, PIC_H);
    EXPECT_TRUE(deep_view_prepare(nullptr));
    deep_view.bla_radius_scale = radius_scale;
    deep_bla_build();
    EXPECT_TRUE(deep_view.bla_ready);
    std::vector<int> out(size_t(PIC_W) * PIC_H);
    for (int row = 0; row < PIC_H; row++)
        for (int col = 0; col < PIC_W; col++)
            out[size_t(row) * PIC_W + col] = deep_point(col - PIC_W / 2, row - PIC_H / 2, counts);
    return out;
}

int distinct_colours(const std::vector<int>& pic) {
    std::map<int, int> seen;
    for (int v : pic) seen[v]++;
    return int(seen.size());
}

}   // namespace

struct Deep : ::testing::Test {
    void SetUp() override {
        reset_all();
        deep_reset();
    }
    void TearDown() override { deep_reset(); }
};

// The case's picture at w x h, with at least `colours` colours, against the
// deep plot's, without the tables and with them.
static void expect_direct_iteration(const DeepCase& c, int w, int h, int colours) {
    const std::vector<int> want = brute_picture(c, w, h);
    EXPECT_GE(distinct_colours(want), colours);
    set_view(c, w, h);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    EXPECT_GE(agreement(want, deep_picture(w, h)), AGREE_MIN) << ascii(deep_picture(w, h), w, h);
    deep_bla_build();
    ASSERT_TRUE(deep_view.bla_ready);
    EXPECT_GE(agreement(want, deep_picture(w, h)), AGREE_MIN) << ascii(deep_picture(w, h), w, h);
}

// The minibrots of the first two views are near enough, and their periods
// short enough against the limit, for the reference to start at their nuclei
// (where it passes through 0 with the pixels near them); each view is drawn
// with the reference there and at the centre.
TEST_F(Deep, MatchesDirectIterationAtThreeDepthsBothFormulas) {
    for (const DeepCase* c : {&M20, &M50, &M320, &J20, &J50, &J320, &J40_NEAR_0, &J40_AT_0, &S20, &S170})
        for (bool nucleus : {true, false}) {
            SCOPED_TRACE(std::string(c->name) + (nucleus ? "" : ", reference at the centre"));
            const std::vector<int>& want = brute(*c);
            // Not a flat view. At counts near 1000 the colour map moves about half a
            // unit per iteration, so deep views show broad bands of few colours.
            EXPECT_GE(distinct_colours(want), 10);
            deep_view.nucleus = nucleus;
            const std::vector<int> got = deep(*c);
            EXPECT_EQ(deep_view.view_orbit.period != 0, nucleus && (c == &M20 || c == &M50));
            EXPECT_GE(agreement(want, got), AGREE_MIN) << ascii(want, PIC_W, PIC_H) << "\n" << ascii(got, PIC_W, PIC_H);
        }
}

// The same with the approximation tables, which skip most iterations of the
// deepest views.
TEST_F(Deep, MatchesDirectIterationWithApproximation) {
    for (const DeepCase* c : {&M20, &M50, &M320, &J20, &J50, &J320, &J40_NEAR_0, &J40_AT_0, &S20, &S170})
        for (bool nucleus : {true, false}) {
            SCOPED_TRACE(std::string(c->name) + (nucleus ? "" : ", reference at the centre"));
            DeepCounts counts;
            deep_view.nucleus = nucleus;
            const std::vector<int> got = deep_with_tables(*c, 1.0, &counts);
            EXPECT_GE(agreement(brute(*c), got), AGREE_MIN) << ascii(got, PIC_W, PIC_H);
            EXPECT_GT(counts.skipped, 0u);
            if (c == &M320 || c == &J320) {
                EXPECT_GT(counts.skipped, 9 * counts.performed);
            }
        }
}

// The full value of the pixel at (ox, oy) after n iterations, or where it
// escaped before; the count in *i.
void pixel_value(double ox, double oy, long long n, double* wx, double* wy, long long* i) {
    const long long maxit = deep_view.maxit;
    deep_view.maxit = n;
    DeepPixel p;
    deep_pixel_start(p, ox, oy);
    while (!(p.k == 0 ? deep_pixel_plain_run(p) : deep_pixel_scaled_run(p))) {
    }
    deep_view.maxit = maxit;
    *wx = p.wx;
    *wy = p.wy;
    *i = p.i;
}

// How far the approximation moves the pixels of c, in pixels, at the most:
// the gap it makes in a pixel's full value three iterations before its escape,
// over the gap that moving the pixel by a millionth of a pixel makes. Pixels
// that reach the limit are left out. The tables are built with radii scaled.
double largest_shift(const DeepCase& c, double radius_scale) {
    set_view(c, PIC_W, PIC_H);
    EXPECT_TRUE(deep_view_prepare(nullptr));
    struct Exact { double ox, oy, wx, wy, dx, dy; long long n; };
    std::vector<Exact> exact;
    const double h = 1e-6;
    for (int row = 0; row < PIC_H; row++)
        for (int col = 0; col < PIC_W; col++) {
            Exact e{col - PIC_W / 2 + 0.25, row - PIC_H / 2 + 0.25, 0, 0, 0, 0, 0};
            long long i;
            pixel_value(e.ox, e.oy, c.maxit, &e.wx, &e.wy, &i);
            if (i >= c.maxit) continue;
            e.n = i > 3 ? i - 3 : 0;
            double sx, sy;
            pixel_value(e.ox, e.oy, e.n, &e.wx, &e.wy, &i);
            pixel_value(e.ox + h, e.oy, e.n, &sx, &sy, &i);
            e.dx = (sx - e.wx) / h;
            e.dy = (sy - e.wy) / h;
            exact.push_back(e);
        }
    EXPECT_GT(exact.size(), size_t(PIC_W * PIC_H / 2));
    deep_view.bla_radius_scale = radius_scale;
    deep_bla_build();
    EXPECT_TRUE(deep_view.bla_ready);
    double largest = 0.0;
    for (const Exact& e : exact) {
        double wx, wy;
        long long i;
        pixel_value(e.ox, e.oy, e.n, &wx, &wy, &i);
        largest = std::fmax(largest, std::hypot(wx - e.wx, wy - e.wy) / std::hypot(e.dx, e.dy));
    }
    deep_bla_free();
    return largest;
}

// The approximation moves no pixel by more than 1e-10 of a pixel here (its
// runs keep the second degree, and drop only what lies some 2^-42 below
// each step); sixteen times the radii move them by a billionth.
TEST_F(Deep, ApproximationMovesPixelsByATenBillionthAtMost) {
    for (const DeepCase* c : {&M20, &M50, &M320, &J20, &J50, &J320}) {
        SCOPED_TRACE(c->name);
        EXPECT_LT(largest_shift(*c, 1.0), 1e-10);
    }
    for (const DeepCase* c : {&J20, &J50}) {
        SCOPED_TRACE(c->name);
        EXPECT_GT(largest_shift(*c, 16.0), 1e-10);
    }
}

// The spiral's pixels near the limit change colour when they move by a
// billionth of a pixel, so there the approximation shows: at the tables'
// radii at most 0.1% of the pixels are off by more than 4 in a channel, and
// none by more than 32, against direct iteration; 64 times the radii put
// four times as many off.
TEST_F(Deep, TheSpiralMatchesDirectIterationAtTheTablesRadii) {
    const std::vector<int>& want = brute(S25);
    for (double scale : {1.0, 64.0}) {
        SCOPED_TRACE(scale);
        const std::vector<int> got = deep_with_tables(S25, scale, nullptr);
        int off = 0, far = 0;
        for (size_t k = 0; k < got.size(); k++) {
            off += colour_gap(got[k], want[k]) > 4;
            far += colour_gap(got[k], want[k]) > 32;
        }
        if (scale == 1.0) {
            EXPECT_LE(off, PIC_W * PIC_H / 1000);
            EXPECT_EQ(far, 0);
        } else {
            EXPECT_GT(off, PIC_W * PIC_H / 1000);
        }
    }
}

// The checker has teeth: without rebasing, pixels that pass near 0 where the
// reference does not lose their precision and merge into one-colour blobs.
// (The reference at the view's centre: at the minibrot's nucleus, it passes
// through 0 with them.)
TEST_F(Deep, WithoutRebasingTheComparisonFails) {
    for (const DeepCase* c : {&M20, &M50}) {
        SCOPED_TRACE(c->name);
        deep_view.nucleus = false;
        set_view(*c, PIC_W, PIC_H);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        deep_view.rebase = false;
        EXPECT_LT(agreement(brute(*c), deep_picture(PIC_W, PIC_H)), AGREE_MIN);
    }
}

// Where deep zoom takes over, a pixel is 1024 units in the last place of the
// largest of |centre x|, |centre y| and 1; there the double formulas still
// hold, and both must draw the same picture. Centres lie on the boundary: i
// (Misiurewicz), (0.2938.., 0.45) found by bisection between an inside and an
// outside point of the set with seed (0.05, 0.02), and -i in the Julia set of i.
TEST_F(Deep, AgreesWithDoubleFormulasAtSwitchOverWidth) {
    struct SwitchCase { const char* name; FormulaFn formula; double cx, cy, sx, sy; };
    static const SwitchCase CASES[] = {
        {"mandelbrot at i",             mandelbrot, 0.0,                 1.0,  0.0,  0.0},
        {"mandelbrot with a seed",      mandelbrot, 0.293852334635388,   0.45, 0.05, 0.02},
        {"julia of i at -i",            julia,      0.0,                -1.0,  0.0,  1.0},
    };
    screen.screen_w = PIC_W;
    screen.screen_h = PIC_H;
    for (const SwitchCase& c : CASES) {
        SCOPED_TRACE(c.name);
        const double unit = std::ldexp(1.0, std::ilogb(std::fmax(std::fmax(std::fabs(c.cx), std::fabs(c.cy)), 1.0)) - 52);
        view_params.centre_x = c.cx;
        view_params.centre_y = c.cy;
        view_params.width = 1024.0 * unit * PIC_W;
        view_params.seed_x = c.sx;
        view_params.seed_y = c.sy;
        view_params.formula = c.formula;
        view_params.maxit = 1000;
        std::vector<int> want(size_t(PIC_W) * PIC_H);
        for (int row = 0; row < PIC_H; row++)
            for (int col = 0; col < PIC_W; col++) {
                double x, y;
                pixel_to_plane(col, row, &x, &y);
                want[size_t(row) * PIC_W + col] = c.formula(x, y);
            }
        mpfr_t cx, cy, sx, sy, width;
        mpfr_inits2(64, cx, cy, sx, sy, width, (mpfr_ptr)nullptr);
        mpfr_set_d(cx, c.cx, MPFR_RNDN);
        mpfr_set_d(cy, c.cy, MPFR_RNDN);
        mpfr_set_d(sx, c.sx, MPFR_RNDN);
        mpfr_set_d(sy, c.sy, MPFR_RNDN);
        mpfr_set_d(width, view_params.width, MPFR_RNDN);
        deep_view_set(c.formula == julia, cx, cy, sx, sy, width, PIC_W, PIC_H, view_params.maxit);
        mpfr_clears(cx, cy, sx, sy, width, (mpfr_ptr)nullptr);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        EXPECT_GE(distinct_colours(want), 10);
        EXPECT_GE(agreement(want, deep_picture(PIC_W, PIC_H)), AGREE_MIN);
    }
}

// A Julia start with |z0|^2 >= 256 stops before the first step, the
// reference's own start too: i = 0 and the colour of the start point.
TEST_F(Deep, JuliaStartOutsideTheBailoutTakesNoStep) {
    const DeepCase far = {"far", true, "20", "0.5", "1e-30", "0", "1", 100};
    set_view(far, PIC_W, PIC_H);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    EXPECT_EQ(deep_view.view_orbit.len, 1);
    EXPECT_TRUE(deep_view.view_orbit.escaped);
    DeepCounts counts;
    for (double ox : {-32.0, 0.0, 31.5})
        EXPECT_EQ(deep_point(ox, 7.0, &counts), escape_result(0, 20.0, 0.5, 100));
    EXPECT_EQ(counts.performed, 0u);
}

// A reference outside the set escapes early; the pixels beside it that are
// inside carry on against the orbit of 0 and reach the limit.
TEST_F(Deep, ReferenceEscapingEarlyLeavesInsidePixelsInside) {
    const DeepCase edge = {"edge of the cardioid", false, "0.3", "0", "0.2", "0", "0", 150};
    set_view(edge, PIC_W, PIC_H);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    EXPECT_TRUE(deep_view.view_orbit.escaped);
    EXPECT_LT(deep_view.view_orbit.len, 30);
    const std::vector<int> got = deep_picture(PIC_W, PIC_H);
    EXPECT_EQ(got[size_t(PIC_H / 2) * PIC_W + 0], CODE_LIMIT);   // 0.1: inside
    EXPECT_GE(agreement(brute(edge), got), AGREE_MIN);
}

// The Julia set of c = -0.123 + 0.745i has an attracting 3-cycle, and 0.3i
// lies in its basin, where neighbouring points close in on each other for
// ever: resolving their gap at every step took bits without end (7,853 at a
// limit of 3,000, 77,000 and 16 s of orbit at 30,000). Pixels that never
// leave the orbit share its fate whatever its bits: the orbit keeps what the
// pixel size asks, and the picture is inside everywhere. Beside the basin's
// edge (0.925...i, found by bisection, lies on it) the pixels outside leave
// the orbit early, before the basin narrows the gap: the orbit needs no more
// bits either, and the picture is the one direct iteration gives.
TEST_F(Deep, AJuliaBasinKeepsThePixelSizesBits) {
    DeepCase basin = {"julia 1e-30 in the basin of an attracting 3-cycle", true, "0", "0.3", "1e-30", "-0.123", "0.745",
                      3000};
    DeepCase edge = basin;
    edge.name = "julia 1e-30 at the basin's edge";
    edge.centre_y = "0.9251653632187883055790381009873709653052315138477722014447993525422894332474466";
    for (const DeepCase* c : {&basin, &edge})
        for (long long maxit : {3000, 30000}) {
            DeepCase at = *c;
            at.maxit = maxit;
            set_view(at, PIC_W, PIC_H);
            ASSERT_TRUE(deep_view_prepare(nullptr));
            EXPECT_EQ(deep_view.view_orbit.len, maxit + 1);
            EXPECT_LE(deep_view.view_orbit.prec, deep_precision(deep_view.pixel) + 64) << c->name << " " << maxit;
        }
    const std::vector<int> got = deep(basin);
    EXPECT_EQ(std::count(got.begin(), got.end(), CODE_LIMIT), PIC_W * PIC_H);
    expect_direct_iteration(edge, 32, 24, 3);
}

// Capped orbits: pixels rebase at the end of the stored orbit, every 400
// iterations here (uncapped, the Mandelbrot reference escapes at 434 and the
// Julia view's orbit of 0 never does), and the picture stays the same. A cap
// must lie past the iterations in which pixels still follow the reference
// closely (past 300 here: a cap of 300 fails): a pixel rebased while its
// difference is below the reference's last place keeps only its full value
// in doubles.
TEST_F(Deep, CappedOrbitGivesTheSamePicture) {
    deep_view.orbit_cap = 400;
    for (const DeepCase* c : {&M50, &J50}) {
        SCOPED_TRACE(c->name);
        const std::vector<int> got = deep(*c);
        EXPECT_LE(deep_view.crit->len, deep_view.orbit_cap);
        EXPECT_GE(agreement(brute(*c), got), AGREE_MIN);
    }
}

static struct {
    int calls, stop_at;
} poll_log;

static bool poll_counting() { return ++poll_log.calls >= poll_log.stop_at; }

// A stopped reference can be continued, and a raised limit continues the
// orbit it has: either way every stored point is the one a single run gives.
TEST_F(Deep, StoppedOrRaisedOrbitsContinueWhereTheyWere) {
    DeepCase c = J320;
    c.maxit = 20000;
    set_view(c, PIC_W, PIC_H);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    const std::vector<DeepOrbitPoint> whole(deep_view.crit->z, deep_view.crit->z + deep_view.crit->len);
    ASSERT_EQ(whole.size(), 20001u);
    deep_reset();

    poll_log = {0, 2};
    set_view(c, PIC_W, PIC_H);
    EXPECT_FALSE(deep_view_prepare(poll_counting));
    EXPECT_EQ(poll_log.calls, 2);
    EXPECT_FALSE(deep_view.ready);
    EXPECT_LT(deep_view.crit_orbit.len, 5001);
    c.maxit = 5000;   // stopped, then asked for less: reads a prefix
    set_view(c, PIC_W, PIC_H);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    const long long held = deep_view.crit->len;
    EXPECT_GE(held, 5001);
    c.maxit = 20000;  // raised: the same orbit goes on
    set_view(c, PIC_W, PIC_H);
    EXPECT_EQ(deep_view.crit->len, held);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    ASSERT_EQ(deep_view.crit->len, 20001);
    for (size_t k = 0; k < whole.size(); k++) {
        ASSERT_EQ(deep_view.crit->z[k].x, whole[k].x) << k;
        ASSERT_EQ(deep_view.crit->z[k].y, whole[k].y) << k;
    }
}

// The stream kernel gives deep_point's results, fractional offsets included,
// and its totals are the sum of the pixels' counts.
TEST_F(Deep, StreamKernelMatchesThePointsAndCountsThem) {
    set_view(J50, PIC_W, PIC_H);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    std::vector<double> xs, ys;
    for (int k = 0; k < 100; k++) {
        xs.push_back(-32.0 + 0.6371 * k);
        ys.push_back(-24.0 + 0.4812 * k - 0.3333333432674408);
    }
    std::vector<int> got(xs.size());
    deep_counts_take();
    plot_kernel_batch(deep_kernel, xs.data(), ys.data(), int(xs.size()), got.data());
    const DeepCounts total = deep_counts_take();
    DeepCounts counts;
    for (size_t k = 0; k < xs.size(); k++) EXPECT_EQ(got[k], deep_point(xs[k], ys[k], &counts)) << k;
    EXPECT_EQ(total.performed, counts.performed);
    EXPECT_GT(counts.performed, 100u * 100u);
}

// Each level's runs can be built in any ranges, in any order: the tables are
// the ones a single pass builds, byte for byte, the runs to the next stop
// and the reach from each index too (built a block at a time with their
// level, the last part at the end).
TEST_F(Deep, TablesBuiltInRangesAreTheSame) {
    DeepCase c = J50;
    c.maxit = 3 * DEEP_BLA_SKIP_BLOCK - 1000;   // two whole blocks and part of one
    set_view(c, PIC_W, PIC_H);
    ASSERT_TRUE(deep_view_prepare(nullptr));
    deep_bla_build();
    const DeepBla& t = deep_view.crit_bla;
    ASSERT_GT(t.top, DEEP_BLA_SKIP_LEVEL);
    const long long total = (t.level[t.top] + t.count[t.top]) - t.store;
    const long long skips = t.orbit->len;
    // Every array of the tables, as bytes.
    struct Part { void* at; size_t bytes; };
    auto parts = [&] {
        return std::vector<Part>{{t.store, size_t(total) * sizeof(DeepBlaRun)},
                                 {t.quad_store, size_t(total) * sizeof(DeepBlaQuad)},
                                 {t.radius_store, size_t(total) * sizeof(double)},
                                 {t.skip, size_t(skips) * sizeof(DeepBlaSkip)},
                                 {t.skip_quad, size_t(skips) * sizeof(DeepBlaQuad)},
                                 {t.reach_sq, size_t(skips) * sizeof(double)}};
    };
    std::vector<std::string> whole;
    for (const Part& p : parts()) whole.emplace_back(static_cast<const char*>(p.at), p.bytes);
    ASSERT_TRUE(deep_bla_alloc());
    for (const Part& p : parts()) std::memset(p.at, 0xA5, p.bytes);
    for (int l = DEEP_BLA_FIRST_LEVEL; l <= t.top; l++) {
        const long long n = t.count[l] / 7 + 1;   // seven ranges or so, built last first
        for (long long first = (t.count[l] - 1) / n * n; first >= 0; first -= n)
            deep_bla_build_range(&deep_view.crit_bla, l, first, first + n);
    }
    deep_bla_finish();
    const std::vector<Part> again = parts();
    for (size_t k = 0; k < again.size(); k++)
        EXPECT_EQ(std::memcmp(whole[k].data(), again[k].at, again[k].bytes), 0) << "array " << k;
}

// At 1e-1000 the difference starts 2,250 binary orders below the smallest
// double and stays scaled for some 2,000 iterations. Every pixel needs about
// 2,660 iterations, where a colour moves a fifth of a unit per iteration: this
// catches counts off by 20 or more.
TEST_F(Deep, MatchesDirectIterationAt1e1000) { expect_direct_iteration(M1000, 16, 12, 3); }

// The stream kernels, scalar and vector, give each pixel alone's results bit
// for bit, and count the same iterations, with and without the tables,
// scaled and plain, Mandelbrot and Julia, without rebasing and with capped
// orbits, with lanes refilled as pixels finish and neighbours started
// together (the points lie a third of a pixel off the grid here and there,
// so that neighbours part at any turn).
TEST_F(Deep, StreamKernelsMatchPixelsAlone) {
    const FormulaKernelFn kernels[] = {deep_kernel, deep_kernel_pick(KERNELS_AVX2), deep_kernel_pick(KERNELS_AVX512)};
    std::vector<double> xs, ys;
    for (int row = 0; row < PIC_H; row++)
        for (int col = 0; col < PIC_W; col++) {
            xs.push_back(col - PIC_W / 2 + (row % 3) * 0.3333333432674408);
            ys.push_back(row - PIC_H / 2 - (col % 3) * 0.3333333432674408);
        }
    const int n = int(xs.size());
    const DeepCase far = {"julia, every start outside", true, "20", "0.5", "1e-30", "0", "1", 100};
    enum { PLAIN, TABLES, NO_REBASING, CAPPED };
    for (const DeepCase* c : {&M20, &M50, &S25, &M320, &J20, &J320, &far, &M663, &S20}) {
        for (int mode : {PLAIN, TABLES, NO_REBASING, CAPPED}) {
            SCOPED_TRACE(std::string(c->name) + ", mode " + std::to_string(mode));
            deep_reset();
            deep_view.orbit_cap = mode == CAPPED ? 400 : DEEP_ORBIT_CAP;
            set_view(*c, PIC_W, PIC_H);
            ASSERT_TRUE(deep_view_prepare(nullptr));
            deep_view.rebase = mode != NO_REBASING;
            if (mode != PLAIN) deep_bla_build();
            std::vector<int> want(n), got(n);
            DeepCounts want_counts;
            for (int j = 0; j < n; j++) want[j] = deep_point(xs[j], ys[j], &want_counts);
            deep_counts_take();
            for (FormulaKernelFn k : kernels) {
                plot_kernel_batch(k, xs.data(), ys.data(), n, got.data());
                const DeepCounts got_counts = deep_counts_take();
                EXPECT_EQ(got, want);
                EXPECT_EQ(got_counts.performed, want_counts.performed);
                EXPECT_EQ(got_counts.skipped, want_counts.skipped);
            }
        }
    }
}

// Pixels in step, from anywhere: neighbours a millionth to three pixels
// apart, first moved on alone by the same number of turns (so that groups
// start at any place, just after a step or a run), then taken on together with
// any cap on the turns, regrouped wherever several stand at one place, and
// finished alone, give each pixel alone's result and counts.
TEST_F(Deep, PixelsInStepGoOnAsIfAlone) {
    struct Width {
        int g;
        long long (*together)(DeepPixel* const*, int, long long);
        bool here;                              // the processor has the instructions
        const char* name;
    };
    const Width widths[] = {
        {4, deep_together_avx2, bool(__builtin_cpu_supports("avx2")), "avx2"},
        {8, deep_together_avx512,
         __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"),
         "avx512"}};
    const double spreads[] = {1e-6, 0.01, 0.34, 1.0, 3.0};
    const long long pre_turns[] = {0, 1, 5, 37, 400}, caps[] = {1, 3, 50, LLONG_MAX / 4};
    unsigned seed = 1;
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 8; };
    for (const DeepCase* c : {&M20, &S25, &J20, &M320}) {
        set_view(*c, PIC_W, PIC_H);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        for (bool tables : {false, true}) {
            if (tables) deep_bla_build();
            for (const Width& w : widths) {
                if (!w.here) continue;
                for (int trial = 0; trial < 60; trial++) {
                    SCOPED_TRACE(std::string(c->name) + (tables ? ", tables, " : ", ") + w.name + ", trial " +
                                 std::to_string(trial));
                    const int n = 2 + int(next() % unsigned(w.g - 1));
                    const double spread = spreads[next() % 5], x0 = int(next() % PIC_W) - PIC_W / 2.0,
                                 y0 = int(next() % PIC_H) - PIC_H / 2.0;
                    DeepPixel px[8];
                    double xs[8], ys[8];
                    for (int l = 0; l < n; l++) {
                        xs[l] = x0 + (l % 4) * spread;
                        ys[l] = y0 + (l / 4) * spread;
                        deep_pixel_start(px[l], xs[l], ys[l]);
                        px[l].budget = pre_turns[next() % 5];
                        if (px[l].budget > 0 && px[l].k == 0) deep_pixel_plain_run(px[l]);
                        px[l].budget = LLONG_MAX;
                    }
                    unsigned alone = 0;
                    for (int a = 0; a < n;) {
                        if ((alone >> a) & 1) {
                            a++;
                            continue;
                        }
                        DeepPixel* group[8];
                        int k = 0;
                        for (int b = a; b < n; b++)
                            if (!((alone >> b) & 1) && deep_same_place(px[b], px[a])) group[k++] = &px[b];
                        const long long m = px[a].m, i = px[a].i, cap = caps[next() % 4];
                        ASSERT_LE(w.together(group, k, cap), cap);
                        for (int l = 0; l < k; l++)
                            if (group[l]->m == m && group[l]->i == i) alone |= 1u << (group[l] - px);
                        if (k < 2) alone |= 1u << a;
                    }
                    for (int l = 0; l < n; l++) {
                        DeepCounts want_counts, got_counts;
                        const int want = deep_point(xs[l], ys[l], &want_counts);
                        if (px[l].done) {   // finished in step: its result as it stands
                            DeepCounts done_counts;
                            ASSERT_EQ(deep_pixel_result(px[l], &done_counts), want) << l;
                            ASSERT_EQ(done_counts.performed, want_counts.performed) << l;
                            ASSERT_EQ(done_counts.skipped, want_counts.skipped) << l;
                        }
                        while (!(px[l].k == 0 ? deep_pixel_plain_run(px[l]) : deep_pixel_scaled_run(px[l]))) {}
                        ASSERT_EQ(deep_pixel_result(px[l], &got_counts), want) << l;
                        ASSERT_EQ(got_counts.performed, want_counts.performed) << l;
                        ASSERT_EQ(got_counts.skipped, want_counts.skipped) << l;
                    }
                }
            }
        }
    }
}

// Near a minibrot below 1e-650 the reference comes back closer to 0 than a
// double can hold: stored as 0, those points lost the pixels' differences
// once a period, and the pixels followed the reference.
TEST_F(Deep, MinibrotBelowTheDoublesMatchesDirectIteration) {
    expect_direct_iteration(M663, 24, 18, 10);
    EXPECT_EQ(std::fabs(deep_view.view_orbit.z[553].x) + std::fabs(deep_view.view_orbit.z[553].y), 0.0);
}

// A pixel that runs through every iteration of the largest limit (beside the
// reference of a point inside the set) goes through the loops in turns; a
// loop out of turns pauses at the start of an iteration, and goes on from
// there as if it had never paused: the same results and counts at any
// budget, in views with every kind of move, and never a turn past the
// budget (a turn performs one iteration at most).
TEST_F(Deep, PausedPixelsGoOnAsIfTheyHadNot) {
    for (const DeepCase* c : {&M50, &M320, &J40_AT_0, &M663}) {
        set_view(*c, PIC_W, PIC_H);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        for (bool tables : {false, true}) {
            if (tables) deep_bla_build();
            for (long long budget : {1LL, 3LL, 1000LL}) {
                SCOPED_TRACE(std::string(c->name) + (tables ? ", tables" : "") + ", budget " + std::to_string(budget));
                for (int k = 0; k < 40; k++) {
                    const double ox = -32.0 + 1.6 * k, oy = -24.0 + 1.2 * k;
                    DeepCounts want_counts, got_counts;
                    const int want = deep_point(ox, oy, &want_counts);
                    DeepPixel p;
                    deep_pixel_start(p, ox, oy);
                    long long calls = 0;
                    bool finished = false;
                    while (!finished) {
                        p.budget = budget;
                        finished = p.k == 0 ? deep_pixel_plain_run(p) : deep_pixel_scaled_run(p);
                        ASSERT_GE(p.budget, 0);
                        calls++;
                    }
                    ASSERT_EQ(deep_pixel_result(p, &got_counts), want) << k;
                    ASSERT_EQ(got_counts.performed, want_counts.performed) << k;
                    ASSERT_EQ(got_counts.skipped, want_counts.skipped) << k;
                    ASSERT_GE(calls * budget, (long long)want_counts.performed) << k;
                }
            }
        }
    }
}

// Beside a minibrot whose period is short against the limit the reference
// is its nucleus's orbit: one period, from 0 back to exactly 0, its points
// the ones direct iteration at its c gives, which go on to repeat them; the
// pixels take their offsets from the nucleus, off the centre in each view.
// The pictures are direct iteration's, from 1e-21 to 1e-662, where the
// pixels near the minibrot pass closer to 0 than doubles reach.
TEST_F(Deep, ANucleusNearTheCentreIsTheReference) {
    struct NucleusCase {
        const DeepCase* view;
        long long       period;
        int             w, h, colours;
    };
    const NucleusCase CASES[] = {{&M20, 35, PIC_W, PIC_H, 10}, {&M50, 69, PIC_W, PIC_H, 10}, {&N663, 553, 16, 12, 10}};
    for (const NucleusCase& n : CASES) {
        SCOPED_TRACE(n.view->name);
        set_view(*n.view, n.w, n.h);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        const DeepOrbit& o = deep_view.view_orbit;
        ASSERT_EQ(o.period, n.period);
        ASSERT_EQ(o.len, n.period + 1);
        EXPECT_EQ(deep_view.crit, &o);
        EXPECT_EQ(o.z[n.period].x, 0.0);
        EXPECT_EQ(o.z[n.period].y, 0.0);
        EXPECT_GT(std::hypot(deep_view.centre_dx, deep_view.centre_dy), 1.0);
        // The first period as stored, bit for bit; the second within a few
        // units in the last place of the first.
        Num x("0", o.prec), y("0", o.prec);
        double off = 0.0;
        for (long long k = 1; k <= 2 * n.period; k++) {
            ASSERT_EQ(deep_direct_orbit(x.v, y.v, o.cx, o.cy, 1), CODE_LIMIT) << k;
            const DeepOrbitPoint Z = o.z[k % n.period];
            const double zx = mpfr_get_d(x.v, MPFR_RNDN), zy = mpfr_get_d(y.v, MPFR_RNDN);
            if (k < n.period) {
                ASSERT_EQ(zx, Z.x) << k;
                ASSERT_EQ(zy, Z.y) << k;
            } else if (k > n.period) {
                off = std::fmax(off, std::hypot(zx - Z.x, zy - Z.y) / std::fmax(std::hypot(Z.x, Z.y), 0x1p-20));
            }
        }
        EXPECT_LT(off, 0x1p-48);
        expect_direct_iteration(*n.view, n.w, n.h, n.colours);
        EXPECT_EQ(deep_view.view_orbit.period, n.period);
    }
}

// The reference is chosen for the view as it is set, whatever came before:
// the limit lowered until the search no longer fits in its share (1,000 for
// the 1e-21 view: 125 steps, where it takes 174) puts it back at the centre,
// and raised again onto the nucleus, each with the orbit and the picture a
// fresh view gets. A search, or a period, stopped at a poll goes on to the
// same orbit (the 1e-662 search takes milliseconds, and polls every quarter
// of one).
TEST_F(Deep, TheReferenceFollowsTheViewNotWhatCameBefore) {
    struct Drawn {
        std::vector<DeepOrbitPoint> orbit;
        long long period;
        double dx, dy;
        std::vector<int> picture;
    };
    const int w = 16, h = 12;
    auto drawn = [] {
        const DeepOrbit& o = deep_view.view_orbit;
        return Drawn{std::vector<DeepOrbitPoint>(o.z, o.z + o.len), o.period, deep_view.centre_dx, deep_view.centre_dy,
                     deep_picture(w, h)};
    };
    auto expect_same = [](const Drawn& a, const Drawn& b) {
        EXPECT_EQ(a.period, b.period);
        EXPECT_EQ(a.dx, b.dx);
        EXPECT_EQ(a.dy, b.dy);
        ASSERT_EQ(a.orbit.size(), b.orbit.size());
        EXPECT_EQ(std::memcmp(a.orbit.data(), b.orbit.data(), a.orbit.size() * sizeof(DeepOrbitPoint)), 0);
        EXPECT_EQ(a.picture, b.picture);
    };
    auto fresh = [&](DeepCase c, long long maxit) {
        deep_reset();
        c.maxit = maxit;
        set_view(c, w, h);
        EXPECT_TRUE(deep_view_prepare(nullptr));
        return drawn();
    };
    const Drawn high = fresh(M20, 3000), low = fresh(M20, 1000);
    EXPECT_EQ(high.period, 35);
    EXPECT_EQ(low.period, 0);
    DeepCase c = M20;
    for (long long maxit : {3000, 1000, 3000, 1000}) {
        SCOPED_TRACE(maxit);
        c.maxit = maxit;
        set_view(c, w, h);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        expect_same(drawn(), maxit == 3000 ? high : low);
    }

    const Drawn whole = fresh(N663, N663.maxit);
    ASSERT_EQ(whole.period, 553);
    for (int stop_at = 1;; stop_at++) {
        SCOPED_TRACE(stop_at);
        ASSERT_LT(stop_at, 1 << 20);
        deep_reset();
        set_view(N663, w, h);
        poll_log = {0, stop_at};
        if (deep_view_prepare(poll_counting)) break;
        EXPECT_FALSE(deep_view.ready);
        ASSERT_TRUE(deep_view_prepare(nullptr));
        expect_same(drawn(), whole);
    }
}

// Pixels beside the reference of an inside point run every iteration of the
// limit: 0 (the orbit stays there: a scaled difference stays scaled through
// every rebasing) and -0.1 + 0.1i. A stop set while a deep kernel holds them
// makes it drop them within KERNEL_STOP_CHECK turns and return, however high
// the limit. Here it is the largest where the tables' runs take a pixel
// around the orbit in a few turns, else four times the turns between two
// looks, so that a kernel that looks later (or never, as the deep kernels
// did inside a pixel) finishes them, quickly. Points that finished are still
// handed over. Every kernel width, plain and scaled differences, with and
// without the tables.
TEST_F(Deep, AStoppedKernelDropsThePointsItHolds) {
    struct StopCase {
        DeepCase view;
        bool     runs;                          // the tables' runs hold its pixels' z
    };
    const StopCase CASES[] = {
        {{"plain, mandelbrot", false, "-0.1", "0.1", "1e-30", "0", "0", 0}, true},
        {{"scaled, mandelbrot", false, "0", "0", "1e-200", "0", "0", 0}, false},
        {{"scaled below the doubles, mandelbrot", false, "0", "0", "1e-400", "0", "0", 0}, false},
        {{"scaled, then plain, julia", true, "0", "0", "1e-200", "-0.1", "0.1", 0}, true},
    };
    const FormulaKernelFn kernels[] = {deep_kernel, deep_kernel_pick(KERNELS_AVX2), deep_kernel_pick(KERNELS_AVX512)};
    const char* const NAMES[] = {"scalar", "avx2", "avx512"};
    for (const StopCase& sc : CASES)
        for (bool tables : {false, true})
            for (int w = 0; w < 3; w++) {
                if (w > 0 && kernels[w] == kernels[w - 1]) continue;   // the processor lacks it
                DeepCase c = sc.view;
                c.maxit = tables && sc.runs ? 2147483647 : 4 * KERNEL_STOP_CHECK;
                SCOPED_TRACE(std::string(c.name) + (tables ? ", tables, " : ", ") + NAMES[w]);
                deep_reset();
                deep_view.orbit_cap = 1000;   // pixels rebase at its end: a short orbit serves
                set_view(c, PIC_W, PIC_H);
                ASSERT_TRUE(deep_view_prepare(nullptr));
                if (tables) deep_bla_build();
                // 20 from the centre escapes at once; the others are inside.
                const DeepReal far = {20.0 / deep_view.pixel.m / 2.0, 1 - deep_view.pixel.e};
                std::vector<double> xs, ys;
                for (int k = 0; k < 24; k++) {
                    xs.push_back(k % 3 == 0 ? deep_real_to_double(far) : 0.37 * k - 4.0);
                    ys.push_back(k % 3 == 0 ? 0.0 : 2.5 - 0.21 * k);
                }
                StoppingStream s(xs, ys);
                kernels[w](&s);
                // The first point escapes before any look at the flag: a Julia
                // one at its start, a Mandelbrot one after a step, which the
                // vector kernels take in their lanes, and those may not start
                // before the first look (scaled pixels in the other lanes use
                // the turns up in scalar loops).
                if (c.julia || kernels[w] == deep_kernel) {
                    EXPECT_EQ(s.given[0], 1);
                }
                for (size_t k = 1; k < xs.size(); k++) {
                    if (k % 3 != 0) {
                        EXPECT_EQ(s.given[k], 0) << k;
                    } else {
                        EXPECT_LE(s.given[k], 1) << k;
                    }
                }
            }
}

