// display/display.h: the screen's three pixel buffers (the record itself is in
// display/screen.h), the input state, the frame pump, presenting frames,
// resolution changes and fatal errors.
// Everything here runs over the platform door of display/platform.h.
#pragma once
#include <cstdint>

#include "display/screen.h"   // Screen, screen

constexpr int MOUSE_LEFT = 1, MOUSE_RIGHT = 2;
constexpr int MOUSE_MIDDLE = 4;   // kept apart from mouse_buttons: the menus read left and right only

// Virtual-key codes read directly by the program.
enum : int {
    VK_BACK = 0x08, VK_TAB = 0x09, VK_RETURN = 0x0D, VK_SHIFT = 0x10, VK_CONTROL = 0x11,
    VK_MENU = 0x12, VK_CAPITAL = 0x14, VK_ESCAPE = 0x1B, VK_SPACE = 0x20, VK_PRIOR = 0x21,
    VK_NEXT = 0x22, VK_END = 0x23, VK_HOME = 0x24, VK_LEFT = 0x25, VK_UP = 0x26,
    VK_RIGHT = 0x27, VK_DOWN = 0x28, VK_INSERT = 0x2D, VK_DELETE = 0x2E,
    // The letter keys, 0x41 to 0x5A, one code for the capital and the small letter.
    VK_A = 0x41, VK_B, VK_C, VK_D, VK_E, VK_F, VK_G, VK_H, VK_I, VK_J, VK_K, VK_L, VK_M,
    VK_N, VK_O, VK_P, VK_Q, VK_R, VK_S, VK_T, VK_U, VK_V, VK_W, VK_X, VK_Y, VK_Z,
    VK_SEPARATOR = 0x6C, VK_SUBTRACT = 0x6D, VK_F1 = 0x70, VK_F8 = 0x77, VK_F9 = 0x78, VK_F11 = 0x7A,
    VK_LSHIFT = 0xA0, VK_RSHIFT = 0xA1, VK_LCONTROL = 0xA2, VK_RCONTROL = 0xA3,
    VK_LMENU = 0xA4, VK_RMENU = 0xA5,
};
static_assert(VK_Z == 0x5A);
constexpr uint8_t KEY_DOWN = 0x80;        // bit 7 of a key state

// Written by frame_pump (and the pointer warp of the menus); read by everyone.
struct InputState {
    int     mouse_x = 0, mouse_y = 0;     // frame-buffer pixels, never negative
    int     mouse_buttons = 0;            // MOUSE_LEFT | MOUSE_RIGHT
    uint8_t keys[256] = {};               // this frame; bit 7 = down
    uint8_t keys_prev[256] = {};          // the previous frame
    bool    close_requested = false;      // the window manager asked to close: quit normally
    uint32_t mouse_presses = 0;           // counts every button going down, so a press can be told
    uint32_t mouse_press_ms = 0;          // from the next; the tick of the latest one
    int      press_x = 0, press_y = 0;    // where the latest press was, and the buttons it held
    int      press_buttons = 0;           // (so that a click made and let go in a plot still counts)
    bool     middle_down = false;         // the middle button, held now
    uint32_t middle_presses = 0;          // counts its presses
    int      middle_x = 0, middle_y = 0;  // where the latest one was
    int      wheel = 0;                   // notches turned since a reader last took them (> 0: away)
    int      wheel_x = 0, wheel_y = 0;    // the pointer at the latest notch
};
extern InputState input_state;

// Written by create_main_window, set_windowed and the frame pump (the platform's
// Resize events); read by the view loop, which sizes the frame after it.
struct WindowState {
    bool windowed = false;               // a window of its own; else the full screen
    int  output_w = 0, output_h = 0;     // the pixels the frame is shown on
};
extern WindowState window_state;

// Opens the window and sets screen_w, screen_h. Fatal on failure; from its
// start on, so is a failed allocation (mem_fail ends through fatal_error).
void create_main_window(int w, int h, const char* title);
// Snapshots keys, drains the platform events, sleeps while minimised (the display
// is suspended meanwhile and resumed before returning; a locked display comes
// back locked, at its new address, with its pixels). A close request sets
// input_state.close_requested and ends a minimised wait; the pump returns normally.
// While the display is locked (a plot runs) the platform shows its progress.
// A key that went down since the last pump is down in this frame even when it
// is already up again, and only in this frame:
//   frame  since the last pump        keys[v]   keys_prev[v]   typed text
//   N      v went down, 'a' typed     down      up             "a" (appended; 99 at most)
//   N+1    (v still held)             down      down           "a" until a reader takes it
//   N+1    (v released before N)      up        down
void frame_pump();
// Full screen over the desktop (as at start), or a resizable window of about
// w x h; output_w and output_h follow at once. A refusal changes nothing.
void set_windowed(bool windowed, int w, int h);
// Typed text: the characters typed since they were last taken, 99 at most
// (later ones are dropped until it is taken), zero-terminated. The frame pump
// appends; nobody else writes it. Who takes it, and when:
//   reader                       call                 takes
//   the menu text being edited   typed_text_take      all of it, in each frame it is edited
//   a key combination's letter   typed_text_remove    that letter, as typed or with Ctrl, when asked
//   a full plot                  typed_text_discard   all of it, before it first looks for a stop
//   every stop poll of a plot    typed_text_take      all its pump brought, as a request to stop
// So text never outlives the plot it was typed during: it stopped that plot and
// is spent, as the key that stops a plot is (spend_key). Text typed between
// plots with nothing being edited waits: a lowered-limit replot, which does
// not empty it first, stops at its first poll and takes it then.
constexpr int TYPED_TEXT_SIZE = 100;
const char* typed_text_peek();               // valid until the next pump or take
// Copies it to out (size bytes, cut short if need be; out may be null) and
// empties it. Returns how many characters it held.
int  typed_text_take(char* out, int size);
void typed_text_discard();
// Drops every character c for which fold(c) == value (c as an unsigned byte).
void typed_text_remove(int (*fold)(int c), int value);

// The key reads as up from now on until it has been released (or goes down
// again): a press that has done its work, such as the Q that stopped a plot.
void spend_key(int vk);

void display_init();                     // mode (24 bits, else 32), display surface, format hook
void create_buffers();                   // the draw buffer and the saved picture, kept locked
void lock_display();                     // fatal on failure (1234); sets display_bits
void unlock_display();
void clear_screen_buffers(uint8_t fill); // all three buffers filled; the display shows it
// Shows the draw buffer and refills it from the saved picture. The platform is
// asked to show it only when it differs from what is on the screen.
void present();
// Ends a frame of the view loop: returns when the next frame is due, about a
// sixtieth of a second after the last. When nothing timed is pending and the
// screen has not changed for a while, it waits for input instead, up to a
// quarter of a second, so an idle view loop costs next to nothing.
void wait_next_frame(bool timed_pending);
void change_resolution(int w, int h, int bpp);   // falls back to the other depth, then the old mode
                                                 // (a locked display stays locked)
void release_display();                  // every buffer and reference, each if it exists
void suspend_display();
void resume_display();
void check_dd(int site, uint32_t result);        // fatal "DirectDraw error %08X @ %d" unless 0
[[noreturn]] void fatal_error(const char* message);   // releases the display, shows the notice, exits 1

// Platform services, for the parts above the display.
uint32_t ticks_ms();                     // monotonic milliseconds
void     sleep_ms(uint32_t ms);
void     set_pointer_pos(int x, int y);  // frame-buffer pixels
// The clipboard's text and files dropped on the window, as the platform
// keeps them (heap strings to free with std::free, or null).
bool     clipboard_set_text(const char* text);
char*    clipboard_text();
char*    dropped_file_take();

// Directory listing: begin returns a handle (negative when nothing matches or the
// directory cannot be read) and fills the first entry; next fills the following ones.
struct DirEntry { char name[261]; bool is_directory; };
int  dir_begin(const char* directory, DirEntry* first);
bool dir_next(int handle, DirEntry* out);
void dir_end(int handle);
constexpr char PATH_SEPARATOR = '/';

void display_reset();                    // releases everything, back to start values
