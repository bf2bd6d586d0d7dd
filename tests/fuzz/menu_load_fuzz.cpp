// tests/fuzz/menu_load_fuzz.cpp: any bytes as a menu file, loaded, saved and loaded
// again; the second save must write exactly the bytes of the first.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "display/display.h"
#include "menu/menu.h"

static struct {
    std::string dir, input, first, second;
} fuzz;

static void remove_files() {
    for (const std::string* p : {&fuzz.input, &fuzz.first, &fuzz.second}) std::remove(p->c_str());
    rmdir(fuzz.dir.c_str());
}

static std::string read_all(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
        std::fclose(f);
    }
    return bytes;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz.dir.empty()) {
        // In memory where there is such a folder: saving syncs its file to disk.
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        tmpl += "/menu_load_fuzz.XXXXXX";
        if (!mkdtemp(tmpl.data())) __builtin_trap();
        fuzz.dir = tmpl;
        fuzz.input = fuzz.dir + "/input.dat";
        fuzz.first = fuzz.dir + "/first.dat";
        fuzz.second = fuzz.dir + "/second.dat";
        atexit(remove_files);
    }
    FILE* f = std::fopen(fuzz.input.c_str(), "wb");
    if (!f) __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);

    menu_reset();
    screen.screen_w = 800;
    screen.screen_h = 600;
    int count = menu_load(fuzz.input.c_str());
    menu_save(fuzz.first.c_str());
    // What one load makes of the bytes is stable: it loads and saves unchanged.
    if (menu_load(fuzz.first.c_str()) != count) __builtin_trap();
    menu_save(fuzz.second.c_str());
    if (read_all(fuzz.first) != read_all(fuzz.second)) __builtin_trap();
    menu_reset();
    return 0;
}
