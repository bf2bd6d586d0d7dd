// plot/deep/kernel_avx2.cpp: the deep kernel four pixels at a time, for
// processors with AVX2 (this file alone is compiled with -mavx2; never with
// fused multiply-add). Results are the scalar kernel's, bit for bit.
#if defined(__AVX2__)
#include "plot/deep/kernel_lanes.h"

void deep_kernel_avx2(FormulaStream* s) { deep_lanes_kernel<4>(s); }
long long deep_together_avx2(DeepPixel* const* p, int n, long long turns) { return deep_together<4>(p, n, turns); }
#endif
