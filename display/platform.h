// display/platform.h: everything the system needs from the operating system.
// Two implementations: platform_sdl2.cpp (the real window) and
// platform_headless.cpp (memory frames, scripted input, a manual clock).
#pragma once
#include <cstdint>

struct PlatformEvent {
    enum Kind { MouseMove, MouseButtons, Char, KeyDown, Minimise, Restore, Quit, Resize, Wheel } kind;
    int      x = 0, y = 0;        // frame-buffer pixels (MouseMove, MouseButtons, Wheel);
                                  // the new output size (Resize)
    int      buttons = 0;         // MOUSE_LEFT | MOUSE_RIGHT | MOUSE_MIDDLE (MouseMove, MouseButtons)
    int      notches = 0;         // Wheel: turned away from the user > 0, towards < 0
    unsigned ch = 0;              // Latin-1 byte or control character (Char)
    int      key = 0;             // virtual-key code that went down, not a repeat (KeyDown)
};

// Set-up. Each returns 0 on success, else a result code for the error message.
uint32_t platform_init();                                   // "Couldn't register window class"
uint32_t platform_create_window(int w, int h, const char* title);   // "Couldn't create a window"
uint32_t platform_set_mode(int w, int h, int bytes_per_pixel);      // refused: non-zero
void     platform_release();                                // frame buffers and textures
// Over the whole desktop (as the window starts), or a window of its own, of
// about w x h within the desktop, that the user may resize; 0 on success.
uint32_t platform_set_windowed(bool windowed, int w, int h);
// The pixels the frame is shown on: the desktop's in full screen, the inside
// of the window otherwise. A change later comes as a Resize event.
void     platform_output_size(int* w, int* h);
// Called before each checked display step that is plain memory work on this
// platform: 0 lets it go ahead, else the step fails with that result code.
// The real window always answers 0; the headless backend fails chosen sites.
uint32_t platform_fault(int site);

// Frames. The visible buffer is ordinary memory the plot writes into.
uint32_t platform_create_display(uint8_t** bits, int* pitch);
void     platform_destroy_display();
void     platform_show_display(bool during_plot);   // during a plot: at most ~60 per second
// Between two frames of the view loop: with idle_ms 0, returns when about a
// sixtieth of a second has passed since the last frame; else returns as soon as
// an event is waiting, or after idle_ms.
void     platform_wait_frame(uint32_t idle_ms);

bool     platform_poll_event(PlatformEvent* out);   // false when the queue is empty
// Bit 7 set = held now. A key pressed and released since the last call reads as
// up here; its KeyDown event reports it.
void     platform_read_keys(uint8_t keys[256]);
uint32_t platform_ticks_ms();
void     platform_sleep_ms(uint32_t ms);
void     platform_set_pointer(int x, int y);
void     platform_notice(const char* title, const char* text);   // modal; also to stderr
// The system's clipboard as text: set it (false: the system refused), and
// read it into a new heap string (free with std::free; null when it holds no
// text). Files dropped on the window wait in order: the next one's path as a
// new heap string, or null.
bool     platform_clipboard_set(const char* text);
char*    platform_clipboard_get();
char*    platform_dropped_file();
[[noreturn]] void platform_exit(int status);

// Directory listing: "." and ".." as the system gives them.
struct PlatformDirEntry { char name[261]; bool is_directory; };
int  platform_dir_begin(const char* directory, PlatformDirEntry* first);   // < 0: nothing
bool platform_dir_next(int handle, PlatformDirEntry* out);
void platform_dir_end(int handle);
