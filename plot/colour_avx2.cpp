// plot/colour_avx2.cpp: runs of counts to colours, and to the spread's
// logarithms, four at a time, for processors with AVX2 (this file alone is
// compiled with -mavx2; never with fused multiply-add). Every result is the
// scalar one, bit for bit.
#include "plot/colour_map.h"
#if defined(__AVX2__)

void colour_run_avx2(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n) {
    colour_run<ColourIsa<4>>(map, counts, cells, out, n);
}
void log_count_run_avx2(const float* counts, float* out, size_t n) { log_count_run<ColourIsa<4>>(counts, out, n); }
void bin_run_avx2(const float* logs, double lo, double step, int* bins, size_t n) {
    bin_run<ColourIsa<4>>(logs, lo, step, bins, n);
}
#endif
