// display/platform_headless.h: controls of the headless backend, for tests,
// benchmarks and the command-line renderer.
#pragma once
#include <cstddef>
#include <cstdint>

#include "display/platform.h"

// Back to start values (releasing the display first): no refusals, clock at 0,
// empty input, no hooks.
void headless_reset();
// create_main_window + display_init + create_buffers at w x h; bpp 3 or 4 (4 refuses 24 bits).
void headless_start(int w, int h, int bpp);

void headless_push(const PlatformEvent& e);     // delivered by the next frame_pump
void headless_type(const char* text);           // one Char event per byte
void headless_move(int x, int y, int buttons);  // a MouseMove to (x, y) with these buttons held
                                                // (MOUSE_MIDDLE among them)
void headless_wheel(int x, int y, int notches); // the wheel turned there (> 0: away from the user)
void headless_key(int vk, bool down);           // key state seen from the next frame_pump on
void headless_tap(int vk);                      // a KeyDown event: pressed (and perhaps released
                                                // again) before the next frame_pump
void headless_advance_ms(uint32_t ms);          // time moves only when a test says so
void headless_set_ticks(uint32_t ms);
void headless_refuse_mode(int w, int h, int bpp);   // 0 for w or h refuses every size at bpp
void headless_fail_site(int site);              // the display step with this call-site number fails
// Sites of the window set-up, which have no number of their own, and the result
// code every failed or refused headless step gives.
constexpr int      HEADLESS_SITE_INIT = 1;      // platform_init: "Couldn't register window class"
constexpr int      HEADLESS_SITE_WINDOW = 2;    // platform_create_window: "Couldn't create a window"
constexpr uint32_t HEADLESS_FAILURE = 0x80004005;
void headless_set_frame_hook(void (*hook)());   // called once per frame_pump
// Fatal errors call the handler instead of ending the process; it must not return
// (throw or longjmp). Null restores exiting.
void headless_set_fatal_handler(void (*handler)(const char* message));
int  headless_pointer_x();                      // where platform_set_pointer put the pointer
int  headless_pointer_y();
int  headless_show_count();                     // frames shown so far
int  headless_frame_waits();                    // calls of platform_wait_frame so far
uint32_t headless_last_idle_ms();               // the idle_ms of the latest one
bool headless_minimised();                      // a Minimise was delivered and no Restore since
// The desktop the window covers in full screen (1920 x 1080 unless set). A
// Resize event pushed with headless_push is the user resizing the window (or,
// in full screen, the desktop changing): it takes that size when delivered.
void headless_set_desktop(int w, int h);
bool headless_windowed();                       // platform_set_windowed's last answer
void headless_refuse_windowed(bool refuse);     // platform_set_windowed fails from now on
// The clipboard, as a user would fill it (any bytes) and as the program left
// it (null: nothing set); and a file dropped on the window.
void        headless_set_clipboard(const char* text, size_t size);
const char* headless_clipboard();
void        headless_drop_file(const char* path);
