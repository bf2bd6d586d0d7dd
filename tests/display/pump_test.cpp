// tests/display/pump_test.cpp: the frame pump: keys, pointer, typed text,
// minimise and restore, close requests and the per-frame hook.
#include <cstring>
#include <string>

#include "raster/raster.h"
#include "tests/display/display_fixture.h"

struct Pump : DisplayTest {
    void SetUp() override {
        DisplayTest::SetUp();
        use_test_screen(6, 4, 3);
        unlock_display();   // between plots
    }
};

static PlatformEvent event(PlatformEvent::Kind kind, int x = 0, int y = 0, int buttons = 0) {
    PlatformEvent e{kind};
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    return e;
}

TEST_F(Pump, TypedTextKeepsTheFirst99Characters) {
    std::string typed;
    for (int i = 0; i < 120; i++) typed += char('a' + i % 26);
    headless_type(typed.c_str());
    frame_pump();
    EXPECT_EQ(std::string(typed_text_peek()), typed.substr(0, 99));
    char taken[TYPED_TEXT_SIZE];
    EXPECT_EQ(typed_text_take(taken, sizeof taken), 99);   // a reader takes it: typing works again
    EXPECT_EQ(std::string(taken), typed.substr(0, 99));
    headless_type("Z\r");
    frame_pump();
    EXPECT_STREQ(typed_text_peek(), "Z\r");
}

TEST_F(Pump, LatinOneBytesArriveWhole) {
    PlatformEvent e = event(PlatformEvent::Char);
    e.ch = 0xE9;
    headless_push(e);
    frame_pump();
    EXPECT_EQ(uint8_t(typed_text_peek()[0]), 0xE9);
    EXPECT_EQ(typed_text_peek()[1], 0);
}

//   frame  Q held   keys[Q]  keys_prev[Q]
//   1      yes      down     up           (went down this frame)
//   2      yes      down     down
//   3      no       up       down         (went up this frame)
//   4      no       up       up
TEST_F(Pump, KeysPrevIsThePreviousFramesKeys) {
    struct Frame { bool held; bool now, before; };
    static const Frame FRAMES[] = {{true, true, false}, {true, true, true},
                                   {false, false, true}, {false, false, false}};
    for (const Frame& f : FRAMES) {
        headless_key(VK_Q, f.held);
        frame_pump();
        EXPECT_EQ((input_state.keys[VK_Q] & KEY_DOWN) != 0, f.now);
        EXPECT_EQ((input_state.keys_prev[VK_Q] & KEY_DOWN) != 0, f.before);
    }
}

// A press is a button going down; its tick is kept so that a held button can
// be timed from it.
TEST_F(Pump, PointerStaysOnTheFrameAndKeepsTwoButtons) {
    struct Case { PlatformEvent e; int x, y, buttons; uint32_t presses, press_ms; };
    const Case cases[] = {
        {event(PlatformEvent::MouseMove, 3, 2, 0),                     3, 2, 0,           0, 0},
        {event(PlatformEvent::MouseButtons, 3, 2, MOUSE_LEFT),        3, 2, MOUSE_LEFT,  1, 1020},
        {event(PlatformEvent::MouseMove, -4, -1, MOUSE_LEFT),         0, 0, MOUSE_LEFT,  1, 1020},
        {event(PlatformEvent::MouseMove, 70000, 9, MOUSE_RIGHT | 8),  5, 3, MOUSE_RIGHT, 2, 1040},
        {event(PlatformEvent::MouseButtons, 1, 1, 0),                 1, 1, 0,           2, 1040},
    };
    headless_set_ticks(1000);
    for (const Case& c : cases) {
        headless_advance_ms(10);
        headless_push(c.e);
        frame_pump();
        EXPECT_EQ(input_state.mouse_x, c.x);
        EXPECT_EQ(input_state.mouse_y, c.y);
        EXPECT_EQ(input_state.mouse_buttons, c.buttons);
        EXPECT_EQ(input_state.mouse_presses, c.presses);
        EXPECT_EQ(input_state.mouse_press_ms, c.press_ms);
    }
}

// A key pressed and released between two pumps is down in exactly one frame,
// the one that also gets its character; a held key is down while held.
//   frame  since the last pump          keys[Up]
//   1      Up pressed and released      down
//   2      -                            up
//   3      Up pressed, held             down
//   4      (held) released, pressed     down
//   5      released                     up
TEST_F(Pump, AKeyTappedBetweenTwoPumpsIsDownForOneFrame) {
    struct Frame { bool tap, held, down; };
    static const Frame FRAMES[] = {{true, false, true}, {false, false, false}, {true, true, true},
                                   {true, true, true}, {false, false, false}};
    for (const Frame& f : FRAMES) {
        if (f.tap) headless_tap(VK_UP);
        if (f.tap) headless_type("x");
        headless_key(VK_UP, f.held);
        typed_text_discard();
        frame_pump();
        EXPECT_EQ((input_state.keys[VK_UP] & KEY_DOWN) != 0, f.down);
        EXPECT_STREQ(typed_text_peek(), f.tap ? "x" : "");
    }
}

//   frame  Q            keys[Q]
//   1      held         down     then spend_key(Q): up at once
//   2      held         up
//   3      released     up       (no longer spent)
//   4      held         down
//   5      held         up       after spend_key(Q) in frame 4 ...
//   6      tapped       down     ... unless it went down again
TEST_F(Pump, ASpentKeyReadsUpUntilItIsReleasedOrPressedAgain) {
    headless_key(VK_Q, true);
    frame_pump();
    ASSERT_TRUE(input_state.keys[VK_Q] & KEY_DOWN);
    spend_key(VK_Q);
    EXPECT_FALSE(input_state.keys[VK_Q] & KEY_DOWN);
    frame_pump();
    EXPECT_FALSE(input_state.keys[VK_Q] & KEY_DOWN);
    EXPECT_FALSE(input_state.keys_prev[VK_Q] & KEY_DOWN);
    headless_key(VK_Q, false);
    frame_pump();
    EXPECT_FALSE(input_state.keys[VK_Q] & KEY_DOWN);
    headless_key(VK_Q, true);
    frame_pump();
    EXPECT_TRUE(input_state.keys[VK_Q] & KEY_DOWN);   // a new press
    spend_key(VK_Q);
    frame_pump();
    EXPECT_FALSE(input_state.keys[VK_Q] & KEY_DOWN);
    headless_tap(VK_Q);   // released and pressed again between two pumps
    frame_pump();
    EXPECT_TRUE(input_state.keys[VK_Q] & KEY_DOWN);
}

static void fill_pattern(uint8_t* bits, int pitch, uint8_t seed) {
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w * screen.bytes_per_pixel; x++)
            bits[y * pitch + x] = uint8_t(seed + x * 7 + y * 13);
}

static bool has_pattern(const uint8_t* bits, int pitch, uint8_t seed) {
    for (int y = 0; y < screen.screen_h; y++)
        for (int x = 0; x < screen.screen_w * screen.bytes_per_pixel; x++)
            if (bits[y * pitch + x] != uint8_t(seed + x * 7 + y * 13)) return false;
    return true;
}

TEST_F(Pump, MinimiseAndRestoreKeepBothPictures) {
    fill_pattern(screen.draw_bits, screen.draw_pitch, 1);
    fill_pattern(screen.saved_bits, screen.saved_pitch, 100);
    headless_push(event(PlatformEvent::Minimise));
    headless_push(event(PlatformEvent::Restore));
    frame_pump();
    EXPECT_FALSE(headless_minimised());
    EXPECT_TRUE(has_pattern(screen.draw_bits, screen.draw_pitch, 1));
    EXPECT_TRUE(has_pattern(screen.saved_bits, screen.saved_pitch, 100));
    EXPECT_EQ(screen.display_bits, nullptr);   // was unlocked, stays unlocked
}

TEST_F(Pump, WhileMinimisedThePumpHandlesEachEventOnceAndSleeps) {
    headless_set_ticks(1000);
    headless_push(event(PlatformEvent::Minimise));
    PlatformEvent c = event(PlatformEvent::Char);
    c.ch = 'a';
    headless_push(c);
    headless_push(event(PlatformEvent::Restore));
    frame_pump();
    EXPECT_STREQ(typed_text_peek(), "a");
    EXPECT_EQ(ticks_ms(), 1060u);   // two rounds of 30 ms: after Minimise and after 'a'
}

TEST_F(Pump, APlotGoesOnWritingTheDisplayAfterARestore) {
    lock_display();   // as the plot does
    pixel_ops.put_display_pixel(1, 1, 0x0000FF);
    headless_push(event(PlatformEvent::Minimise));
    headless_push(event(PlatformEvent::Restore));
    frame_pump();
    ASSERT_NE(screen.display_bits, nullptr);   // locked again on the new display
    EXPECT_EQ(display_pixel(1, 1), 0x0000FFu);  // the part drawn before the minimise survives
    pixel_ops.put_display_pixel(5, 3, 0x00FF00);
    EXPECT_EQ(display_pixel(5, 3), 0x00FF00u);
}

TEST_F(Pump, RestoringInTheOtherDepthConvertsBothPictures) {
    select_blend_ops();   // as the font load does
    pixel_ops.put_pixel(2, 1, 0x123456);
    std::memset(screen.saved_bits + screen.saved_pitch + 5 * 3, 0x77, 3);
    headless_refuse_mode(6, 4, 3);   // the display comes back with 32 bits only
    headless_push(event(PlatformEvent::Minimise));
    headless_push(event(PlatformEvent::Restore));
    frame_pump();
    EXPECT_EQ(screen.bytes_per_pixel, 4);
    EXPECT_EQ(draw_pixel(2, 1), 0x123456u);
    EXPECT_EQ(saved_pixel(5, 1), 0x777777u);
    pixel_ops.put_pixel(3, 1, 0xABCDEF);   // the pixel table follows the new depth
    EXPECT_EQ(draw_pixel(3, 1), 0xABCDEFu);
    EXPECT_EQ(draw_pixel(2, 1), 0x123456u);
    blend_ops.lighten_pixel(4, 1, 0xFFFFFF);   // and so do the blends
    EXPECT_EQ(draw_pixel(4, 1), 0xFFFFFFu);
    EXPECT_EQ(draw_pixel(3, 1), 0xABCDEFu);
}

TEST_F(Pump, CloseRequestIsRecordedAndThePumpReturns) {
    headless_push(event(PlatformEvent::Quit));
    frame_pump();
    EXPECT_TRUE(input_state.close_requested);
    EXPECT_NE(screen.draw_bits, nullptr);   // nothing released: the program quits normally
}

TEST_F(Pump, CloseWhileMinimisedEndsTheWaitWithTheDisplayBack) {
    fill_pattern(screen.draw_bits, screen.draw_pitch, 5);
    headless_push(event(PlatformEvent::Minimise));
    headless_push(event(PlatformEvent::Quit));
    frame_pump();
    EXPECT_TRUE(input_state.close_requested);
    EXPECT_TRUE(has_pattern(screen.draw_bits, screen.draw_pitch, 5));
}

TEST_F(Pump, MinimisedWithNoRestoreQueuedIsReportedNotHung) {
    headless_push(event(PlatformEvent::Minimise));
    EXPECT_EQ(fatal_message([] { frame_pump(); }), "minimised with no Restore queued");
}

static struct {
    int calls = 0;
} hook;

static void press_escape_on_third_frame() {
    if (++hook.calls == 3) headless_key(VK_ESCAPE, true);
}

TEST_F(Pump, FrameHookRunsOncePerFrameBeforeTheKeysAreRead) {
    hook.calls = 0;
    headless_set_frame_hook(press_escape_on_third_frame);
    frame_pump();
    frame_pump();
    EXPECT_FALSE(input_state.keys[VK_ESCAPE] & KEY_DOWN);
    frame_pump();
    EXPECT_EQ(hook.calls, 3);
    EXPECT_TRUE(input_state.keys[VK_ESCAPE] & KEY_DOWN);
}

TEST_F(Pump, ShowsTheDisplayOnlyDuringAPlot) {
    int shown = headless_show_count();
    frame_pump();
    EXPECT_EQ(headless_show_count(), shown);
    lock_display();
    frame_pump();
    EXPECT_EQ(headless_show_count(), shown + 1);
}

TEST_F(Pump, CreateMainWindowRecordsTheSize) {
    reset_all();
    create_main_window(800, 600, "Vremble Fractals (Tarquinel 2001)");
    EXPECT_EQ(screen.screen_w, 800);
    EXPECT_EQ(screen.screen_h, 600);
}

TEST_F(Pump, AClickShorterThanAFrameIsHeldForOneFrame) {
    headless_push(event(PlatformEvent::MouseButtons, 10, 20, MOUSE_LEFT));
    headless_push(event(PlatformEvent::MouseButtons, 10, 20, 0));
    headless_type("k");   // after the release: waits with it
    frame_pump();
    EXPECT_EQ(input_state.mouse_buttons, MOUSE_LEFT);
    EXPECT_STREQ(typed_text_peek(), "");
    frame_pump();
    EXPECT_EQ(input_state.mouse_buttons, 0);
    EXPECT_STREQ(typed_text_peek(), "k");
    // A button held from an earlier frame is released at once.
    headless_push(event(PlatformEvent::MouseButtons, 10, 20, MOUSE_RIGHT));
    frame_pump();
    headless_push(event(PlatformEvent::MouseButtons, 10, 20, 0));
    frame_pump();
    EXPECT_EQ(input_state.mouse_buttons, 0);
}
