// tests/fuzz/menu_load_fuzz.cpp: any bytes as a menu file, loaded, saved and loaded
// again; the second save must write exactly the bytes of the first.
#include <cstdint>

#include "display/display.h"
#include "menu/menu.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzFiles& fuzz = fuzz_files("menu_load_fuzz");
    fuzz_write(fuzz.input, data, size);

    menu_reset();
    screen.screen_w = 800;
    screen.screen_h = 600;
    int count = menu_load(fuzz.input.c_str());
    menu_save(fuzz.first.c_str());
    // What one load makes of the bytes is stable: it loads and saves unchanged.
    if (menu_load(fuzz.first.c_str()) != count) __builtin_trap();
    menu_save(fuzz.second.c_str());
    if (fuzz_read(fuzz.first) != fuzz_read(fuzz.second)) __builtin_trap();
    menu_reset();
    return 0;
}
