// display/platform_headless.cpp: in-memory frames, scripted input and a manual clock.
#include "display/platform_headless.h"
#include "util/util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "display/display.h"

// Stands in for a real window so the display code can run under test with no screen: frames live
// in heap memory, and input and time come from the test. The headless_ functions set up or read
// one shared record, and the platform_ functions answer the display code out of that same record.
// Queued events come out in the order they were pushed, while held keys are a separate table
// copied whole at each key read. Failures are scripted ahead too, by mode, by site or by refusing
// a window change, and take effect when the display code next makes the matching call. The clock
// moves only when a test sets or advances it, or when the display code sleeps.
struct HeadlessRefusal {
    int w, h, bpp;      // w or h 0: every size
};

// Assigning a fresh Headless restores the start values of every field, but display is a raw owning
// pointer, so it has to be freed before that.
struct Headless {
    uint32_t ticks_ms = 0;
    std::deque<PlatformEvent> events;
    uint8_t  keys[256] = {};
    std::vector<HeadlessRefusal> refusals;
    // The depth 0 matches nothing, because platform_set_mode rejects every depth but 3 and 4
    // before it consults this.
    HeadlessRefusal start_refusal = {-1, -1, 0};   // 24 bits at the size of a 4-byte headless_start
    int      fail_site = 0;
    void     (*frame_hook)() = nullptr;
    void     (*fatal_handler)(const char* message) = nullptr;
    int      pointer_x = 0, pointer_y = 0;
    int      show_count = 0;
    int      frame_waits = 0;
    uint32_t last_idle_ms = 0;
    bool     minimised = false;
    int      desktop_w = 1920, desktop_h = 1080;
    bool     windowed = false, refuse_windowed = false;
    int      window_w = 0, window_h = 0;        // the window's inside, while windowed
    int      mode_w = 0, mode_h = 0, mode_bpp = 0;   // 0: no mode set
    uint8_t* display = nullptr;
    std::string notice;
    bool     clipboard_held = false;            // the clipboard holds text
    std::string clipboard;
    std::deque<std::string> drops;
};
static Headless hl;

// The display is released first so no buffer is left pointing into the old frames.
void headless_reset() {
    // The reset also drops the frame hook, fatal handler, refusals and queued input, so a test
    // installs its own after this call, not before.
    release_display();
    std::free(hl.display);
    hl = Headless{};
}

void headless_start(int w, int h, int bpp) {
    // Display set-up tries 24 bits first, so refusing 3 bytes at exactly this size makes it fall
    // back to 4. Other sizes still accept 3 bytes.
    hl.start_refusal = bpp == 4 ? HeadlessRefusal{w, h, 3} : HeadlessRefusal{-1, -1, 0};
    create_main_window(w, h, "Vremble Fractals (Tarquinel 2001)");
    display_init();
    create_buffers();
}

void headless_push(const PlatformEvent& e) { hl.events.push_back(e); }

void headless_type(const char* text) {
    for (const char* p = text; *p; p++) {
        PlatformEvent e{PlatformEvent::Char};
        // Without the cast a signed char such as 0xE9 would be widened as a negative number and
        // reach ch as 0xFFFFFFE9 instead of 0xE9.
        e.ch = uint8_t(*p);
        hl.events.push_back(e);
    }
}

void headless_move(int x, int y, int buttons) {
    PlatformEvent e{PlatformEvent::MouseMove};
    e.x = x;
    e.y = y;
    e.buttons = buttons;
    hl.events.push_back(e);
}

void headless_wheel(int x, int y, int notches) {
    PlatformEvent e{PlatformEvent::Wheel};
    e.x = x;
    e.y = y;
    e.notches = notches;
    hl.events.push_back(e);
}

// Sets a held state that lasts until it is changed, and queues no KeyDown event.
void headless_key(int vk, bool down) { hl.keys[vk & 0xFF] = down ? KEY_DOWN : 0; }

// The opposite of headless_key: only the event is queued and the key table stays up, as for a key
// pressed and released between two reads.
void headless_tap(int vk) {
    PlatformEvent e{PlatformEvent::KeyDown};
    e.key = vk & 0xFF;
    hl.events.push_back(e);
}

void headless_advance_ms(uint32_t ms) { hl.ticks_ms += ms; }
void headless_set_ticks(uint32_t ms) { hl.ticks_ms = ms; }
void headless_refuse_mode(int w, int h, int bpp) { hl.refusals.push_back({w, h, bpp}); }
void headless_fail_site(int site) { hl.fail_site = site; }
void headless_set_frame_hook(void (*hook)()) { hl.frame_hook = hook; }
void headless_set_fatal_handler(void (*handler)(const char* message)) { hl.fatal_handler = handler; }
int  headless_pointer_x() { return hl.pointer_x; }
int  headless_pointer_y() { return hl.pointer_y; }
int  headless_show_count() { return hl.show_count; }
int  headless_frame_waits() { return hl.frame_waits; }
uint32_t headless_last_idle_ms() { return hl.last_idle_ms; }
bool headless_minimised() { return hl.minimised; }
void headless_set_desktop(int w, int h) {
    hl.desktop_w = w;
    hl.desktop_h = h;
}
bool headless_windowed() { return hl.windowed; }
void headless_refuse_windowed(bool refuse) { hl.refuse_windowed = refuse; }

// ---- The platform door ------------------------------------------------------------

uint32_t platform_init() { return hl.fail_site == HEADLESS_SITE_INIT ? HEADLESS_FAILURE : 0; }

uint32_t platform_create_window(int, int, const char*) {
    return hl.fail_site == HEADLESS_SITE_WINDOW ? HEADLESS_FAILURE : 0;
}

// A window as large as asked, but never larger than the desktop.
uint32_t platform_set_windowed(bool windowed, int w, int h) {
    if (hl.refuse_windowed) return HEADLESS_FAILURE;
    hl.windowed = windowed;
    // Clamped to 1 up to the desktop's size: with the 1920-wide desktop, 0 becomes 1 and 2500
    // becomes 1920.
    hl.window_w = w < 1 ? 1 : w > hl.desktop_w ? hl.desktop_w : w;
    hl.window_h = h < 1 ? 1 : h > hl.desktop_h ? hl.desktop_h : h;
    return 0;
}

void platform_output_size(int* w, int* h) {
    *w = hl.windowed ? hl.window_w : hl.desktop_w;
    *h = hl.windowed ? hl.window_h : hl.desktop_h;
}

// A zero in either dimension makes the refusal cover every size, but the depth must match in all
// cases.
static bool refused(const HeadlessRefusal& r, int w, int h, int bpp) {
    return r.bpp == bpp && ((r.w == 0 || r.h == 0) || (r.w == w && r.h == h));
}

uint32_t platform_set_mode(int w, int h, int bytes_per_pixel) {
    bool refuse = (bytes_per_pixel != 3 && bytes_per_pixel != 4) || w <= 0 || h <= 0 ||
                  refused(hl.start_refusal, w, h, bytes_per_pixel);
    for (const HeadlessRefusal& r : hl.refusals) refuse = refuse || refused(r, w, h, bytes_per_pixel);
    // Returning before the fields are written leaves the earlier mode in force after a refusal.
    if (refuse) return HEADLESS_FAILURE;
    hl.mode_w = w;
    hl.mode_h = h;
    hl.mode_bpp = bytes_per_pixel;
    return 0;
}

void platform_release() {
    platform_destroy_display();
    // With the depth back at 0, platform_create_display fails until a mode is set again.
    hl.mode_w = hl.mode_h = hl.mode_bpp = 0;
}

// The chosen site fails on every call, not just the first, until another site is chosen or the
// record is reset.
uint32_t platform_fault(int site) { return site == hl.fail_site ? HEADLESS_FAILURE : 0; }

// The display's pitch differs from the draw buffer's, so the copies between them
// must each use their own.
uint32_t platform_create_display(uint8_t** bits, int* pitch) {
    if (hl.mode_bpp == 0) return HEADLESS_FAILURE;
    platform_destroy_display();
    // Rounds the row up to a multiple of 8 and adds 8 more: 800 pixels of 4 bytes give 3200 + 8 =
    // 3208, and 5 pixels of 3 bytes give 16 + 8 = 24.
    int p = ((hl.mode_w * hl.mode_bpp + 7) & ~7) + 8;
    hl.display = static_cast<uint8_t*>(mem_calloc_big(size_t(p) * size_t(hl.mode_h)));
    if (!hl.display) return HEADLESS_FAILURE;
    *bits = hl.display;
    *pitch = p;
    return 0;
}

void platform_destroy_display() {
    std::free(hl.display);
    hl.display = nullptr;
}

void platform_show_display(bool) { hl.show_count++; }

// Returns at once, with the clock unmoved: tests move it.
void platform_wait_frame(uint32_t idle_ms) {
    hl.frame_waits++;
    hl.last_idle_ms = idle_ms;
}

bool platform_poll_event(PlatformEvent* out) {
    if (hl.events.empty()) return false;
    *out = hl.events.front();
    hl.events.pop_front();
    // The state changes when the event is taken, not when it is pushed, so a queued Restore does
    // not count until the pump reaches it.
    if (out->kind == PlatformEvent::Minimise) hl.minimised = true;
    if (out->kind == PlatformEvent::Restore) hl.minimised = false;
    // The new size goes to whichever area is showing, so resizing the window leaves the desktop's
    // size alone.
    if (out->kind == PlatformEvent::Resize) {
        (hl.windowed ? hl.window_w : hl.desktop_w) = out->x;
        (hl.windowed ? hl.window_h : hl.desktop_h) = out->y;
    }
    return true;
}

// The frame hook runs first, so keys and events it sets reach this very frame.
void platform_read_keys(uint8_t keys[256]) {
    if (hl.frame_hook) hl.frame_hook();
    std::memcpy(keys, hl.keys, sizeof hl.keys);
}

uint32_t platform_ticks_ms() { return hl.ticks_ms; }

// Sleeping with the window minimised and nothing queued would never end: a
// test that minimises must queue the Restore too.
void platform_sleep_ms(uint32_t ms) {
    hl.ticks_ms += ms;
    if (hl.minimised && hl.events.empty()) {
        platform_notice("headless", "minimised with no Restore queued");
        platform_exit(1);
    }
}

void platform_set_pointer(int x, int y) {
    hl.pointer_x = x;
    hl.pointer_y = y;
}

void platform_notice(const char* title, const char* text) {
    hl.notice = text;
    if (!hl.fatal_handler) std::fprintf(stderr, "%s: %s\n", title, text);
}

void platform_exit(int status) {
    if (hl.fatal_handler) {
        // Copied out of the record first, so the text stays valid even if the handler calls
        // headless_reset, which would destroy the notice.
        std::string message = hl.notice;
        hl.fatal_handler(message.c_str());
        std::abort();   // the handler must not return
    }
    std::exit(status);
}

bool platform_clipboard_set(const char* text) {
    hl.clipboard = text;
    hl.clipboard_held = true;
    return true;
}

char* platform_clipboard_get() {
    // An empty text that was set is still held and comes back as an empty string; null means
    // nothing was set.
    if (!hl.clipboard_held) return nullptr;
    char* out = static_cast<char*>(mem_alloc(hl.clipboard.size() + 1));
    std::memcpy(out, hl.clipboard.c_str(), hl.clipboard.size() + 1);
    return out;
}

char* platform_dropped_file() {
    if (hl.drops.empty()) return nullptr;
    // A copy, not a reference, since pop_front destroys the element.
    const std::string path = hl.drops.front();
    hl.drops.pop_front();
    char* out = static_cast<char*>(mem_alloc(path.size() + 1));
    std::memcpy(out, path.c_str(), path.size() + 1);
    return out;
}

// Takes an explicit size, so the text may contain zero bytes or lack a terminator.
void headless_set_clipboard(const char* text, size_t size) {
    hl.clipboard.assign(text, size);
    hl.clipboard_held = true;
}

// The pointer is into the record itself, and stops being valid when the clipboard is next set or
// the record is reset.
const char* headless_clipboard() { return hl.clipboard_held ? hl.clipboard.c_str() : nullptr; }

void headless_drop_file(const char* path) { hl.drops.push_back(path); }
