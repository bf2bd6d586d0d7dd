// plot/kernel_avx512.cpp: the escape-time formulas eight points to a vector,
// two vectors in flight, for processors with AVX-512 (this file alone is
// compiled for it; never with fused multiply-add). Each result is the scalar
// formula's, bit for bit (kernel_lanes.h).
#include "plot/kernel_lanes.h"
#if defined(__AVX512F__) && defined(__AVX512DQ__) && defined(__AVX512VL__)

void plot_kernels_avx512_mandelbrot(FormulaStream* stream) { KernelLanes<8>::compute<false>(stream); }
void plot_kernels_avx512_julia(FormulaStream* stream) { KernelLanes<8>::compute<true>(stream); }
#endif
