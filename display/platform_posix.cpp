// display/platform_posix.cpp: directory listings over POSIX calls, shared by both backends.
#include <dirent.h>
#include <sys/stat.h>

#include <cstring>
#include <string>

#include "display/platform.h"

// A few listings may be open at once; a handle is an index into this table.
constexpr int MAX_LISTINGS = 16;

static struct {
    DIR*        dirs[MAX_LISTINGS] = {};
    std::string paths[MAX_LISTINGS];
} listings;

static bool valid(int handle) { return handle >= 0 && handle < MAX_LISTINGS && listings.dirs[handle]; }

static bool read_entry(int handle, PlatformDirEntry* out) {
    dirent* d = readdir(listings.dirs[handle]);
    if (!d) return false;
    std::strncpy(out->name, d->d_name, sizeof out->name - 1);
    out->name[sizeof out->name - 1] = 0;
    out->is_directory = d->d_type == DT_DIR;
    if (d->d_type == DT_UNKNOWN || d->d_type == DT_LNK) {
        // Some file systems leave the type open, and a link may lead to a directory.
        struct stat st;
        std::string full = listings.paths[handle] + "/" + d->d_name;
        out->is_directory = stat(full.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
    }
    return true;
}

int platform_dir_begin(const char* directory, PlatformDirEntry* first) {
    int handle = 0;
    while (handle < MAX_LISTINGS && listings.dirs[handle]) handle++;
    if (handle == MAX_LISTINGS || !directory) return -1;
    const char* path = *directory ? directory : ".";
    listings.dirs[handle] = opendir(path);
    if (!listings.dirs[handle]) return -1;
    listings.paths[handle] = path;
    if (!read_entry(handle, first)) {
        platform_dir_end(handle);
        return -1;
    }
    return handle;
}

bool platform_dir_next(int handle, PlatformDirEntry* out) { return valid(handle) && read_entry(handle, out); }

void platform_dir_end(int handle) {
    if (!valid(handle)) return;
    closedir(listings.dirs[handle]);
    listings.dirs[handle] = nullptr;
    listings.paths[handle].clear();
}
