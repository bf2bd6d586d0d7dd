// tests/fuzz/history_load_fuzz.cpp: any bytes as a history file, loaded and
// saved; what one load keeps loads again whole and saves to the same bytes.
#include <cstdint>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "plot/plot.h"
#include "tests/fuzz/fuzz_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const FuzzFiles& fuzz = fuzz_files("history_load_fuzz");
    fuzz_write(fuzz.input, data, size);
    std::remove(fuzz.first.c_str());
    std::string error;
    const bool whole = history_load(fuzz.input.c_str(), &error);
    if (!whole && (error.empty() || error.find('\n') != std::string::npos)) __builtin_trap();
    const int count = history_size();
    if (!history_save(fuzz.first.c_str(), &error)) __builtin_trap();
    const std::string first = fuzz_read(fuzz.first);
    if (!first.empty()) {
        if (!history_load(fuzz.first.c_str(), &error) || history_size() != count) __builtin_trap();
        if (!history_save(fuzz.second.c_str(), &error) || fuzz_read(fuzz.second) != first) __builtin_trap();
    }
    // Back and forward through whatever loaded never fail on a place.
    std::string said;
    while (history_back(&said)) {
    }
    while (history_forward(&said)) {
    }
    history_reset();
    view_reset();
    return 0;
}
