// display/services.cpp: the clock, sleeping, the pointer and directory listings.
#include <cstring>

#include "display/display.h"
#include "display/platform.h"

// Forwards clock, pointer, clipboard and dropped-file calls to the platform; directory entries
// instead pass through a local platform record and are copied into the caller's DirEntry. The
// handle from dir_begin carries a listing through dir_next to dir_end.
uint32_t ticks_ms() { return platform_ticks_ms(); }
void sleep_ms(uint32_t ms) { platform_sleep_ms(ms); }
void set_pointer_pos(int x, int y) { platform_set_pointer(x, y); }
bool clipboard_set_text(const char* text) { return platform_clipboard_set(text); }
char* clipboard_text() { return platform_clipboard_get(); }
char* dropped_file_take() { return platform_dropped_file(); }

static void copy_entry(const PlatformDirEntry& in, DirEntry* out) {
    static_assert(sizeof out->name == sizeof in.name);
    std::memcpy(out->name, in.name, sizeof out->name);
    // A name that fills the whole array loses its last byte, so the result is always terminated.
    out->name[sizeof out->name - 1] = 0;
    out->is_directory = in.is_directory;
}

int dir_begin(const char* directory, DirEntry* first) {
    PlatformDirEntry e{};
    int handle = platform_dir_begin(directory, &e);
    // Handle 0 counts as success; on a negative one, first is left untouched.
    if (handle >= 0) copy_entry(e, first);
    return handle;
}

bool dir_next(int handle, DirEntry* out) {
    PlatformDirEntry e{};
    // On false, out still holds whatever it held before.
    if (!platform_dir_next(handle, &e)) return false;
    copy_entry(e, out);
    return true;
}

void dir_end(int handle) { platform_dir_end(handle); }
