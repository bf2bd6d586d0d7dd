// tests/fuzz/fuzz_files.h: scratch files for the targets that load through a
// real file: an input and two saves, in memory where there is such a folder
// (a save syncs its file to disk), removed when the target ends.
#pragma once
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

struct FuzzFiles {
    std::string dir, input, first, second;
};

inline FuzzFiles fuzz_files_made;

inline void fuzz_files_remove() {
    for (const std::string* p : {&fuzz_files_made.input, &fuzz_files_made.first, &fuzz_files_made.second})
        std::remove(p->c_str());
    rmdir(fuzz_files_made.dir.c_str());
}

// The files, made at the first call: <name>.XXXXXX/input, first and second.
inline const FuzzFiles& fuzz_files(const char* name) {
    FuzzFiles& f = fuzz_files_made;
    if (f.dir.empty()) {
        std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm/" : "/tmp/";
        tmpl += std::string(name) + ".XXXXXX";
        if (!mkdtemp(tmpl.data())) __builtin_trap();
        f.dir = tmpl;
        f.input = f.dir + "/input";
        f.first = f.dir + "/first";
        f.second = f.dir + "/second";
        atexit(fuzz_files_remove);
    }
    return f;
}

inline void fuzz_write(const std::string& path, const uint8_t* data, size_t size) {
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) __builtin_trap();
    std::fwrite(data, 1, size, f);
    std::fclose(f);
}

inline std::string fuzz_read(const std::string& path) {
    std::string bytes;
    if (FILE* f = std::fopen(path.c_str(), "rb")) {
        char chunk[4096];
        size_t got;
        while ((got = std::fread(chunk, 1, sizeof chunk, f)) > 0) bytes.append(chunk, got);
        std::fclose(f);
    }
    return bytes;
}
