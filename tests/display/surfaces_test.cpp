// tests/display/surfaces_test.cpp: modes, buffers, present, resolution changes,
// suspend and resume, and the set-up failure messages, over the headless display.
#include <cstdlib>
#include <cstring>

#include "tests/display/display_fixture.h"
#include "raster/raster.h"
#include "util/util.h"

using Surfaces = DisplayTest;

// Writes one pixel through the pixel table and checks it lands bpp bytes from its
// neighbour, with the fourth byte of a 32-bit pixel left alone.
static void expect_stride(int bpp) {
    std::memset(screen.draw_bits, 0xAB, size_t(screen.draw_pitch) * screen.screen_h);
    pixel_ops.put_pixel(1, 1, 0x112233);
    pixel_ops.put_pixel(2, 1, 0x445566);
    const uint8_t* p = screen.draw_bits + screen.draw_pitch + bpp;
    EXPECT_EQ(p[0], 0x33);
    EXPECT_EQ(p[2], 0x11);
    EXPECT_EQ(p[bpp + 0], 0x66);
    EXPECT_EQ(p[bpp + 2], 0x44);
    if (bpp == 4) EXPECT_EQ(p[3], 0xAB);
    else EXPECT_EQ(p[6], 0xAB);
}

TEST_F(Surfaces, StartsAt24BitsWhenTheDisplayTakesThem) {
    headless_start(8, 6, 3);
    EXPECT_EQ(screen.screen_w, 8);
    EXPECT_EQ(screen.screen_h, 6);
    EXPECT_EQ(screen.bytes_per_pixel, 3);
    EXPECT_GE(screen.draw_pitch, 8 * 3);
    EXPECT_GE(screen.saved_pitch, 8 * 3);
    EXPECT_EQ(screen.display_bits, nullptr);   // valid only while locked
    expect_stride(3);
}

TEST_F(Surfaces, Refused24BitsGives32BitsWithTheMatchingPixelOps) {
    headless_refuse_mode(800, 600, 3);
    headless_start(800, 600, 3);
    EXPECT_EQ(screen.bytes_per_pixel, 4);
    expect_stride(4);
}

TEST_F(Surfaces, LockGivesTheDisplayAndUnlockTakesItAway) {
    headless_start(8, 6, 4);
    lock_display();
    ASSERT_NE(screen.display_bits, nullptr);
    EXPECT_GE(screen.display_pitch, 8 * 4);
    pixel_ops.put_display_pixel(7, 5, 0x0000FF);
    EXPECT_EQ(byte_at(screen.display_bits, screen.display_pitch, 7, 5, 0), 0xFF);
    unlock_display();
    EXPECT_EQ(screen.display_bits, nullptr);
}

TEST_F(Surfaces, PresentShowsTheFrameAndRestoresTheSavedPicture) {
    use_test_screen(6, 4, 3);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            pixel_ops.put_pixel(x, y, 0x010203 * (x + 1) + 0x100000 * y);
            std::memset(screen.saved_bits + y * screen.saved_pitch + x * 3, 0x40 + x + y * 6, 3);
        }
    pixel_ops.put_pixel(2, 2, 0xFFFFFF);
    int shown = headless_show_count();
    present();
    EXPECT_EQ(headless_show_count(), shown + 1);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            uint32_t expected = x == 2 && y == 2 ? 0xFFFFFF : 0x010203 * (x + 1) + 0x100000 * y;
            EXPECT_EQ(display_pixel(x, y), expected) << x << "," << y;
            EXPECT_EQ(draw_pixel(x, y), saved_pixel(x, y)) << x << "," << y;
        }
}

// Showing costs the platform a whole frame, so a frame like the one on the
// screen is not shown again; one the plot wrote to directly always is.
TEST_F(Surfaces, PresentShowsAFrameOnlyWhenTheScreenChanges) {
    use_test_screen(6, 4, 4);
    clear_test_screen(0x40);
    // Read through the address it had while locked: locking it to read would
    // count as a plot writing it.
    const uint8_t* display = screen.display_bits;
    const int display_pitch = screen.display_pitch;
    unlock_display();   // between plots
    struct Frame {
        const char* name;
        int         x, y;        // a white pixel drawn over the picture; -1: none
        bool        plot_wrote;  // the display was locked and written since the last frame
        bool        shown;
    };
    static const Frame FRAMES[] = {
        {"first frame",              -1, -1, false, true},    // a new display is always shown
        {"the same frame",           -1, -1, false, false},
        {"a pixel drawn",             5,  3, false, true},
        {"the same pixel again",      5,  3, false, false},
        {"the pixel gone",           -1, -1, false, true},
        {"the plot wrote the screen", -1, -1, true,  true},
        {"still again",              -1, -1, false, false},
    };
    for (const Frame& f : FRAMES) {
        SCOPED_TRACE(f.name);
        if (f.plot_wrote) {
            lock_display();
            pixel_ops.put_display_pixel(0, 0, 0x404040);   // the same colour: shown all the same
            unlock_display();
        }
        if (f.x >= 0) pixel_ops.put_pixel(f.x, f.y, 0xFFFFFF);
        int shown = headless_show_count();
        present();
        EXPECT_EQ(headless_show_count(), shown + (f.shown ? 1 : 0));
        EXPECT_EQ(byte_at(display, display_pitch, 5, 3, 1), f.x >= 0 ? 0xFF : 0x40);
        EXPECT_EQ(draw_pixel(5, 3), 0x404040u);   // refilled from the saved picture
    }
}

// Once the screen has stood still for half a second and nothing timed is
// pending, a frame waits up to a quarter second for input.
TEST_F(Surfaces, TheViewLoopWaitsForInputOnlyWhenTheScreenIsStill) {
    use_test_screen(6, 4, 3);
    unlock_display();
    headless_set_ticks(1000);
    pixel_ops.put_pixel(1, 1, 0xFFFFFF);
    present();   // the screen changed at 1000
    struct Step { uint32_t at_ms; bool timed_pending; uint32_t idle_ms; };
    static const Step STEPS[] = {{1016, false, 0}, {1499, false, 0}, {1500, false, 250},
                                 {1500, true, 0}, {9000, false, 250}};
    for (const Step& st : STEPS) {
        headless_set_ticks(st.at_ms);
        int waits = headless_frame_waits();
        wait_next_frame(st.timed_pending);
        EXPECT_EQ(headless_frame_waits(), waits + 1);
        EXPECT_EQ(headless_last_idle_ms(), st.idle_ms) << st.at_ms;
    }
    lock_display();   // a plot: its picture is not on the screen yet
    unlock_display();
    wait_next_frame(false);
    EXPECT_EQ(headless_last_idle_ms(), 0u);
}

TEST_F(Surfaces, ClearFillsAllThreeBuffers) {
    use_test_screen(6, 4, 4);
    pixel_ops.put_pixel(3, 3, 0xFFFFFF);
    pixel_ops.put_display_pixel(3, 3, 0xFFFFFF);
    clear_screen_buffers(0x22);
    for (int y = 0; y < 4; y++)
        for (int x = 0; x < 6; x++) {
            EXPECT_EQ(draw_pixel(x, y), 0x222222u);
            EXPECT_EQ(saved_pixel(x, y), 0x222222u);
            EXPECT_EQ(display_pixel(x, y), 0x222222u);
        }
}

TEST_F(Surfaces, ChangeToTheCurrentSizeChangesNothing) {
    use_test_screen(6, 4, 3);
    pixel_ops.put_pixel(1, 1, 0x123456);
    uint8_t* draw = screen.draw_bits;
    change_resolution(6, 4, 4);
    EXPECT_EQ(screen.bytes_per_pixel, 3);
    EXPECT_EQ(screen.draw_bits, draw);
    EXPECT_EQ(draw_pixel(1, 1), 0x123456u);
}

TEST_F(Surfaces, ChangeAdoptsTheNewSizeWithFreshBuffers) {
    headless_start(6, 4, 3);
    change_resolution(10, 7, 3);
    EXPECT_EQ(screen.screen_w, 10);
    EXPECT_EQ(screen.screen_h, 7);
    EXPECT_EQ(screen.bytes_per_pixel, 3);
    EXPECT_GE(screen.draw_pitch, 30);
    pixel_ops.put_pixel(9, 6, 0xFFFFFF);   // the far corner is inside the new buffer
    EXPECT_EQ(draw_pixel(9, 6), 0xFFFFFFu);
    lock_display();
    EXPECT_GE(screen.display_pitch, 30);
}

TEST_F(Surfaces, ChangeFrom24To32BitsWritesPixelsFourBytesApart) {
    headless_start(6, 4, 3);
    select_blend_ops();   // as the font load does
    headless_refuse_mode(12, 8, 3);
    change_resolution(12, 8, 3);
    EXPECT_EQ(screen.screen_w, 12);
    EXPECT_EQ(screen.bytes_per_pixel, 4);
    expect_stride(4);
    // The blends follow the new format too.
    std::memset(screen.draw_bits, 0, size_t(screen.draw_pitch) * screen.screen_h);
    blend_ops.lighten_pixel(1, 0, 0xFFFFFF);
    EXPECT_EQ(screen.draw_bits[3], 0);
    EXPECT_EQ(screen.draw_bits[4], 0xFF);
    EXPECT_EQ(screen.draw_bits[6], 0xFF);
    EXPECT_EQ(screen.draw_bits[7], 0);
}

TEST_F(Surfaces, ChangeFrom32To24BitsWhenOnly24AreShown) {
    headless_start(6, 4, 4);
    headless_refuse_mode(12, 8, 4);
    change_resolution(12, 8, 4);
    EXPECT_EQ(screen.bytes_per_pixel, 3);
    expect_stride(3);
}

TEST_F(Surfaces, RefusedAtBothDepthsKeepsTheOldModeWithNewBuffers) {
    headless_start(6, 4, 3);
    headless_refuse_mode(12, 8, 3);
    headless_refuse_mode(12, 8, 4);
    pixel_ops.put_pixel(0, 0, 0xFFFFFF);
    change_resolution(12, 8, 3);
    EXPECT_EQ(screen.screen_w, 6);
    EXPECT_EQ(screen.screen_h, 4);
    EXPECT_EQ(screen.bytes_per_pixel, 3);
    EXPECT_EQ(draw_pixel(0, 0), 0u);   // new, empty buffers
    expect_stride(3);
    lock_display();
    EXPECT_NE(screen.display_bits, nullptr);
}

TEST_F(Surfaces, NonsenseSizesAreRefusedLikeAnyOther) {
    headless_start(6, 4, 3);
    change_resolution(0, 4, 3);
    change_resolution(-5, -5, 4);
    EXPECT_EQ(screen.screen_w, 6);
    EXPECT_EQ(screen.screen_h, 4);
}

TEST_F(Surfaces, ALockedDisplayStaysLockedAcrossAChange) {
    use_test_screen(6, 4, 3);
    change_resolution(8, 5, 3);
    ASSERT_NE(screen.display_bits, nullptr);
    pixel_ops.put_display_pixel(7, 4, 0xFFFFFF);
    EXPECT_EQ(display_pixel(7, 4), 0xFFFFFFu);
}

TEST_F(Surfaces, ReleaseClearsEveryReference) {
    use_test_screen(6, 4, 3);
    release_display();
    EXPECT_EQ(screen.display_bits, nullptr);
    EXPECT_EQ(screen.draw_bits, nullptr);
    EXPECT_EQ(screen.saved_bits, nullptr);
    EXPECT_EQ(fatal_message([] { lock_display(); }), "DirectDraw error 80004003 @ 1234");
}

// ---- Set-up failures ----------------------------------------------------------

struct FailCase {
    int         site;
    int         bpp;            // headless_start depth: 4 makes display_init reach 2403
    const char* message;
};
static const FailCase START_FAILS[] = {
    {HEADLESS_SITE_INIT,   3, "Couldn't register window class"},
    {HEADLESS_SITE_WINDOW, 3, "Couldn't create a window"},
    {2401,                 3, "DirectDraw error 80004005 @ 2401"},
    {2402,                 3, "DirectDraw error 80004005 @ 2402"},
    {2403,                 4, "DirectDraw error 80004005 @ 2403"},
    {2405,                 3, "DirectDraw error 80004005 @ 2405"},
    {10,                   3, "DirectDraw error 80004005 @ 10"},
    {12,                   3, "DirectDraw error 80004005 @ 12"},
    {13,                   3, "DirectDraw error 80004005 @ 13"},
    {15,                   3, "DirectDraw error 80004005 @ 15"},
};

TEST_F(Surfaces, EachFailingStartStepGivesItsMessageAndReleasesTheDisplay) {
    for (const FailCase& c : START_FAILS) {
        SCOPED_TRACE(c.site);
        reset_all();
        headless_set_fatal_handler(throw_fatal);
        headless_fail_site(c.site);
        EXPECT_EQ(fatal_message([&] { headless_start(6, 4, c.bpp); }), c.message);
        EXPECT_EQ(screen.draw_bits, nullptr);
        EXPECT_EQ(screen.saved_bits, nullptr);
    }
}

// Sites reached after a good start, by present, change_resolution or lock_display.
static const FailCase LATER_FAILS[] = {
    {101,  3, "DirectDraw error 80004005 @ 101"},
    {102,  3, "DirectDraw error 80004005 @ 102"},
    {103,  3, "DirectDraw error 80004005 @ 103"},
    {104,  3, "DirectDraw error 80004005 @ 104"},
    {105,  3, "DirectDraw error 80004005 @ 105"},
    {106,  3, "DirectDraw error 80004005 @ 106"},
    {201,  3, "DirectDraw error 80004005 @ 201"},
    {202,  3, "DirectDraw error 80004005 @ 202"},
    {203,  3, "DirectDraw error 80004005 @ 203"},
    {204,  3, "DirectDraw error 80004005 @ 204"},
    {205,  3, "DirectDraw error 80004005 @ 205"},
    {207,  3, "DirectDraw error 80004005 @ 207"},
    {1234, 3, "DirectDraw error 80004005 @ 1234"},
};

TEST_F(Surfaces, EachFailingLaterStepGivesItsMessage) {
    for (const FailCase& c : LATER_FAILS) {
        SCOPED_TRACE(c.site);
        reset_all();
        headless_set_fatal_handler(throw_fatal);
        headless_start(6, 4, c.bpp);
        headless_fail_site(c.site);
        std::string message;
        if (c.site < 200) message = fatal_message([] { present(); });
        else if (c.site < 1000) message = fatal_message([] { change_resolution(8, 8, 3); });
        else message = fatal_message([] { lock_display(); });
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(screen.draw_bits, nullptr);
    }
}

TEST_F(Surfaces, CheckPassesZeroAndFormatsTheCodeInEightHexDigits) {
    check_dd(7, 0);
    EXPECT_EQ(fatal_message([] { check_dd(42, 0x1A); }), "DirectDraw error 0000001A @ 42");
}

// An allocation no machine can make. The sanitizers refuse such a request
// themselves before it can fail, so there the failure is reported as
// mem_alloc reports it.
constexpr size_t IMPOSSIBLE_BYTES = size_t(1) << 62;
static void allocate_the_impossible() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
    mem_fail(IMPOSSIBLE_BYTES);
#else
    std::free(mem_alloc(IMPOSSIBLE_BYTES));
#endif
}

// Once the window is made, a failed allocation is a fatal error like any set-up
// failure: the display is released before the notice.
TEST_F(Surfaces, FailedAllocationAfterSetUpReleasesTheDisplayWithItsNotice) {
    headless_start(6, 4, 3);
    EXPECT_EQ(fatal_message(allocate_the_impossible), "Not enough memory (4611686018427387904 bytes)");
    EXPECT_EQ(screen.draw_bits, nullptr);
    EXPECT_EQ(screen.saved_bits, nullptr);
}

TEST(SurfacesExit, FatalErrorEndsTheProgramWithStatusOne) {
    EXPECT_EXIT(
        {
            reset_all();
            headless_start(6, 4, 3);
            fatal_error("Couldn't create a window");
        },
        ::testing::ExitedWithCode(1), "Oh sod it: Couldn't create a window");
    // So does an allocation that fails once the window is made.
    EXPECT_EXIT(
        {
            reset_all();
            headless_start(6, 4, 3);
            allocate_the_impossible();
        },
        ::testing::ExitedWithCode(1), "Oh sod it: Not enough memory \\(4611686018427387904 bytes\\)");
}
