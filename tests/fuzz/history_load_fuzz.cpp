// tests/fuzz/history_load_fuzz.cpp: any bytes as a history file, loaded and
// saved; what one load keeps loads again whole and saves to the same bytes.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "app/app.h"
#include "plot/plot.h"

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
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
        tmpl += "/history_load_fuzz.XXXXXX";
        if (!mkdtemp(tmpl.data())) __builtin_trap();
        fuzz.dir = tmpl;
        fuzz.input = fuzz.dir + "/input.txt";
        fuzz.first = fuzz.dir + "/first.txt";
        fuzz.second = fuzz.dir + "/second.txt";
        atexit(remove_files);
    }
    FILE* f = std::fopen(fuzz.input.c_str(), "wb");
    if (!f) __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    std::remove(fuzz.first.c_str());
    std::string error;
    const bool whole = history_load(fuzz.input.c_str(), &error);
    if (!whole && (error.empty() || error.find('\n') != std::string::npos)) __builtin_trap();
    const int count = history_size();
    if (!history_save(fuzz.first.c_str(), &error)) __builtin_trap();
    const std::string first = read_all(fuzz.first);
    if (!first.empty()) {
        if (!history_load(fuzz.first.c_str(), &error) || history_size() != count) __builtin_trap();
        if (!history_save(fuzz.second.c_str(), &error) || read_all(fuzz.second) != first) __builtin_trap();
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
