// display/surfaces.cpp: the display mode and the three pixel buffers: set-up,
// present, resolution changes, suspend and resume, and the fatal-error report.
//
// The display surface belongs to the platform (ordinary memory it shows); the
// draw buffer and the saved picture are plain heap blocks owned here. Steps that
// are only memory work still pass their call-site number through platform_fault,
// so a failure at any of them can be produced and its message checked.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "display/display.h"
#include "display/display_internal.h"
#include "display/platform.h"
#include "util/util.h"

// Result code for a step that needs a display surface when there is none.
constexpr uint32_t RESULT_NO_SURFACE = 0x80004003;

// The screen counts as still once present() has not changed it for this long:
// longer than a pop-up stays open after the pointer left it, and longer than
// the steps of the menus' animations.
constexpr uint32_t STILL_MS = 500;
// While the screen is still and nothing timed is pending, the view loop waits
// this long for input before it composes a frame anyway.
constexpr uint32_t IDLE_WAIT_MS = 250;

// The contents of one buffer, kept across a suspend.
struct KeptBlock {
    uint8_t* bits = nullptr;
    int      pitch = 0;
};

static struct {
    bool     device = false;            // display_init has run and nothing released it
    uint8_t* display = nullptr;         // the platform's display surface, or null
    int      display_pitch = 0;
    bool     locked = false;            // between lock_display and unlock_display
    uint8_t* draw = nullptr;            // owned
    uint8_t* saved = nullptr;           // owned
    int      buffer_pitch = 0;
    // Filled by suspend_display, emptied by resume_display.
    KeptBlock kept_draw, kept_saved, kept_display;
    int      kept_w = 0, kept_h = 0, kept_bpp = 0;
    bool     kept_locked = false;
    // The screen shows the display surface as present() left it, unless this is
    // set: the surface is new, or was written directly (a plot), since then.
    bool     unshown = true;
    uint32_t last_change_ms = 0;        // when present() last changed the screen
} surf;

static void free_kept() {
    for (KeptBlock* k : {&surf.kept_draw, &surf.kept_saved, &surf.kept_display}) {
        std::free(k->bits);
        *k = KeptBlock{};
    }
}

void surfaces_reset() {
    release_display();
    free_kept();
    surf.kept_w = surf.kept_h = surf.kept_bpp = 0;
    surf.kept_locked = false;
    surf.unshown = true;
    surf.last_change_ms = 0;
}

// ---- Errors -------------------------------------------------------------------

void check_dd(int site, uint32_t result) {
    if (result == 0) return;
    char message[64];
    std::snprintf(message, sizeof message, "DirectDraw error %08X @ %d", unsigned(result), site);
    fatal_error(message);
}

void fatal_error(const char* message) {
    release_display();
    platform_notice("Oh sod it", message);
    platform_exit(1);
}

// ---- Buffers ------------------------------------------------------------------

// Rows start on 16-byte boundaries with 16 spare bytes, as surfaces often have a
// pitch wider than their rows; code that mixes up pitch and width shows it at once.
static int buffer_pitch_for(int w, int bpp) { return ((w * bpp + 15) & ~15) + 16; }

static size_t buffer_bytes(int pitch) { return size_t(pitch) * size_t(imax(screen.screen_h, 0)); }

// Copies the screen_w x screen_h picture between two buffers of the current format.
static void copy_picture(uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch) {
    size_t row = size_t(imax(screen.screen_w, 0)) * size_t(screen.bytes_per_pixel);
    for (int y = 0; y < screen.screen_h; y++)
        std::memcpy(dst + size_t(y) * dst_pitch, src + size_t(y) * src_pitch, row);
}

static void record_buffers() {
    screen.draw_bits = surf.draw;
    screen.saved_bits = surf.saved;
    screen.draw_pitch = surf.draw ? surf.buffer_pitch : 0;
    screen.saved_pitch = surf.saved ? surf.buffer_pitch : 0;
}

static void create_display_surface(int site) {
    surf.unshown = true;
    uint32_t r = platform_fault(site);
    if (r == 0) r = platform_create_display(&surf.display, &surf.display_pitch);
    if (r != 0) surf.display = nullptr;
    check_dd(site, r);
}

static void release_display_surface() {
    if (surf.display) platform_destroy_display();
    surf.display = nullptr;
    surf.display_pitch = 0;
    surf.locked = false;
    screen.display_bits = nullptr;
    screen.display_pitch = 0;
}

static void release_buffer(uint8_t** block) {
    std::free(*block);
    *block = nullptr;
    record_buffers();
}

void display_init() {
    check_dd(2401, platform_fault(2401));
    surf.device = true;
    check_dd(2402, platform_fault(2402));
    int bpp = 3;
    if (platform_set_mode(screen.screen_w, screen.screen_h, 3) != 0) {
        uint32_t r = platform_fault(2403);
        if (r == 0) r = platform_set_mode(screen.screen_w, screen.screen_h, 4);
        check_dd(2403, r);
        bpp = 4;
    }
    screen.bytes_per_pixel = bpp;
    create_display_surface(2405);
    screen_format_set(false);
}

static void* calloc_buffer(size_t bytes) {
    void* p = mem_calloc_big(bytes);
    if (!p) p = mem_calloc(bytes ? bytes : 1, 1);   // reports the failure and exits
    return p;
}

void create_buffers() {
    // Called where the old buffers were released; free any left so none leaks.
    release_buffer(&surf.draw);
    release_buffer(&surf.saved);
    surf.buffer_pitch = buffer_pitch_for(imax(screen.screen_w, 0), screen.bytes_per_pixel);
    size_t bytes = buffer_bytes(surf.buffer_pitch);
    check_dd(10, platform_fault(10));
    surf.draw = static_cast<uint8_t*>(calloc_buffer(bytes));
    record_buffers();
    check_dd(12, platform_fault(12));
    check_dd(13, platform_fault(13));
    surf.saved = static_cast<uint8_t*>(calloc_buffer(bytes));
    record_buffers();
    check_dd(15, platform_fault(15));
}

void lock_display() {
    uint32_t r = platform_fault(1234);
    if (r == 0 && !surf.display) r = RESULT_NO_SURFACE;
    check_dd(1234, r);
    surf.locked = true;
    surf.unshown = true;
    screen.display_bits = surf.display;
    screen.display_pitch = surf.display_pitch;
}

void unlock_display() {
    surf.locked = false;
    screen.display_bits = nullptr;
    screen.display_pitch = 0;
}

void clear_screen_buffers(uint8_t fill) {
    if (surf.draw) std::memset(surf.draw, fill, buffer_bytes(surf.buffer_pitch));
    if (surf.saved) std::memset(surf.saved, fill, buffer_bytes(surf.buffer_pitch));
    if (surf.draw && surf.display) {
        copy_picture(surf.display, surf.display_pitch, surf.draw, surf.buffer_pitch);
        surf.unshown = true;   // shown only if the plot's pace allows it now
        platform_show_display(true);
    }
    if (surf.draw) std::memset(surf.draw, fill, buffer_bytes(surf.buffer_pitch));
}

// One full-screen copy as a checked step: fails without both buffers.
static uint32_t blit(int site, uint8_t* dst, int dst_pitch, const uint8_t* src, int src_pitch) {
    uint32_t r = platform_fault(site);
    if (r == 0 && (!dst || !src)) r = RESULT_NO_SURFACE;
    if (r == 0) copy_picture(dst, dst_pitch, src, src_pitch);
    return r;
}

// Copies the rows of the draw buffer that differ from the display's; true when
// there was one.
static bool copy_changed_rows() {
    size_t row = size_t(imax(screen.screen_w, 0)) * size_t(screen.bytes_per_pixel);
    bool changed = false;
    for (int y = 0; y < screen.screen_h; y++) {
        uint8_t* d = surf.display + size_t(y) * surf.display_pitch;
        const uint8_t* s = surf.draw + size_t(y) * surf.buffer_pitch;
        if (std::memcmp(d, s, row) == 0) continue;
        std::memcpy(d, s, row);
        changed = true;
    }
    return changed;
}

// A still frame is not shown again: showing costs far more than comparing
// (the platform uploads and scales the whole frame).
void present() {
    check_dd(101, platform_fault(101));
    check_dd(102, platform_fault(102));
    uint32_t r = platform_fault(103);
    if (r == 0 && (!surf.display || !surf.draw)) r = RESULT_NO_SURFACE;
    bool changed = r == 0 && copy_changed_rows();
    check_dd(103, r);
    check_dd(104, blit(104, surf.draw, surf.buffer_pitch, surf.saved, surf.buffer_pitch));
    check_dd(105, platform_fault(105));
    check_dd(106, platform_fault(106));
    record_buffers();
    if (changed || surf.unshown) {
        platform_show_display(false);
        surf.unshown = false;
        surf.last_change_ms = platform_ticks_ms();
    }
}

void wait_next_frame(bool timed_pending) {
    bool still = !timed_pending && !surf.unshown && platform_ticks_ms() - surf.last_change_ms >= STILL_MS;
    platform_wait_frame(still ? IDLE_WAIT_MS : 0);
}

// ---- Resolution changes ---------------------------------------------------------

void change_resolution(int w, int h, int bpp) {
    if (w == screen.screen_w && h == screen.screen_h) return;
    bool was_locked = surf.locked;
    int old_w = screen.screen_w, old_h = screen.screen_h, old_bpp = screen.bytes_per_pixel;

    if (surf.display) {
        check_dd(201, platform_fault(201));
        release_display_surface();
    }
    if (surf.draw) {
        check_dd(202, platform_fault(202));
        check_dd(203, platform_fault(203));
        release_buffer(&surf.draw);
    }
    if (surf.saved) {
        check_dd(204, platform_fault(204));
        check_dd(205, platform_fault(205));
        release_buffer(&surf.saved);
    }

    int new_bpp = 0;
    if (platform_set_mode(w, h, bpp) == 0)
        new_bpp = bpp;
    else if (bpp == 3 && platform_set_mode(w, h, 4) == 0)
        new_bpp = 4;
    else if (bpp == 4 && platform_set_mode(w, h, 3) == 0)
        new_bpp = 3;
    if (new_bpp) {
        screen.screen_w = w;
        screen.screen_h = h;
        screen.bytes_per_pixel = new_bpp;
    } else {
        platform_set_mode(old_w, old_h, old_bpp);   // the old mode was shown before: not checked
    }

    create_display_surface(207);
    if (screen.bytes_per_pixel != old_bpp) screen_format_set(true);
    create_buffers();
    // A change in the middle of direct drawing leaves the new display locked too.
    if (was_locked) lock_display();
}

// ---- Release, suspend and resume -------------------------------------------------

void release_display() {
    release_display_surface();
    release_buffer(&surf.draw);
    release_buffer(&surf.saved);
    surf.buffer_pitch = 0;
    if (surf.device) platform_release();
    surf.device = false;
}

static KeptBlock keep(const uint8_t* bits, int pitch) {
    KeptBlock k;
    if (!bits) return k;
    k.bits = static_cast<uint8_t*>(mem_alloc(buffer_bytes(pitch) ? buffer_bytes(pitch) : 1));
    std::memcpy(k.bits, bits, buffer_bytes(pitch));
    k.pitch = pitch;
    return k;
}

// The display surface is kept too: a plot continues after a restore and later
// copies its picture from the display, so the part drawn before must survive.
void suspend_display() {
    free_kept();
    surf.kept_draw = keep(surf.draw, surf.buffer_pitch);
    surf.kept_saved = keep(surf.saved, surf.buffer_pitch);
    surf.kept_display = keep(surf.display, surf.display_pitch);
    surf.kept_w = screen.screen_w;
    surf.kept_h = screen.screen_h;
    surf.kept_bpp = screen.bytes_per_pixel;
    surf.kept_locked = surf.locked;
    release_display();
}

// Copies a kept block back, converting pixels when the restored mode has the
// other depth; the fourth byte of a widened pixel is 0.
static void restore(const KeptBlock& k, uint8_t* dst, int dst_pitch) {
    if (!k.bits || !dst) return;
    int bpp = screen.bytes_per_pixel, kept_bpp = surf.kept_bpp;
    int w = imin(screen.screen_w, surf.kept_w), h = imin(screen.screen_h, surf.kept_h);
    for (int y = 0; y < h; y++) {
        const uint8_t* s = k.bits + size_t(y) * k.pitch;
        uint8_t* d = dst + size_t(y) * dst_pitch;
        if (bpp == kept_bpp) {
            std::memcpy(d, s, size_t(w) * bpp);
            continue;
        }
        for (int x = 0; x < w; x++, s += kept_bpp, d += bpp) {
            d[0] = s[0];
            d[1] = s[1];
            d[2] = s[2];
            if (bpp == 4) d[3] = 0;
        }
    }
}

void resume_display() {
    int old_bpp = screen.bytes_per_pixel;
    display_init();
    create_buffers();
    restore(surf.kept_draw, surf.draw, surf.buffer_pitch);
    restore(surf.kept_saved, surf.saved, surf.buffer_pitch);
    restore(surf.kept_display, surf.display, surf.display_pitch);
    bool relock = surf.kept_locked;
    free_kept();
    surf.kept_locked = false;
    if (screen.bytes_per_pixel != old_bpp) screen_format_set(true);
    // Suspended in the middle of a plot: the plot goes on writing into the new display.
    if (relock) lock_display();
}
