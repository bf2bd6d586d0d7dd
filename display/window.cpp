// display/window.cpp: the main window and the frame pump that fills InputState.
#include <cstring>

#include "display/display.h"
#include "display/display_internal.h"
#include "display/platform.h"
#include "util/util.h"

// How long one round of the minimised wait sleeps.
constexpr uint32_t MINIMISED_SLEEP_MS = 30;

static struct {
    bool          minimised = false;     // between a Minimise and the next Restore
    bool          has_deferred = false;  // a button release held back for the next frame
    PlatformEvent deferred{};
    bool          spent[256] = {};       // reads as up until released (spend_key)
    bool          any_spent = false;
} pump;

WindowState window_state;

void window_reset() {
    pump = {};
    window_state = {};
}

void create_main_window(int w, int h, const char* title) {
    // From here on an allocation the program cannot do without ends as every
    // set-up failure does: the display is released and the notice shown.
    mem_set_failure(fatal_error);
    screen.screen_w = w;
    screen.screen_h = h;
    if (platform_init() != 0) fatal_error("Couldn't register window class");
    if (platform_create_window(w, h, title) != 0) fatal_error("Couldn't create a window");
    window_state.windowed = false;
    platform_output_size(&window_state.output_w, &window_state.output_h);
}

void set_windowed(bool windowed, int w, int h) {
    if (platform_set_windowed(windowed, w, h) != 0) return;
    window_state.windowed = windowed;
    platform_output_size(&window_state.output_w, &window_state.output_h);
}

static int clamp_to(int v, int size) {
    if (v >= size) v = size - 1;
    return v < 0 ? 0 : v;
}

static void handle_event(const PlatformEvent& e) {
    switch (e.kind) {
    case PlatformEvent::MouseMove:
    case PlatformEvent::MouseButtons: {
        int buttons = e.buttons & (MOUSE_LEFT | MOUSE_RIGHT);
        input_state.mouse_x = clamp_to(e.x, screen.screen_w);
        input_state.mouse_y = clamp_to(e.y, screen.screen_h);
        if (buttons & ~input_state.mouse_buttons) {
            input_state.mouse_presses++;
            input_state.mouse_press_ms = platform_ticks_ms();
            input_state.press_x = input_state.mouse_x;
            input_state.press_y = input_state.mouse_y;
            input_state.press_buttons = buttons;
        }
        input_state.mouse_buttons = buttons;
        const bool middle = (e.buttons & MOUSE_MIDDLE) != 0;
        if (middle && !input_state.middle_down) {
            input_state.middle_presses++;
            input_state.middle_x = input_state.mouse_x;
            input_state.middle_y = input_state.mouse_y;
        }
        input_state.middle_down = middle;
        break;
    }
    case PlatformEvent::Wheel:
        input_state.wheel += e.notches;
        input_state.wheel_x = clamp_to(e.x, screen.screen_w);
        input_state.wheel_y = clamp_to(e.y, screen.screen_h);
        break;
    case PlatformEvent::Char: typed_text_append(uint8_t(e.ch)); break;
    case PlatformEvent::KeyDown:
        // Down in this frame even if the key is already up again: a tap between
        // two pumps is seen once, and in the frame that also gets its character.
        input_state.keys[e.key & 0xFF] |= KEY_DOWN;
        pump.spent[e.key & 0xFF] = false;   // a new press
        break;
    case PlatformEvent::Minimise: pump.minimised = true; break;
    case PlatformEvent::Restore: pump.minimised = false; break;
    case PlatformEvent::Resize:
        window_state.output_w = e.x;
        window_state.output_h = e.y;
        break;
    case PlatformEvent::Quit:
        // The plot and the view loop treat this like Q, so the menus are saved on the way out.
        input_state.close_requested = true;
        break;
    }
}

void spend_key(int vk) {
    pump.spent[vk & 0xFF] = true;
    pump.any_spent = true;
    input_state.keys[vk & 0xFF] &= uint8_t(~KEY_DOWN);
}

// While minimised the pump stays here, handling events and sleeping, with the
// display suspended; a close request ends the wait so the program can save and quit.
void frame_pump() {
    std::memcpy(input_state.keys_prev, input_state.keys, sizeof input_state.keys);
    platform_read_keys(input_state.keys);

    // A click shorter than a frame (press and release in one pump) would never be
    // seen as held: its release waits for the next pump, with the events after it.
    int pressed_now = 0;
    if (pump.has_deferred) {
        pump.has_deferred = false;
        handle_event(pump.deferred);
    }
    bool suspended = false;
    for (;;) {
        PlatformEvent e{};
        bool got = platform_poll_event(&e);
        bool waiting = pump.minimised && !input_state.close_requested;
        if (!got && !waiting) break;
        if (waiting && !suspended) {
            suspend_display();
            suspended = true;
        }
        bool mouse = got && (e.kind == PlatformEvent::MouseMove || e.kind == PlatformEvent::MouseButtons);
        if (mouse && !pump.minimised) {
            int before = input_state.mouse_buttons;
            if (before & ~e.buttons & pressed_now) {
                pump.deferred = e;
                pump.has_deferred = true;
                break;
            }
            pressed_now |= e.buttons & ~before;
        }
        if (got) handle_event(e);
        if (pump.minimised && !input_state.close_requested) platform_sleep_ms(MINIMISED_SLEEP_MS);
    }
    if (suspended) resume_display();

    if (pump.any_spent) {
        pump.any_spent = false;
        for (int v = 0; v < 256; v++) {
            if (!pump.spent[v]) continue;
            if (input_state.keys[v] & KEY_DOWN) input_state.keys[v] &= uint8_t(~KEY_DOWN);
            else pump.spent[v] = false;
            pump.any_spent |= pump.spent[v];
        }
    }

    // A plot writes straight into the locked display: let the platform show its progress.
    if (screen.display_bits) platform_show_display(true);
}
