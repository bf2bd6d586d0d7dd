// plot/kernel_batch.h: what the vector formula kernels share, each compiling
// it for its own instruction set: the points going in and out of the lanes,
// and the colours of finished points.
#pragma once
#if defined(__AVX2__)
#include <immintrin.h>

#include <cstring>

#include "plot/colour_map.h"
#include "plot/plot.h"
#include "plot/plot_internal.h"

namespace {

// Finished points wait here for their count and colour: each is one long
// chain of dependent steps, and a run of independent chains lets the
// processor overlap them.
const int WAITING_MAX = 32;
const int TAKE_MAX = 16;        // points taken from the stream at once
const int LANES_MAX = 8;        // lanes per vector, at most

// Lanes move in and out a whole vector at a time, so both buffers have room
// for the lanes past their ends.
struct Batch {
    FormulaStream* stream;
    double         seed_x, seed_y;
    long long      maxit;
    double         in_x[TAKE_MAX + LANES_MAX] = {}, in_y[TAKE_MAX + LANES_MAX] = {};
    int            in_tag[TAKE_MAX + LANES_MAX] = {};
    int            in_at = 0, in_count = 0;
    int            waiting = 0;
    long long      until_look = KERNEL_STOP_CHECK;   // loop turns before the stop flag is read again
    int            tag[WAITING_MAX];
    alignas(32) long long i[WAITING_MAX];
    alignas(32) double zx[WAITING_MAX], zy[WAITING_MAX];

    explicit Batch(FormulaStream* s)
        : stream(s), seed_x(view_params.seed_x), seed_y(view_params.seed_y), maxit(view_params.maxit) {}
};

// Every KERNEL_STOP_CHECK turns of the loop: whether the stream's stop flag
// is set, in which case the lanes in flight are dropped.
inline bool stop_due(Batch& batch) {
    if (--batch.until_look != 0) return false;
    batch.until_look = KERNEL_STOP_CHECK;
    return batch.stream->stop && batch.stream->stop->load(std::memory_order_relaxed);
}

// The waiting points' counts and cells, four lanes at a time, as the scalar
// formula makes them (colour_map.h), handed to the stream.
__attribute__((noinline)) void hand_over(Batch& batch) {
    if (batch.waiting == 0) return;
    const int n = (batch.waiting + 3) & ~3;
    for (int k = batch.waiting; k < n; k++) {   // the last group's spare lanes
        batch.i[k] = batch.maxit;
        batch.zx[k] = batch.zy[k] = 0.0;
    }
    alignas(16) int results[WAITING_MAX];
    alignas(16) float counts[WAITING_MAX];
    escape_run<ColourIsa<4>>(batch.i, batch.zx, batch.zy, batch.maxit, counts, results, n);
    batch.stream->give(batch.stream, batch.tag, results, counts, batch.waiting);
    batch.waiting = 0;
}

// Moves the points left in the input buffer to its front and takes more.
inline void top_up_once(Batch& batch) {
    const int left = batch.in_count - batch.in_at;
    for (int k = 0; k < left; k++) {
        batch.in_x[k] = batch.in_x[batch.in_at + k];
        batch.in_y[k] = batch.in_y[batch.in_at + k];
        batch.in_tag[k] = batch.in_tag[batch.in_at + k];
    }
    batch.in_at = 0;
    batch.in_count = left + batch.stream->take(batch.stream, batch.in_x + left, batch.in_y + left,
                                               batch.in_tag + left, TAKE_MAX - left);
}

// Makes the input buffer hold n points if the stream has them; returns how
// many it holds.
inline int top_up(Batch& batch, int n) {
    for (int held = batch.in_count - batch.in_at; held < n;) {
        top_up_once(batch);
        const int now = batch.in_count;
        if (now == held) break;   // the stream has no more
        held = now;
    }
    return batch.in_count - batch.in_at;
}

// The lowest n marked lanes of mask.
inline int lowest_lanes(int mask, int n) {
    int out = 0;
    for (; n > 0 && mask != 0; n--) {
        out |= mask & -mask;
        mask &= mask - 1;
    }
    return out;
}

// The finished lanes that get a point: all of them while the stream has
// points, else the lowest ones that the points left fill.
inline int fresh_lanes(Batch& batch, int finished) {
    const int n = __builtin_popcount(unsigned(finished));
    const int held = top_up(batch, n);
    return held >= n ? finished : lowest_lanes(finished, held);
}

}   // namespace
#endif
