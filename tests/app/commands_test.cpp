// tests/app/commands_test.cpp: the view commands move the exact location
// where the doubles cannot follow, and where the double plot serves, the
// location is exactly the doubles it computes with.
#include <gtest/gtest.h>
#include <mpfr.h>

#include <cmath>
#include <cstring>
#include <string>

#include "display/display.h"
#include "display/platform_headless.h"
#include "app/app.h"
#include "plot/plot.h"
#include "tests/support/support.h"

struct Commands : ::testing::Test {
    void SetUp() override {
        reset_all();
        headless_start(800, 600, 3);
    }
    // |location coordinate - want| in units of the view's pixel.
    static double pixels_off(mpfr_srcptr v, mpfr_srcptr want) {
        mpfr_t d;
        mpfr_init2(d, mpfr_get_prec(v) + 64);
        mpfr_sub(d, v, want, MPFR_RNDN);
        mpfr_div(d, d, view_location.width, MPFR_RNDN);
        mpfr_mul_ui(d, d, 800, MPFR_RNDN);
        const double off = std::fabs(mpfr_get_d(d, MPFR_RNDN));
        mpfr_clear(d);
        return off;
    }
};

// |a - b|, exactly enough to compare with tiny bounds.
static double gap(mpfr_srcptr a, mpfr_srcptr b) {
    mpfr_t d;
    mpfr_init2(d, 4096);
    mpfr_sub(d, a, b, MPFR_RNDN);
    const double g = std::fabs(mpfr_get_d(d, MPFR_RNDN));
    mpfr_clear(d);
    return g;
}

// Two hundred clicks at the same pixel, 200 columns right of the centre and
// 150 rows up, each zooming in by two: the centre goes to
// sum over k of (200/800, -150/800) * 4 / 2^k = (2, -1.5) * (1 - 2^-200),
// a point no double can tell from (2, -1.5) after the fifty-third click.
TEST_F(Commands, ClicksMoveTheCentreExactlyPastTheDoubles) {
    for (int k = 0; k < 200; k++) view_zoom_box(600, 150, view_params.width / 2.0, 0.5);
    mpfr_t want_x, want_y;
    mpfr_inits2(400, want_x, want_y, (mpfr_ptr)nullptr);
    mpfr_set_ui_2exp(want_x, 1, -200, MPFR_RNDN);
    mpfr_ui_sub(want_x, 1, want_x, MPFR_RNDN);   // 1 - 2^-200
    mpfr_mul_d(want_y, want_x, -1.5, MPFR_RNDN);
    mpfr_mul_ui(want_x, want_x, 2, MPFR_RNDN);
    EXPECT_LT(pixels_off(view_location.centre_x, want_x), 1e-3);
    EXPECT_LT(pixels_off(view_location.centre_y, want_y), 1e-3);
    EXPECT_EQ(mpfr_get_exp(view_location.width), 2 - 200 + 1);   // 4 / 2^200
    EXPECT_TRUE(location_deep());
    mpfr_clears(want_x, want_y, (mpfr_ptr)nullptr);
}

// Picking a Julia set in a deep view takes the exact point under the pointer
// as its constant; going back, the Mandelbrot view is centred on it exactly.
TEST_F(Commands, TheJuliaSwitchCarriesTheExactPoint) {
    ASSERT_TRUE(location_set("-0.75", "0.1", "1e-40", "0", "0"));
    // Pixel (500, 200) lies (100, -100) pixels of 1e-40 / 800 from the centre.
    mpfr_t x, y;
    mpfr_inits2(400, x, y, (mpfr_ptr)nullptr);
    mpfr_set_str(x, "1.25e-41", 10, MPFR_RNDN);
    mpfr_sub(y, view_location.centre_y, x, MPFR_RNDN);
    mpfr_add(x, view_location.centre_x, x, MPFR_RNDN);
    view_switch_formula(500, 200, false, 1e-12);
    EXPECT_EQ(view_params.formula, julia);
    EXPECT_NEAR(mpfr_get_d(view_location.width, MPFR_RNDN), 1e-20, 1e-34);   // the square root
    EXPECT_TRUE(mpfr_zero_p(view_location.centre_x) && mpfr_zero_p(view_location.centre_y));   // the old seed
    EXPECT_LT(gap(view_location.seed_x, x), 1e-46);   // a thousandth of a pixel of the picked view
    EXPECT_LT(gap(view_location.seed_y, y), 1e-46);
    view_switch_formula(400, 300, false, 1e-12);
    EXPECT_EQ(view_params.formula, mandelbrot);
    EXPECT_LT(gap(view_location.centre_x, x), 1e-46);
    EXPECT_LT(gap(view_location.centre_y, y), 1e-46);
    EXPECT_EQ(mpfr_get_d(view_location.width, MPFR_RNDN), 1e-12);   // the smallest width back
    mpfr_clears(x, y, (mpfr_ptr)nullptr);
}

// Far below the doubles' range their width is 0; zoomed out into the double
// plot's range again, the doubles are the location's, not what was left of them.
TEST_F(Commands, DoublesLostBelowTheirRangeComeBackFromTheLocation) {
    for (int k = 0; k < 1200; k++) view_zoom_box(500, 300, view_params.width / 2.0, 0.5);
    EXPECT_EQ(view_params.width, 0.0);
    for (int k = 0; k < 120; k++) view_scale_width(1000.0f);   // 4 / 2^1200 * 10^360: about 0.23
    EXPECT_FALSE(location_deep());
    EXPECT_NEAR(view_params.width / mpfr_get_d(view_location.width, MPFR_RNDN), 1.0, 1e-12);
    EXPECT_NEAR(view_params.centre_x, 1.0, 1e-12);   // 100 pixels of 4/800, halving: 0.5 * 2
}

// Short decimals are rarely exact in binary: a typed coordinate is held to
// the bits its view needs below a pixel (0.1 at 1e-100, where 64 bits plus
// four a digit once put the centre 1e-21 away), and read again from its text
// as a view grows deeper: here a Julia constant that becomes the centre of a
// Mandelbrot view 1e-60 wide, four hundred orders below where it was typed.
// The seed reads back as it was typed.
TEST_F(Commands, TypedDecimalsHoldEveryBitTheViewNeeds) {
    mpfr_t want;
    mpfr_init2(want, 4096);
    ASSERT_TRUE(location_set("0.1", "-0.8", "1e-100", "0", "0"));
    mpfr_set_str(want, "0.1", 10, MPFR_RNDN);
    EXPECT_LT(pixels_off(view_location.centre_x, want), 1e-6);
    mpfr_set_str(want, "-0.8", 10, MPFR_RNDN);
    EXPECT_LT(pixels_off(view_location.centre_y, want), 1e-6);

    view_params.formula = julia;
    ASSERT_TRUE(location_set("0", "0", "1e-30", "-0.8", "0.156"));
    char text[64];
    location_seed_text(text, sizeof text);
    EXPECT_STREQ(text, "-0.8,0.156");
    view_switch_formula(400, 300, false, 0.0);   // back to Mandelbrot at the old seed, 1e-60 wide
    ASSERT_EQ(view_params.formula, mandelbrot);
    mpfr_set_str(want, "-0.8", 10, MPFR_RNDN);
    EXPECT_LT(pixels_off(view_location.centre_x, want), 1e-6);
    mpfr_set_str(want, "0.156", 10, MPFR_RNDN);
    EXPECT_LT(pixels_off(view_location.centre_y, want), 1e-6);
    // A click takes the centre to a computed point, exact in binary from then on.
    view_zoom_box(400, 300, view_params.width / 2.0, 0.5);
    EXPECT_EQ(view_location.typed[0], nullptr);
    mpfr_clear(want);
}

// Clicks three columns right of the centre and one row down: 3/800 and 1/800
// of the width are not exact in binary, so each click rounds, where the
// offsets above are exact and never do. While the double plot serves, the
// centre is the double the plot's own arithmetic gives for the pointer, and
// the location is exactly it; below, each click takes the centre to the
// point under the pointer to far below a millionth of a millionth of the
// new view's pixel (the location keeps 64 bits and more below one).
TEST_F(Commands, ClicksAtPixelsThatRoundStayExact) {
    mpfr_t want_x, want_y, step;
    mpfr_inits2(8192, want_x, want_y, step, (mpfr_ptr)nullptr);
    location_follow_doubles();   // the start view
    int shallow = 0;
    for (int k = 0; k < 200; k++) {
        SCOPED_TRACE(k);
        mpfr_set(want_x, view_location.centre_x, MPFR_RNDN);
        mpfr_set(want_y, view_location.centre_y, MPFR_RNDN);
        mpfr_div_ui(step, view_location.width, 800, MPFR_RNDN);
        mpfr_mul_ui(step, step, 3, MPFR_RNDN);
        mpfr_add(want_x, want_x, step, MPFR_RNDN);
        mpfr_div_ui(step, view_location.width, 800, MPFR_RNDN);
        mpfr_add(want_y, want_y, step, MPFR_RNDN);
        double mx, my;
        view_mouse_plane(403, 301, &mx, &my);
        const double box = view_params.width / 2.0;
        view_zoom_box(403, 301, box, 0.5);
        if (!location_deep()) {
            shallow++;
            ASSERT_EQ(view_params.centre_x, mx);
            ASSERT_EQ(view_params.centre_y, my);
            ASSERT_EQ(view_params.width, box);
            ASSERT_EQ(mpfr_cmp_d(view_location.centre_x, mx), 0);
            ASSERT_EQ(mpfr_cmp_d(view_location.centre_y, my), 0);
            ASSERT_EQ(mpfr_cmp_d(view_location.width, box), 0);
            continue;
        }
        ASSERT_LT(pixels_off(view_location.centre_x, want_x), 1e-12);
        ASSERT_LT(pixels_off(view_location.centre_y, want_y), 1e-12);
        ASSERT_EQ(view_params.centre_x, mpfr_get_d(view_location.centre_x, MPFR_RNDN));   // the location rounded
    }
    EXPECT_GT(shallow, 30);
    EXPECT_TRUE(location_deep());
    mpfr_clears(want_x, want_y, step, (mpfr_ptr)nullptr);
}

// The centre's text resolves a tenth of a pixel, so that the renderer, reading
// it back, draws the same view; at 1e-1000 it has over a thousand digits.
TEST_F(Commands, TextReadsBackToTheSameViewAtAnyDepth) {
    const char* const WIDTHS[] = {"4", "3e-9", "1e-20", "1e-300", "1e-1000"};
    for (const char* width : WIDTHS) {
        SCOPED_TRACE(width);
        ASSERT_TRUE(location_set("-0.7436438870371587047521915061147745", "0.13182590420531197049313205638513", width,
                                 "0.25", "-0.5"));
        for (int k = 0; k < 7; k++) view_zoom_box(123 + 40 * k, 456 - 30 * k, 1.0, 0.37);
        mpfr_t x, y;
        mpfr_inits2(mpfr_get_prec(view_location.centre_x), x, y, (mpfr_ptr)nullptr);
        mpfr_set(x, view_location.centre_x, MPFR_RNDN);
        mpfr_set(y, view_location.centre_y, MPFR_RNDN);
        char centre[8000], size[64], seed[200];
        ASSERT_LT(location_centre_text(centre, sizeof centre), int(sizeof centre));
        location_width_text(size, sizeof size);
        location_seed_text(seed, sizeof seed);
        const std::string cx(centre, std::strchr(centre, ',')), cy(std::strchr(centre, ',') + 1);
        const std::string sx(seed, std::strchr(seed, ',')), sy(std::strchr(seed, ',') + 1);
        ASSERT_TRUE(location_set(cx.c_str(), cy.c_str(), size, sx.c_str(), sy.c_str())) << centre;
        EXPECT_LT(pixels_off(view_location.centre_x, x), 0.1);
        EXPECT_LT(pixels_off(view_location.centre_y, y), 0.1);
        EXPECT_EQ(view_params.seed_x, 0.25);
        EXPECT_EQ(view_params.seed_y, -0.5);
        if (std::string(width) == "1e-1000") {
            EXPECT_GT(std::strlen(centre), 2000u);
        }
        mpfr_clears(x, y, (mpfr_ptr)nullptr);
    }
}

