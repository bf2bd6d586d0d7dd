// tests/plot/minibrot_test.cpp: the nearest minibrot's finder. Periods,
// nuclei and sizes against values found apart from it (Newton's method in
// mpmath at 200 to 800 bits), from views centred near the nuclei, from the
// whole set to a 1e-100 copy; each nucleus iterated directly in MPFR comes
// back to 0 after its period and no sooner, and its size places the copy:
// points of the whole set, scaled by it about the nucleus, are inside, and
// points off the set escape. Then the answers where there is nothing to
// find or the method does not apply, and a search stopped by its poll.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "tests/support/support.h"

namespace {

constexpr mpfr_prec_t PARSE_PREC = 1024;        // bits for the cases' decimals

// An MPFR number read from a decimal string.
struct Num {
    mpfr_t v;
    explicit Num(const char* s, mpfr_prec_t prec = PARSE_PREC) {
        mpfr_init2(v, prec);
        mpfr_set_str(v, s, 10, MPFR_RNDN);
    }
    ~Num() { mpfr_clear(v); }
};

double log2_abs(mpfr_srcptr x) {
    if (mpfr_zero_p(x)) return -INFINITY;
    long e = 0;
    const double m = mpfr_get_d_2exp(&e, x, MPFR_RNDN);
    return std::log2(std::fabs(m)) + double(e);
}

double log2_of(DeepReal x) { return std::log2(std::fabs(x.m)) + double(x.e); }

struct KnownCase {
    const char* name;
    const char *centre_x, *centre_y, *width;
    long long   maxit;
    long long   period;
    const char *nucleus_x, *nucleus_y;
    double      size_mantissa;                  // |s| = size_mantissa x 10^size_exponent
    int         size_exponent;
    double      size_arg;
};

// The references: Newton's method in mpmath from the finder's neighbourhood,
// far beyond the bits shown, with the size 1 / (beta Lambda^2) summed there.
const KnownCase KNOWN[] = {
    {"the whole set", "0.1", "0.1", "1", 1000, 1, "0", "0", 1.0, 0, 0.0},
    {"period 3", "-1.75", "0.003", "0.05", 1000, 3,
     "-1.75487766624669276004950889635852869189460661777279314398928324594575950435305", "0",
     1.90355159131324, -2, 0.0},
    {"period 4", "-0.155", "1.031", "0.02", 1000, 4,
     "-0.15652016683375506179898665078781931390010649835888814003330859859820359882001348",
     "1.0322471089228318016716015324301937935782242087456285337582180454619052538230796",
     8.48285870051728, -3, -0.6171988506156318},
    // The disc's first period, 10, takes Newton's method from the centre
    // to a root of a lower period.
    {"period 5 past a root of period 10", "-1.2362", "0.3769", "0.029", 1000, 5,
     "-1.2563679300681807615961529103152020206671582744354631391893548761987852248566113",
     "0.38032096347272250651284916980170012150822350870404952863844506048952116419134541",
     2.88148775342387, -3, -2.198618383536043},
    // Near i, 1e-40 wide, the nucleus 3.6e-41 away.
    {"period 61 at 1e-40",
     "-0.000000000000000000009112391368221355192096004576452493848405389300056948041491880818764153",
     "1.000000000000000000004534300066804104523849183055826697276341786688833", "1e-40", 100000, 61,
     "-0.0000000000000000000091123913682213551921260045764524938484053893000569480414918808187641531150714913",
     "1.0000000000000000000045343000668041045238691830558266972763417866888327940536606",
     1.13765650188048, -42, 2.5259387531471935},
    // The README's 1e-100 copy's view, which frames the copy with its nucleus
    // a sixth of the width from the centre.
    {"period 135 at 1e-100",
     "-0.0000000000000000000000000000000000000000000000000047943575770701571007254072122678190185740621334"
     "6233234753319152033951429986882962969316760511684442560581533611436",
     "1.00000000000000000000000000000000000000000000000000239232710040777072767144288694987204790790457545"
     "607433547452836",
     "1.3e-100", 100000, 135,
     "-0.00000000000000000000000000000000000000000000000000479435757707015710072540721226781901857406213346"
     "2329576055275771969705846133784560142679837131120833033409422360900546998190873397846027906490279323",
     "1.00000000000000000000000000000000000000000000000000239232710040777072767144288694987204790790457545"
     "60958164638856074777197202040101451256816145936177885480197157656145709597022535158017622411112701028",
     4.33180790711595, -101, 1.4424851258179854},
};

struct Minibrot : ::testing::Test {
    DeepMinibrot found;
    void SetUp() override { reset_all(); }
    void TearDown() override { deep_minibrot_free(&found); }
    DeepMinibrotCode find(const char* cx, const char* cy, const char* width, long long maxit,
                          const char* sx = "0", const char* sy = "0", DeepPollFn poll = nullptr,
                          long long steps_max = 0, DeepReal accuracy = DeepReal{}) {
        Num x(cx), y(cy), w(width), seed_x(sx), seed_y(sy);
        return deep_minibrot_find(&found, x.v, y.v, seed_x.v, seed_y.v, w.v, maxit, poll, steps_max, accuracy);
    }
};

TEST_F(Minibrot, FindsTheKnownNucleusPeriodAndSizeFromNearby) {
    for (const KnownCase& c : KNOWN) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit), DEEP_MINIBROT_FOUND);
        EXPECT_EQ(found.period, c.period);
        const double log2_size = std::log2(c.size_mantissa) + c.size_exponent * std::log2(10.0);
        EXPECT_NEAR(log2_of(found.size), log2_size, 1e-9);
        EXPECT_NEAR(found.size_arg, c.size_arg, 1e-9);
        // The view that frames it: 4 |s|.
        EXPECT_NEAR(log2_abs(found.width), log2_size + 2.0, 1e-9);
        // The nucleus to 2^-40 of the size (the finder keeps 2^-48).
        Num ref_x(c.nucleus_x), ref_y(c.nucleus_y), dx("0"), dy("0");
        mpfr_sub(dx.v, found.nucleus_x, ref_x.v, MPFR_RNDN);
        mpfr_sub(dy.v, found.nucleus_y, ref_y.v, MPFR_RNDN);
        EXPECT_LT(std::max(log2_abs(dx.v), log2_abs(dy.v)), log2_size - 40.0);
    }
}

// z_k of the orbit of 0 under z^2 + c, k = 1 .. steps, iterated directly at
// c's precision: log2 |z_k|.
std::vector<double> direct_orbit(mpfr_srcptr cx, mpfr_srcptr cy, long long steps) {
    const mpfr_prec_t prec = mpfr_get_prec(cx);
    Num x("0", prec), y("0", prec), r("0", prec);
    std::vector<double> sizes;
    for (long long k = 1; k <= steps; k++) {
        EXPECT_EQ(deep_direct_orbit(x.v, y.v, cx, cy, 1), CODE_LIMIT);   // one step, not escaped
        mpfr_hypot(r.v, x.v, y.v, MPFR_RNDN);
        sizes.push_back(log2_abs(r.v));
    }
    return sizes;
}

// The pixel result at nucleus + s w, w a point of the plane the copy repeats.
int at_copy_point(const DeepMinibrot& m, std::complex<double> w, long long maxit) {
    const double log2_size = log2_of(m.size);
    const std::complex<double> s = std::polar(1.0, m.size_arg) * w;
    Num x("0", m.prec), y("0", m.prec), kx("0", m.prec), ky("0", m.prec);
    mpfr_set_d(kx.v, s.real(), MPFR_RNDN);
    mpfr_mul_2si(kx.v, kx.v, long(std::floor(log2_size)), MPFR_RNDN);
    mpfr_mul_d(kx.v, kx.v, std::exp2(log2_size - std::floor(log2_size)), MPFR_RNDN);
    mpfr_add(kx.v, kx.v, m.nucleus_x, MPFR_RNDN);
    mpfr_set_d(ky.v, s.imag(), MPFR_RNDN);
    mpfr_mul_2si(ky.v, ky.v, long(std::floor(log2_size)), MPFR_RNDN);
    mpfr_mul_d(ky.v, ky.v, std::exp2(log2_size - std::floor(log2_size)), MPFR_RNDN);
    mpfr_add(ky.v, ky.v, m.nucleus_y, MPFR_RNDN);
    return deep_direct_orbit(x.v, y.v, kx.v, ky.v, maxit);
}

TEST_F(Minibrot, DirectIterationConfirmsThePeriodAndTheCopy) {
    for (const KnownCase& c : KNOWN) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit), DEEP_MINIBROT_FOUND);
        const std::vector<double> orbit = direct_orbit(found.nucleus_x, found.nucleus_y, found.period);
        // Back to 0 as closely as a nucleus 2^-48 of the size away can be;
        // nowhere near it before.
        EXPECT_LT(orbit.back(), -48.0);
        for (long long k = 0; k + 1 < found.period; k++) EXPECT_GT(orbit[size_t(k)], -4.0) << "step " << k + 1;
        // The copy about the nucleus, scaled and turned by s: its cardioid
        // and its period-2 disc are inside, points well off the set escape.
        const long long maxit = 200 * found.period;
        for (std::complex<double> w : {std::complex<double>(0.0, 0.0), {-0.4, 0.3}, {-1.0, 0.05}})
            EXPECT_EQ(at_copy_point(found, w, maxit), CODE_LIMIT) << "inside at " << w;
        for (std::complex<double> w : {std::complex<double>(1.0, 1.0), {-1.0, -1.0}, {0.3, -1.3}})
            EXPECT_NE(at_copy_point(found, w, maxit), CODE_LIMIT) << "outside at " << w;
    }
}

struct NoneCase {
    const char*      name;
    const char *     centre_x, *centre_y, *width;
    long long        maxit;
    const char *     seed_x, *seed_y;
    DeepMinibrotCode code;
};

TEST_F(Minibrot, AnswersWhereThereIsNoneToFindOrTheMethodDoesNotApply) {
    static const NoneCase CASES[] = {
        {"far outside the set", "3", "3", "0.1", 1000, "0", "0", DEEP_MINIBROT_ESCAPED},
        {"outside, next to the set", "0.28", "0.008", "1e-6", 100000, "0", "0", DEEP_MINIBROT_ESCAPED},
        // Inside the main cardioid the orbits settle on its fixed point:
        // no nucleus comes near at any limit.
        {"inside, far from any nucleus", "-0.1", "0.1", "1e-30", 20000, "0", "0", DEEP_MINIBROT_NONE},
        {"the period beyond the limit", "-0.155", "1.031", "0.02", 3, "0", "0", DEEP_MINIBROT_NONE},
        {"a limit of 0", "-1.75", "0.003", "0.05", 0, "0", "0", DEEP_MINIBROT_NONE},
        {"a seed", "-1.75", "0.003", "0.05", 1000, "0", "0.01", DEEP_MINIBROT_SEEDED},
        {"a width of 0", "-1.75", "0.003", "0", 1000, "0", "0", DEEP_MINIBROT_BAD},
        {"a width below 0", "-1.75", "0.003", "-0.05", 1000, "0", "0", DEEP_MINIBROT_BAD},
        {"an infinite width", "-1.75", "0.003", "inf", 1000, "0", "0", DEEP_MINIBROT_BAD},
        {"a centre not a number", "nan", "0.003", "0.05", 1000, "0", "0", DEEP_MINIBROT_BAD},
    };
    for (const NoneCase& c : CASES) {
        SCOPED_TRACE(c.name);
        // Each search starts from a record holding a minibrot, which it frees.
        ASSERT_EQ(find("-1.75", "0.003", "0.05", 1000), DEEP_MINIBROT_FOUND);
        EXPECT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit, c.seed_x, c.seed_y), c.code);
        EXPECT_EQ(found.code, c.code);
        EXPECT_FALSE(found.live);
        EXPECT_EQ(found.period, 0);
        EXPECT_STRNE(deep_minibrot_text(c.code), "");
    }
}

// What a caller may ask beyond the defaults: the nucleus to 2^-100 of the
// size (where the finder's own rule keeps 2^-48), and a bound on the steps.
// Short of the steps the search takes it answers OVER, having taken no more
// (nor begun a step of Newton's method that could not end within them);
// with those steps it finds what it finds unbounded, bit for bit. The bound
// also ends a search that would run to its limit.
TEST_F(Minibrot, KeepsTheAccuracyAndTheStepsTheCallerAsks) {
    for (const KnownCase& c : KNOWN) {
        SCOPED_TRACE(c.name);
        const double log2_size = std::log2(c.size_mantissa) + c.size_exponent * std::log2(10.0);
        const DeepReal accuracy = deep_real_from_double(std::exp2(log2_size - std::floor(log2_size)));
        ASSERT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit, "0", "0", nullptr, 0,
                       DeepReal{accuracy.m, accuracy.e + (long long)std::floor(log2_size) - 100}),
                  DEEP_MINIBROT_FOUND);
        Num ref_x(c.nucleus_x), ref_y(c.nucleus_y), dx("0"), dy("0");
        mpfr_sub(dx.v, found.nucleus_x, ref_x.v, MPFR_RNDN);
        mpfr_sub(dy.v, found.nucleus_y, ref_y.v, MPFR_RNDN);
        EXPECT_LT(std::max(log2_abs(dx.v), log2_abs(dy.v)), log2_size - 100.0);

        ASSERT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit), DEEP_MINIBROT_FOUND);
        const long long steps = found.iterations;
        Num nx("0", found.prec), ny("0", found.prec);
        mpfr_set(nx.v, found.nucleus_x, MPFR_RNDN);
        mpfr_set(ny.v, found.nucleus_y, MPFR_RNDN);
        const long long period = found.period;
        ASSERT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit, "0", "0", nullptr, steps), DEEP_MINIBROT_FOUND);
        EXPECT_EQ(found.period, period);
        EXPECT_TRUE(mpfr_equal_p(found.nucleus_x, nx.v) && mpfr_equal_p(found.nucleus_y, ny.v));
        EXPECT_EQ(find(c.centre_x, c.centre_y, c.width, c.maxit, "0", "0", nullptr, steps - 1), DEEP_MINIBROT_OVER);
        EXPECT_FALSE(found.live);
        // Its last step of Newton's method (a period of MPFR steps) is not begun.
        EXPECT_EQ(found.iterations, steps - period);
    }
    EXPECT_EQ(find("-0.1", "0.1", "1e-30", 10000000, "0", "0", nullptr, 1000), DEEP_MINIBROT_OVER);
    EXPECT_EQ(found.iterations, 1000);
    EXPECT_STRNE(deep_minibrot_text(DEEP_MINIBROT_OVER), "");
}

static struct {
    int calls, stop_at;
} poll_log;

static bool poll_counting() { return ++poll_log.calls >= poll_log.stop_at; }

// Inside the main cardioid the search would go on to the limit, ten million
// steps (seconds): only the poll ends it, at the call that asks.
TEST_F(Minibrot, ThePollStopsTheSearch) {
    for (int stop_at : {1, 3}) {
        SCOPED_TRACE(stop_at);
        poll_log = {0, stop_at};
        EXPECT_EQ(find("-0.1", "0.1", "1e-30", 10000000, "0", "0", poll_counting), DEEP_MINIBROT_STOPPED);
        EXPECT_EQ(poll_log.calls, stop_at);
        EXPECT_FALSE(found.live);
    }
}

}   // namespace
