// plot/deep/kernel_avx512.cpp: the deep kernel eight pixels at a time, for
// processors with AVX-512 (this file alone is compiled with -mavx512f and
// company; never with fused multiply-add). Results are the scalar kernel's,
// bit for bit.
#if defined(__AVX512F__)
#include "plot/deep/kernel_lanes.h"

void deep_kernel_avx512(FormulaStream* s) { deep_lanes_kernel<8>(s); }
long long deep_together_avx512(DeepPixel* const* p, int n, long long turns) { return deep_together<8>(p, n, turns); }
#endif
