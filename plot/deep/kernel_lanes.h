// plot/deep/kernel_lanes.h: the deep kernel N pixels at a time, for the files
// that compile it for one instruction set each (kernel_avx2.cpp,
// kernel_avx512.cpp). The lanes do the iterations that are plain steps:
// those of pixels whose z lies beyond every run's radius (all of them without
// tables), with the scalar plain loop's checks, rebasing and step, its
// operations in its order, so every result is the scalar kernel's bit for
// bit. A lane whose pixel could take a run goes to the scalar plain loop
// until it could not again: looking runs up lane by lane costs as much as a
// scalar iteration (each lane reads its own table entries: gathers, or loads
// and shuffles), so vectors pay only on the steps. So do the rare things: a
// finished pixel and the next one's start, the end of an orbit, and a
// difference too small for plain doubles (the scaled loop runs in scalar).
// New pixels first go on in step with their neighbours (together.h),
// where runs are chosen once for a whole vector, for as long as they can.
#pragma once
#include <immintrin.h>

#include <cmath>
#include <cstddef>

#include "plot/deep/pixel.h"
#include "plot/deep/together.h"
#include "plot/kernel_batch.h"

// GCC 12's own AVX-512 shuffle intrinsics trip its uninitialized warnings
// wherever they are inlined.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wuninitialized"
#if !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

namespace {

#define DEEP_INLINE inline __attribute__((always_inline))

// G groups of N lanes: each group's iterations are a chain of their own,
// which the processor overlaps with the other groups'.
template <int N, int G>
struct DeepLanes {
    using vd = typename DeepVectors<N>::vd;
    using vi = typename DeepVectors<N>::vi;
    using Isa = DeepIsa<N>;
    static constexpr int BUFFER = 16;
    static constexpr int LANES = N * G;         // lane L is lane L % N of group L / N

    // The hot part of each lane's pixel; the rest, and all of it while
    // scalar code runs, in px. Z is the reference point at m, read an
    // iteration ahead. lim is the index at which the pixel reaches the limit
    // (i - m stays fixed, but by rebasing), stop the first index where the
    // scalar code must look at it (the limit or the orbit's end).
    struct Hot {
        vd zx, zy, dcx, dcy, tiny, Zx, Zy;
        vi m, lim, stop;
        vi orbit_at;                            // the address of the lane's orbit points
        vi on_crit;                             // -1: the lane's orbit is the one from 0
        vi tables;                              // -1: the lane's orbit has tables
        vi live;                                // -1: the lane holds a pixel
    };
    // What stays fixed through the loop.
    struct Fixed {
        vd bailout, reach, crit_x1, crit_y1;    // crit_*1: the orbit from 0's Z_1
        vi crit_at, crit_end, crit_has;
    };

    // The lanes an iteration leaves to the scalar code: what the scalar code
    // needs of them as they were at its start, with those that finished there
    // and their full values.
    struct Left {
        unsigned lanes, finished;
        vd       zx, zy, wx, wy;
        vi       m, lim, on_crit;
    };

    FormulaStream* stream;
    long long      maxit;
    bool           rebase;
    const DeepOrbit* crit;
    double         reach_sq;                    // no run holds a z beyond this
    DeepCounts     counts;
    Hot            v[G] = {};                   // the lane groups
    DeepPixel      px[LANES];
    int            tag[LANES];
    unsigned long long busy = 0;                // lanes holding a pixel
    unsigned long long parked = 0;              // of those, the ones the scalar code holds
    static constexpr long long SCALED_TURNS = 2;   // a scaled pixel's turns at a time (run_parked)
    double         in_x[BUFFER], in_y[BUFFER];
    int            in_tag[BUFFER], in_at = 0, in_count = 0;
    DeepPixel      ready[N];                    // started pixels, waiting for lanes
    int            ready_tag[N], ready_at = 0, ready_count = 0;
    Batch          done;                        // finished pixels wait here to be coloured, many at once
    // Turns left (iterations of the lanes, turns of the scalar loops) before
    // the stream's stop flag is read again; once seen set, the pixels held
    // are dropped.
    long long      until_look = KERNEL_STOP_CHECK;
    bool           stopped = false;

    explicit DeepLanes(FormulaStream* s) : stream(s), done(s) {}

    static DEEP_INLINE unsigned bits(vi mask) { return Isa::bits(mask); }
    static DEEP_INLINE vi pick(vi mask, vi a, vi b) { return mask ? a : b; }
    static DEEP_INLINE vd pick(vi mask, vd a, vd b) { return mask ? a : b; }

    void start() {
        const DeepView& view = deep_view;
        maxit = view.maxit;
        done.maxit = maxit;
        rebase = view.rebase;
        crit = view.crit;
        reach_sq = deep_runs_reach_sq();
    }

    // The lane's vectors from its pixel, at the start of an iteration with z
    // beyond every run (so whatever moved it last, its next move is a step,
    // as the lanes take it).
    void load(int L) {
        DeepPixel& p = px[L];
        p.stepped = true;
        Hot& h = v[L / N];
        const int l = L % N;
        h.zx[l] = p.zx;
        h.zy[l] = p.zy;
        h.dcx[l] = p.dcx;
        h.dcy[l] = p.dcy;
        h.tiny[l] = p.tiny_sq;
        h.Zx[l] = p.orbit->z[p.m].x;
        h.Zy[l] = p.orbit->z[p.m].y;
        h.m[l] = p.m;
        h.lim[l] = p.m + (maxit - p.i);
        const long long end = p.orbit->len - 1;
        h.stop[l] = end < h.lim[l] ? end : h.lim[l];
        h.orbit_at[l] = reinterpret_cast<long long>(p.orbit->z);
        h.on_crit[l] = p.orbit == crit ? -1 : 0;
        h.tables[l] = p.bla ? -1 : 0;
        h.live[l] = -1;
    }

    // The lane's pixel from its vectors as they were at the start of the
    // iteration (the lanes step before it is known which must not).
    void spill(int L, const Left& h) {
        DeepPixel& p = px[L];
        const int l = L % N;
        p.zx = h.zx[l];
        p.zy = h.zy[l];
        p.m = h.m[l];
        p.i = h.m[l] + (maxit - h.lim[l]);
        p.orbit = h.on_crit[l] ? crit : &deep_view.view_orbit;
        p.bla = deep_table_of(p.orbit);
    }

    // A finished pixel (tagged t) waits for its colour, as escape_result
    // gives it (the batch colours points bit for bit as that does).
    void finish(const DeepPixel& p, int t) {
        if (done.waiting == WAITING_MAX) hand_over(done);
        done.tag[done.waiting] = t;
        done.i[done.waiting] = p.i;
        done.zx[done.waiting] = p.wx;
        done.zy[done.waiting] = p.wy;
        done.waiting++;
        counts.performed += uint64_t(p.i) - p.skipped;
        counts.skipped += p.skipped;
    }

    // A lane without a pixel: it never needs the scalar code, and the
    // addresses it reads are valid.
    void idle(int L) {
        busy &= ~(1ULL << L);
        Hot& h = v[L / N];
        const int l = L % N;
        h.live[l] = 0;
        h.zx[l] = h.zy[l] = h.dcx[l] = h.dcy[l] = h.tiny[l] = h.Zx[l] = h.Zy[l] = 0.0;
        h.m[l] = h.on_crit[l] = h.tables[l] = h.stop[l] = 0;
        h.lim[l] = 1;
        h.orbit_at[l] = reinterpret_cast<long long>(deep_view.view_orbit.z);
    }

    // The next N pixels of the stream, started and taken on together as far
    // as they go together. Pixels that leave a group at once, at one place,
    // mostly go on together again: each round takes the pixels at the place
    // of the first one not yet left alone; a pixel is left alone once a group
    // has taken it nowhere, or finished it. False when the stream has none.
    bool start_together() {
        ready_at = ready_count = 0;
        while (ready_count < N) {
            if (in_at == in_count) {
                in_at = 0;
                in_count = stream->take(stream, in_x, in_y, in_tag, BUFFER);
                if (in_count == 0) break;
            }
            ready_tag[ready_count] = in_tag[in_at];
            deep_pixel_start(ready[ready_count], in_x[in_at], in_y[in_at]);
            in_at++;
            ready_count++;
        }
        if (ready_count == 0) return false;
        const int n = ready_count;
        unsigned alone = 0;
        while (!stop_seen() && !stopped) {
            int a = 0;
            while (a < n && ((alone >> a) & 1)) a++;
            if (a == n) break;
            DeepPixel* group[N];
            int k = 0;
            for (int b = a; b < n; b++)
                if (!((alone >> b) & 1) && deep_same_place(ready[b], ready[a])) group[k++] = &ready[b];
            if (k < 2) {
                alone |= 1u << a;
                continue;
            }
            const long long m = ready[a].m, i = ready[a].i;
            until_look -= deep_together<N>(group, k, until_look);
            for (int l = 0; l < k; l++)
                if (group[l]->done || (group[l]->m == m && group[l]->i == i)) alone |= 1u << (group[l] - ready);
        }
        return true;
    }

    // Puts the next pixel of the stream on lane L; false when it has none.
    // Pixels that finished in step with others need no lane.
    bool take(int L) {
        for (;;) {
            if (ready_at == ready_count && !start_together()) return false;
            if (!ready[ready_at].done) break;
            finish(ready[ready_at], ready_tag[ready_at]);
            ready_at++;
        }
        tag[L] = ready_tag[ready_at];
        px[L] = ready[ready_at];
        ready_at++;
        busy |= 1ULL << L;
        return true;
    }

    // Once the turns are used up, whether the stream's stop flag is set
    // (then stopped is too); the turns start again.
    bool stop_seen() {
        if (until_look > 0) return false;
        until_look = KERNEL_STOP_CHECK;
        stopped = stream->stop && stream->stop->load(std::memory_order_relaxed);
        return stopped;
    }

    // Lane L's pixel goes to the scalar code: its lane's vectors hold nothing
    // the iterations look at until the scalar code hands it back.
    void park(int L) {
        parked |= 1ULL << L;
        Hot& h = v[L / N];
        const int l = L % N;
        h.live[l] = 0;
        h.m[l] = h.stop[l] = h.on_crit[l] = h.tables[l] = 0;
        h.orbit_at[l] = reinterpret_cast<long long>(deep_view.view_orbit.z);
    }

    // The parked pixels in scalar, until each is back in the lanes (where
    // they can step it again) or its lane idle: a finished pixel's lane takes
    // the next pixel of the stream, parked too. A pixel in the scaled loop
    // (far below the doubles' range, which never comes back to the lanes
    // before it is plain again) takes turns with the other parked pixels, two
    // at a time, and the loops fetch what their next turn reads before they
    // pause: its runs jump hundreds of points at a time through an orbit and
    // tables of tens of megabytes, each turn waits for its own reads, and
    // those of the others arrive meanwhile (a fifth less time at 1e-300).
    // Plain pixels come back to the lanes within a few turns, for which
    // taking turns costs more than it saves. The turns count towards the
    // next look at the stop flag; once it is set, the parked pixels are
    // dropped.
    __attribute__((noinline)) void run_parked() {
        while (parked) {
            const bool alone = (parked & (parked - 1)) == 0;
            for (unsigned long long lanes = parked; lanes; lanes &= lanes - 1) {
                const int L = __builtin_ctzll(lanes);
                DeepPixel& p = px[L];
                long long give = until_look > 0 ? until_look : 1;
                if (!alone && p.k != 0 && SCALED_TURNS < give) give = SCALED_TURNS;
                p.budget = give;
                const int r = p.k != 0 ? (deep_pixel_scaled_run(p) ? DEEP_FINISHED : DEEP_PAUSED)
                                       : deep_pixel_plain_linear(p);
                until_look -= give - p.budget;
                if (r == DEEP_FINISHED) {
                    finish(px[L], tag[L]);
                    if (take(L)) continue;
                    parked &= ~(1ULL << L);
                    idle(L);
                } else if (r == DEEP_STEPPED) {
                    parked &= ~(1ULL << L);
                    load(L);
                }
            }
            if (stopped || stop_seen()) parked = 0;   // (starting pixels looks too)
        }
    }

    // Group g's lanes from where they were at the start of the iteration:
    // those that finished there (with full value w) to the colouring, their
    // lanes to the next pixel, parked; the others parked.
    __attribute__((noinline)) void leave_lanes(int g, const Left& left) {
        for (unsigned lanes = left.lanes; lanes; lanes &= lanes - 1) {
            const int l = __builtin_ctz(lanes), L = g * N + l;
            if ((left.finished >> l) & 1) {
                px[L].i = left.m[l] + (maxit - left.lim[l]);
                px[L].wx = left.wx[l];
                px[L].wy = left.wy[l];
                finish(px[L], tag[L]);
                if (!take(L)) {
                    idle(L);
                    continue;
                }
            } else {
                spill(L, left);
            }
            park(L);
        }
    }

    // The next reference points of group h's lanes, read before anything is
    // known of this iteration (a lane that rebases takes Z_1 of the orbit
    // from 0 instead).
    static DEEP_INLINE void next_points(const Hot& h, vd& nZx, vd& nZy) {
        alignas(64) long long at[N];
        const vi next = pick(vi(h.m < h.stop), h.m + 1, h.stop);   // never past the end
        *reinterpret_cast<vi*>(at) = h.orbit_at + (next << 4);
        Isa::pairs(at, nZx, nZy);
    }

    // The lanes the scalar code takes: those that finished, reached the
    // orbit's end, could take a run, or hold a difference too small.
    // (Finishing at the limit is reaching stop, which is never past it.)
    static DEEP_INLINE vi others(const Hot& h, const Fixed& k, vd wn, vd zn) {
        return h.live & (vi(h.m >= h.stop) | ~vi(k.bailout > wn) | (h.tables & vi(zn <= k.reach)) |
                         vi(zn < h.tiny));
    }

    // What the scalar code needs of the lanes other leaves to it.
    DEEP_INLINE void leave(const Hot& h, const Fixed& k, vi other, vd wx, vd wy, vd wn, Left& left) const {
        const vi finished = h.live & (vi(h.m >= h.lim) | ~vi(k.bailout > wn));
        left = Left{bits(other), bits(finished), h.zx, h.zy, wx, wy, h.m, h.lim, h.on_crit};
    }

    // Four lanes of a group rarely hold a lane that rebases, and an
    // iteration where none does takes a shorter path, which writes only what
    // every step changes; of eight lanes, one rebases too often for that
    // branch to be guessed right, and their masks make the picks cheap, so
    // they all take one path.
    static constexpr bool REBASE_APART = N == 4;

    // One iteration of a group: the checks, rebasing and the step. Returns
    // true when some lanes are left to the scalar code (in left).
    DEEP_INLINE bool iterate(Hot& h, const Fixed& k, Left& left) const {
        vd nZx, nZy;
        next_points(h, nZx, nZy);
        const vd wx = h.Zx + h.zx, wy = h.Zy + h.zy;
        const vd wn = wx * wx + wy * wy;
        const vd zn = h.zx * h.zx + h.zy * h.zy;
        const vi other = others(h, k, wn, zn);
        const vi moved = deep_rebases(rebase ? h.live & ~other : vi{}, wn, zn, vi{});   // (ends: the scalar code's)
        if (REBASE_APART ? __builtin_expect(bits(moved) != 0, 0) : rebase)
            return step_rebasing(h, k, left, nZx, nZy, wx, wy, wn, other, moved);
        vd nx, ny;
        deep_step(h.Zx, h.Zy, h.zx, h.zy, h.dcx, h.dcy, nx, ny);
        const bool some = bits(other) != 0;
        if (some) leave(h, k, other, wx, wy, wn, left);
        // Every lane steps (the scalar code takes the others from where they
        // were), so no lane's index waits for its tests.
        h.zx = nx;
        h.zy = ny;
        h.Zx = nZx;
        h.Zy = nZy;
        h.m = h.m - h.live;                     // live is -1 in the lanes holding a pixel
        return some;
    }

    // The rest of iterate where lanes may rebase (moved): z = w against the
    // orbit from 0, whose Z_0 is 0, then the step from there; those that
    // then could take a run or are too small, the scalar code rebases.
    DEEP_INLINE bool step_rebasing(Hot& h, const Fixed& k, Left& left, vd nZx, vd nZy, vd wx, vd wy, vd wn,
                                   vi other, vi moved) const {
        other |= moved & ((k.crit_has & vi(wn <= k.reach)) | vi(wn < h.tiny));
        moved &= ~other;
        vd nx, ny;
        deep_step(h.Zx, h.Zy, h.zx, h.zy, h.dcx, h.dcy, nx, ny);
        vd rx, ry;
        deep_step(0.0, 0.0, wx, wy, h.dcx, h.dcy, rx, ry);   // from 0, whose Z_0 is 0
        const bool some = bits(other) != 0;
        if (some) leave(h, k, other, wx, wy, wn, left);
        h.zx = pick(moved, rx, nx);
        h.zy = pick(moved, ry, ny);
        h.Zx = pick(moved, k.crit_x1, nZx);
        h.Zy = pick(moved, k.crit_y1, nZy);
        h.lim = pick(moved, h.lim - h.m, h.lim);
        h.stop = pick(moved, pick(vi(k.crit_end < h.lim), k.crit_end, h.lim), h.stop);
        h.m = pick(moved, vi{}, h.m) - h.live;
        h.orbit_at = pick(moved, k.crit_at, h.orbit_at);
        h.on_crit |= moved;
        h.tables = pick(moved, k.crit_has, h.tables);
        return some;
    }

    void run() {
        Fixed k;
        k.bailout = vd{} + BAILOUT_SQ;
        k.reach = vd{} + reach_sq;
        // Where rebasing takes a lane: index 0 of the orbit from 0, and then
        // its Z_1, as the step from there reads it.
        const DeepOn c = deep_on(crit);
        k.crit_x1 = vd{} + c.Z[1].x;
        k.crit_y1 = vd{} + c.Z[1].y;
        k.crit_at = vi{} + reinterpret_cast<long long>(c.Z);
        k.crit_end = vi{} + c.end;
        k.crit_has = vi{} + (c.bla ? -1LL : 0LL);
        for (int L = 0; L < LANES; L++) {
            if (take(L)) park(L);
            else idle(L);
        }
        run_parked();
        // The groups iterate on copies of v that can stay in registers; the
        // lane-by-lane code (leaving, parking, loading) works on v itself.
        Hot h[G];
        for (int g = 0; g < G; g++) h[g] = v[g];
        while (busy && !stopped) {
            --until_look;
            if (stop_seen()) break;
            Left left[G];
            unsigned leaving = 0;
#pragma GCC unroll 4
            for (int g = 0; g < G; g++)
                if (iterate(h[g], k, left[g])) leaving |= 1u << g;
            if (leaving) {
                for (int g = 0; g < G; g++) v[g] = h[g];
                for (int g = 0; g < G; g++)
                    if ((leaving >> g) & 1) leave_lanes(g, left[g]);
                if (parked) run_parked();
                for (int g = 0; g < G; g++) h[g] = v[g];
            }
        }
        hand_over(done);
        deep_counts_add(counts);
    }
};

#undef DEEP_INLINE

}   // namespace

namespace {

// The kernel itself: the scalar one when the view is not prepared.
template <int N>
void deep_lanes_kernel(FormulaStream* s) {
    if (!deep_view.ready) {
        deep_kernel(s);
        return;
    }
    DeepLanes<N, 2> lanes(s);
    lanes.start();
    lanes.run();
}

}   // namespace

#pragma GCC diagnostic pop
