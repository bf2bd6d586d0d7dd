// bench/png_bench.cpp: the PNG writer alone, on pictures the renderer drew:
// each PNG given is read back, laid out as a 4-byte screen buffer and written
// again R times (default 9); the median, least and most time of a write, and
// the file's size.
//
//   build/release/bench/png_bench [--runs R] [--threads N] [--out FILE] picture.png...
//   (--out /dev/null: the encoding alone, without the temporary file, its sync and rename)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "image/png.h"

int main(int argc, char** argv) {
    int         runs = 9;
    std::string out = "/tmp/png_bench_out.png";
    std::vector<std::string> inputs;
    for (int k = 1; k < argc; k++) {
        if (std::strcmp(argv[k], "--runs") == 0 && k + 1 < argc) runs = std::max(1, std::atoi(argv[++k]));
        else if (std::strcmp(argv[k], "--threads") == 0 && k + 1 < argc) png_writer.threads = std::atoi(argv[++k]);
        else if (std::strcmp(argv[k], "--out") == 0 && k + 1 < argc) out = argv[++k];
        else inputs.push_back(argv[k]);
    }
    for (const std::string& input : inputs) {
        std::vector<uint8_t> rgb;
        int                  w = 0, h = 0;
        std::string          error;
        if (!png_read_rgb(input.c_str(), &rgb, &w, &h, &error)) {
            std::fprintf(stderr, "%s\n", error.c_str());
            return 1;
        }
        std::vector<uint8_t> bgrx(size_t(w) * size_t(h) * 4);
        for (size_t i = 0; i < size_t(w) * size_t(h); i++) {
            bgrx[i * 4 + 0] = rgb[i * 3 + 2];
            bgrx[i * 4 + 1] = rgb[i * 3 + 1];
            bgrx[i * 4 + 2] = rgb[i * 3 + 0];
        }
        const char* place = "--centre 0,0 --width 4 --maxit 1000";
        std::vector<double> ms;
        for (int r = 0; r < runs; r++) {
            const auto start = std::chrono::steady_clock::now();
            if (!png_write_bgr(out.c_str(), bgrx.data(), w, h, w * 4, 4, &error, place)) {
                std::fprintf(stderr, "%s\n", error.c_str());
                return 1;
            }
            ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        }
        std::sort(ms.begin(), ms.end());
        struct stat st = {};
        stat(out.c_str(), &st);
        std::printf("%dx%d: median %.2f ms, min %.2f, max %.2f (%d runs), %lld bytes\n", w, h, ms[ms.size() / 2],
                    ms.front(), ms.back(), runs, (long long)st.st_size);
    }
    return 0;
}
