// tests/plot/place_test.cpp: places as text: the parser's answers to good and
// bad texts, and the view written as a place and read back giving the same
// picture byte for byte, double and deep.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "bench/views.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "plot/place.h"
#include "plot/plot.h"
#include "tests/support/plot_support.h"
#include "tests/support/support.h"

// Turns option texts into a Place and checks both directions of that conversion. The first two
// tests parse literal texts and compare the fields, or the error message, with what is expected.
// The last one plots a view, writes it with place_text, resets everything, then parses the text
// and applies it with place_go before plotting again. All of them share the global view, plot and
// colouring state, so anything needed for comparison must be copied out before reset_all.
static bool parse(const std::string& text, Place* p, std::string* error) {
    return place_parse(text.data(), text.size(), p, error);
}

TEST(Place, TextsReadAsTheRendererReadsItsOptions) {
    Place p;
    std::string error;
    // One text mixes spaces, newlines and a tab as separators, and both ways of giving a value,
    // after a blank or after an equals sign.
    ASSERT_TRUE(parse("  --centre -0.75,0.1\n--width=1e-30 --maxit 5000\t--julia 0.285,0.01 --palette ember "
                      "--spread auto --offset 0.25 --size 640x480\n",
                      &p, &error))
        << error;
    // Coordinates are compared as strings: the place keeps the digits as typed, so nothing is
    // rounded to a double here.
    EXPECT_EQ(p.centre_x, "-0.75");
    EXPECT_EQ(p.centre_y, "0.1");
    EXPECT_EQ(p.width, "1e-30");
    EXPECT_EQ(p.maxit, 5000);
    EXPECT_TRUE(p.julia);
    EXPECT_EQ(p.seed_x, "0.285");
    EXPECT_EQ(p.colouring.palette, palette_find("ember"));
    EXPECT_TRUE(p.colouring.spread);
    EXPECT_EQ(p.colouring.offset, 0.25);
    EXPECT_TRUE(p.coloured);
    EXPECT_EQ(p.w, 640);
    // A place without colouring options leaves the colouring to the caller.
    Place q;
    ASSERT_TRUE(parse("--width 2", &q, &error));
    EXPECT_FALSE(q.coloured);
    // An option left out keeps its default, here a centre of 0.
    EXPECT_EQ(q.centre_x, "0");
}

TEST(Place, BadTextsAreRefusedInOneLineAndChangeNothing) {
    // The zero byte case passes its length, 9 + 1 + 9 = 19, because a string built from the bare
    // literal would end at the zero and hold only a valid width.
    const struct {
        std::string text;
        const char* named;
    } CASES[] = {
        {"", "no options"},
        {" \n\t ", "no options"},
        {"centre 1,2", "'centre' is not an option"},
        {"--frobnicate 3", "unknown option --frobnicate"},
        {"--width", "--width needs a value"},
        {"--width 0", "bad --width '0'"},
        {"--width 1e-400000000", "below the smallest width"},
        {"--centre 506114774,039 --width=1e-222222500", "too deep for a place"},
        {"--centre 1,2,3", "bad --centre"},
        {"--centre nan,0", "bad --centre"},
        {"--maxit 0", "bad --maxit"},
        {"--formula burning", "bad --formula 'burning'"},
        {"--palette Ember", "bad --palette"},
        {"--density -1", "bad --density"},
        {"--spread on", "bad --spread"},
        {"--size 0x10", "bad --size"},
        {std::string("--width 2\0--maxit 3", 19), "zero byte"},
        {"--centre " + std::string(PLACE_TEXT_MAX, '1') + ",0", "too long for a place"},
        {"--centre " + std::string(100, '7') + "x,0", "bad --centre '77777"},
    };
    for (const auto& c : CASES) {
        // Cut to 60 characters, since one case is longer than PLACE_TEXT_MAX.
        SCOPED_TRACE(c.text.substr(0, 60));
        Place p;
        // A marker no case asks for; finding 77 afterwards shows that a refused text left maxit
        // alone.
        p.maxit = 77;
        std::string error;
        EXPECT_FALSE(parse(c.text, &p, &error));
        EXPECT_NE(error.find(c.named), std::string::npos) << error;
        EXPECT_EQ(error.find('\n'), std::string::npos);
        // The bound holds for the huge texts too, so a message may quote only the start of a long
        // value.
        EXPECT_LT(error.size(), 200u);
        EXPECT_EQ(p.maxit, 77);
    }
}

// Written out and read back, a place is the same view: the same location to
// the last bit, the same doubles, and so the same picture.
TEST(Place, TheViewWrittenAndReadBackIsTheSamePicture) {
    // The deep view needs more than doubles: its pixels are 1e-25 / 40 = 2.5e-27 apart, while
    // doubles near 0.74 are about 1e-16 apart.
    const struct {
        const char* name;
        bool        julia;
        const char *cx, *cy, *width, *sx, *sy;
        int         maxit;
        Colouring   colouring;
    } VIEWS[] = {
        {"double, typed", false, "-0.7436447860", "0.1318252536", "0.0001", "0", "0", 1000, {}},
        {"double julia, palette", true, "0", "0", "3.5", "-0.8", "0.156", 500, {3, SCALE_LINEAR, 40.0, 0.5, false}},
        {"deep", false, "-0.743643887037158704752191506114774", "0.131825904205311970493132056385139", "1e-25", "0",
         "0", 20000, {1, SCALE_LOG, 1.0, 0.0, true}},
    };
    for (const auto& v : VIEWS) {
        SCOPED_TRACE(v.name);
        // Each view runs twice, first as typed and then with a centre that came from arithmetic.
        for (bool computed : {false, true}) {
            reset_all();
            headless_start(40, 30, 4);
            plot_alloc(40, 30);
            plot_options.workers = 2;
            view_params.formula = v.julia ? julia : mandelbrot;
            view_params.maxit = v.maxit;
            colouring = v.colouring;
            ASSERT_TRUE(location_set(v.cx, v.cy, v.width, v.sx, v.sy));
            if (computed) {
                // Numbers no decimal was typed for: the location moved by a
                // third of a pixel, at its own bits, and committed.
                mpfr_t x, y;
                mpfr_inits2(64, x, y, (mpfr_ptr) nullptr);
                location_point(27, 11, x, y);
                // mpfr_swap exchanges precision along with value, so the centre takes over x's
                // bits unrounded, and the clear below frees the old centre's storage.
                mpfr_swap(view_location.centre_x, x);
                mpfr_swap(view_location.centre_y, y);
                mpfr_clears(x, y, (mpfr_ptr) nullptr);
                // The doubles are handed over separately from the mpfr centre; in the julia view x
                // becomes 0 + 3.5 / 7 = 0.5.
                const double plotted[5] = {view_params.centre_x + view_params.width / 7.0, view_params.centre_y,
                                           view_params.width, view_params.seed_x, view_params.seed_y};
                location_commit(MOVED_CENTRE, plotted);
            }
            plot_state = PLOT_FULL;
            plot_picture_fast();
            const Picture before = take_picture();
            const std::string text = place_text(place_of_view());
            mpfr_t cx;
            // Taking the source's precision makes the copy exact, whatever the rounding mode.
            mpfr_init2(cx, mpfr_get_prec(view_location.centre_x));
            mpfr_set(cx, view_location.centre_x, MPFR_RNDN);
            const double doubles[5] = {view_params.centre_x, view_params.centre_y, view_params.width,
                                       view_params.seed_x, view_params.seed_y};

            // Formula, limit and colouring are not set by hand this time: they must come from the
            // text.
            reset_all();
            headless_start(40, 30, 4);
            plot_alloc(40, 30);
            plot_options.workers = 2;
            Place p;
            std::string error;
            ASSERT_TRUE(parse(text, &p, &error)) << error << "\n" << text;
            ASSERT_TRUE(place_go(p, true));
            EXPECT_TRUE(mpfr_equal_p(view_location.centre_x, cx)) << text;
            mpfr_clear(cx);
            const double now[5] = {view_params.centre_x, view_params.centre_y, view_params.width, view_params.seed_x,
                                   view_params.seed_y};
            // Exact equality, with no tolerance, because a difference in the last bit could change
            // a pixel.
            for (int k = 0; k < 5; k++) EXPECT_EQ(now[k], doubles[k]) << k;
            plot_state = PLOT_FULL;
            plot_picture_fast();
            expect_same(take_picture(), before);
            // Writing the restored view must give the same text again, which also catches
            // differences the small picture would not show.
            EXPECT_EQ(place_text(place_of_view()), text);
        }
    }
}
