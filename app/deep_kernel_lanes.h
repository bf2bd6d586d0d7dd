// app/deep_kernel_lanes.h: the deep kernel N pixels at a time, for the files
// that compile it for one instruction set each (deep_kernel_avx2.cpp,
// deep_kernel_avx512.cpp). The lanes do the plain loop's steps with the plain
// loop's operations in its order, so every result is the scalar kernel's bit
// for bit; whatever is rare goes to the scalar code for that lane alone: a
// finished pixel and the next one's start, rebasing's bookkeeping, a
// difference too small for plain doubles (the scaled loop runs in scalar),
// and each approximation run found. A lane whose pixel finished takes the
// next one of the stream at once.
#pragma once
#include "app/deep_pixel.h"

namespace {

// Vectors of N doubles and of N 64-bit integers (comparisons give these).
typedef double    DeepVd4 __attribute__((vector_size(32)));
typedef long long DeepVi4 __attribute__((vector_size(32)));
typedef double    DeepVd8 __attribute__((vector_size(64)));
typedef long long DeepVi8 __attribute__((vector_size(64)));
template <int N> struct DeepVectors;
template <> struct DeepVectors<4> { using vd = DeepVd4; using vi = DeepVi4; };
template <> struct DeepVectors<8> { using vd = DeepVd8; using vi = DeepVi8; };

template <int N>
struct DeepLanes {
    using vd = typename DeepVectors<N>::vd;
    using vi = typename DeepVectors<N>::vi;
    static constexpr int BUFFER = 16;

    FormulaStream* stream;
    long long      maxit;
    bool           rebase;
    const DeepOrbit* crit;
    const DeepBla*   crit_bla;
    DeepCounts     counts;
    // The hot part of each lane's pixel lives in the vectors; the rest, and
    // all of it while scalar code runs, in px.
    vd             zx, zy, dcx, dcy, tiny;
    vi             i, m, end;
    DeepPixel      px[N];
    const DeepOrbitPoint* zp[N];
    int            tag[N];
    bool           busy[N];
    double         in_x[BUFFER], in_y[BUFFER];
    int            in_tag[BUFFER], in_at = 0, in_count = 0;
    int            out_tag[BUFFER], out_result[BUFFER], out_count = 0;

    static bool any(vi v) {
        long long a = 0;
        for (int l = 0; l < N; l++) a |= v[l];
        return a != 0;
    }

    void spill(int l) {
        px[l].zx = zx[l];
        px[l].zy = zy[l];
        px[l].i = i[l];
        px[l].m = m[l];
    }

    void load(int l) {
        const DeepPixel& p = px[l];
        zx[l] = p.zx;
        zy[l] = p.zy;
        dcx[l] = p.dcx;
        dcy[l] = p.dcy;
        tiny[l] = p.tiny_sq;
        i[l] = p.i;
        m[l] = p.m;
        end[l] = p.orbit->len - 1;
        zp[l] = p.orbit->z;
    }

    void give_all() {
        if (out_count > 0) stream->give(stream, out_tag, out_result, out_count);
        out_count = 0;
    }

    void finish(int l) {
        if (out_count == BUFFER) give_all();
        out_tag[out_count] = tag[l];
        out_result[out_count++] = deep_pixel_result(px[l], &counts);
    }

    // Gives lane l the next pixel of the stream, past the starts that finish
    // in the scalar scaled loop; an idle lane when the stream has none.
    void refill(int l) {
        for (;;) {
            if (in_at == in_count) {
                in_at = 0;
                in_count = stream->take(stream, in_x, in_y, in_tag, BUFFER);
            }
            if (in_count == 0) {
                busy[l] = false;
                zx[l] = zy[l] = dcx[l] = dcy[l] = tiny[l] = 0.0;
                i[l] = maxit;                   // never goes on
                m[l] = end[l] = 0;
                zp[l] = deep_view.view_orbit.z;
                return;
            }
            tag[l] = in_tag[in_at];
            deep_pixel_start(px[l], in_x[in_at], in_y[in_at]);
            in_at++;
            busy[l] = true;
            if (settle(l)) return;
        }
    }

    // Runs the scaled loop in scalar while the lane's pixel is scaled. True
    // when the lane holds a plain pixel again (loaded), false when it finished.
    bool settle(int l) {
        DeepPixel& p = px[l];
        while (p.k != 0) {
            if (deep_pixel_scaled_run(p)) {
                finish(l);
                return false;
            }
        }
        load(l);
        return true;
    }

    void run() {
        const vi maxit_v = vi{} + maxit, align = vi{} + BLA_ALIGN;
        const vd bailout = vd{} + BAILOUT_SQ;
        for (int l = 0; l < N; l++) refill(l);
        for (;;) {
            bool working = false;
            for (int l = 0; l < N; l++) working |= busy[l];
            if (!working) break;
            vd Zx, Zy;
            for (int l = 0; l < N; l++) {
                const DeepOrbitPoint& Z = zp[l][m[l]];
                Zx[l] = Z.x;
                Zy[l] = Z.y;
            }
            const vd wx = Zx + zx, wy = Zy + zy;
            const vd wn = wx * wx + wy * wy;
            vi act = (i < maxit_v) & (bailout > wn);
            if (any(~act)) {
                for (int l = 0; l < N; l++) {
                    if (act[l] || !busy[l]) continue;
                    spill(l);
                    px[l].wx = wx[l];
                    px[l].wy = wy[l];
                    finish(l);
                    refill(l);
                }
            }
            vd zn = zx * zx + zy * zy;
            vi reb = act & ((rebase ? vi(wn < zn) : vi{}) | vi(m == end));
            if (any(reb)) {
                for (int l = 0; l < N; l++) {
                    if (!reb[l]) continue;
                    // Z_0 of the orbit from 0 is 0: the full value becomes the difference.
                    zx[l] = wx[l];
                    zy[l] = wy[l];
                    zn[l] = wn[l];
                    m[l] = 0;
                    px[l].orbit = crit;
                    px[l].bla = crit_bla;
                    zp[l] = crit->z;
                    end[l] = crit->len - 1;
                    Zx[l] = Zy[l] = 0.0;
                }
            }
            const vi small = act & vi(zn < tiny);
            if (any(small)) {
                for (int l = 0; l < N; l++) {
                    if (!small[l]) continue;
                    spill(l);
                    deep_pixel_scale(px[l]);
                    if (px[l].k == 0) continue;
                    act[l] = 0;
                    if (!settle(l)) refill(l);
                }
            }
            const vi aligned = act & vi((m & align) == 0);
            if (any(aligned)) {
                for (int l = 0; l < N; l++) {
                    if (!aligned[l] || !px[l].bla) continue;
                    int level;
                    const DeepBlaStep* run = deep_bla_find(px[l].bla, m[l], maxit - i[l], zn[l], 1.0, &level);
                    if (!run) continue;
                    const double x = zx[l], y = zy[l], cx = dcx[l], cy = dcy[l];
                    zx[l] = (run->ax * x - run->ay * y) + (run->bx * cx - run->by * cy);
                    zy[l] = (run->ax * y + run->ay * x) + (run->bx * cy + run->by * cx);
                    m[l] += 1LL << level;
                    i[l] += 1LL << level;
                    px[l].skipped += 1ULL << level;
                    act[l] = 0;
                }
            }
            const vd tx = (Zx + Zx) + zx, ty = (Zy + Zy) + zy;   // 2 Z + z
            const vd nx = (zx * tx - zy * ty) + dcx;
            const vd ny = (zx * ty + zy * tx) + dcy;
            zx = act ? nx : zx;
            zy = act ? ny : zy;
            m -= act;   // act is -1 in the lanes that stepped
            i -= act;
        }
        give_all();
        deep_counts_add(counts);
    }
};

// The kernel itself: the scalar one when the view is not prepared.
template <int N>
void deep_lanes_kernel(FormulaStream* s) {
    if (!deep_view.ready) {
        deep_kernel(s);
        return;
    }
    DeepLanes<N> lanes;
    lanes.stream = s;
    lanes.maxit = deep_view.maxit;
    lanes.rebase = deep_view.rebase;
    lanes.crit = deep_view.crit;
    lanes.crit_bla = deep_table_of(deep_view.crit);
    lanes.run();
}

}   // namespace
