// plot/colour_avx2.cpp: runs of counts to colours four at a time, for
// processors with AVX2 (this file alone is compiled with -mavx2; never with
// fused multiply-add). Every colour is the scalar map's, bit for bit.
#include "plot/colour_map.h"
#if defined(__AVX2__)

void colour_run_avx2(const ColourMap& map, const float* counts, const int* cells, uint32_t* out, size_t n) {
    colour_run<ColourIsa<4>>(map, counts, cells, out, n);
}
#endif
