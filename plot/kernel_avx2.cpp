// plot/kernel_avx2.cpp: the escape-time formulas four points to a vector, two
// vectors in flight, for processors with AVX2 (this file alone is compiled
// with -mavx2; never with fused multiply-add). Each result is the scalar
// formula's, bit for bit (kernel_lanes.h).
#include "plot/kernel_lanes.h"
#if defined(__AVX2__)

void plot_kernels_avx2_mandelbrot(FormulaStream* stream) { KernelLanes<4>::compute<false>(stream); }
void plot_kernels_avx2_julia(FormulaStream* stream) { KernelLanes<4>::compute<true>(stream); }
#endif
