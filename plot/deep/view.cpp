// plot/deep/view.cpp: the deep view record: location, precision, preparing the
// reference orbits, the iteration totals and the stream kernel.
#include <atomic>
#include <cmath>
#include <cstdlib>

#include "plot/deep/deep.h"
#include "plot/deep/pixel.h"
#include "util/util.h"

DeepView deep_view;

static struct {
    std::atomic<uint64_t> performed{0}, skipped{0};
} deep_totals;

static void free_given() {
    DeepView& v = deep_view;
    if (v.given) mpfr_clears(v.start_x, v.start_y, v.c_x, v.c_y, (mpfr_ptr)nullptr);
    for (char*& t : v.typed) {
        std::free(t);
        t = nullptr;
    }
    v.given = false;
}

// The location's numbers read again from their decimals where they hold
// fewer than prec bits.
static void refine_given(mpfr_prec_t prec) {
    DeepView& v = deep_view;
    mpfr_ptr given[4] = {v.start_x, v.start_y, v.c_x, v.c_y};
    for (int k = 0; k < 4; k++) {
        if (!v.typed[k] || mpfr_get_prec(given[k]) >= prec) continue;
        mpfr_set_prec(given[k], prec);
        mpfr_strtofr(given[k], v.typed[k], nullptr, 0, MPFR_RNDN);
    }
}

void deep_reset() {
    deep_nucleus_reset();
    deep_bla_free();
    deep_orbit_free(&deep_view.view_orbit);
    deep_orbit_free(&deep_view.crit_orbit);
    free_given();
    deep_view = DeepView{};
    deep_counts_take();
}

mpfr_prec_t deep_precision(DeepReal pixel) {
    long long below = pixel.m == 0.0 ? 0 : -pixel.e;
    if (below < 53) below = 53;
    return mpfr_prec_t(below + 64);
}

// A copy of x at its own precision.
static void keep(mpfr_ptr to, mpfr_srcptr x) {
    mpfr_init2(to, mpfr_get_prec(x));
    mpfr_set(to, x, MPFR_RNDN);
}

// Entries an orbit needs: Z_0 .. Z_maxit, as far as the cap allows; at least
// two, so that a pixel rebased to Z_0 can always take a step.
static long long orbit_want() {
    long long want = deep_view.maxit + 1;
    if (want > deep_view.orbit_cap) want = deep_view.orbit_cap;
    return want < 2 ? 2 : want;
}

// The view's orbit for the location given, at prec bits at least: kept
// when it serves, else started again; at the nucleus the search found for
// the view, if any, else at the view's start and constant (a nucleus's orbit
// is kept until the search for the view has run). It follows the
// gap between pixels for the pixel size.
static void view_orbit_at(mpfr_prec_t prec) {
    DeepView& v = deep_view;
    DeepOrbit* o = &v.view_orbit;
    refine_given(prec);
    if (const DeepMinibrot* n = deep_nucleus_serving(orbit_want())) {
        // The view starts from 0: start_x and start_y are 0.
        if (o->period != n->period || !deep_orbit_matches(o, v.start_x, v.start_y, n->nucleus_x, n->nucleus_y, prec)) {
            deep_orbit_start(o, v.start_x, v.start_y, n->nucleus_x, n->nucleus_y, prec);
            o->period = n->period;
        }
    } else if (o->period != 0 ? !deep_nucleus_pending(orbit_want())
                              : !deep_orbit_matches(o, v.start_x, v.start_y, v.c_x, v.c_y, prec)) {
        // A nucleus's orbit (one read back from a file) waits for the search
        // still to come, which may find that nucleus again.
        deep_orbit_start(o, v.start_x, v.start_y, v.c_x, v.c_y, prec);
    }
    v.prec = o->prec;
    deep_nucleus_offset(o, &v.centre_dx, &v.centre_dy);
    const double log2_pixel = std::log2(std::fabs(v.pixel.m)) + double(v.pixel.e);
    if (o->log2_pixel != log2_pixel || o->gap_adds_pixel != !v.julia || o->len == 1)
        deep_orbit_track(o, v.pixel, !v.julia);
}

// Rebasing needs an orbit from 0, at no fewer bits than the view's. When the
// view's own orbit starts there, it is that orbit.
static void crit_orbit_at() {
    DeepView& v = deep_view;
    if (mpfr_zero_p(v.start_x) && mpfr_zero_p(v.start_y)) {
        deep_orbit_free(&v.crit_orbit);
        v.crit = &v.view_orbit;
        return;
    }
    mpfr_t zero;
    mpfr_init2(zero, 2);
    mpfr_set_zero(zero, 1);
    if (!deep_orbit_matches(&v.crit_orbit, zero, zero, v.c_x, v.c_y, v.prec))
        deep_orbit_start(&v.crit_orbit, zero, zero, v.c_x, v.c_y, v.prec);
    mpfr_clear(zero);
    v.crit = &v.crit_orbit;
}

void deep_view_set(bool julia, mpfr_srcptr centre_x, mpfr_srcptr centre_y, mpfr_srcptr seed_x,
                   mpfr_srcptr seed_y, mpfr_srcptr width, int screen_w, int screen_h, long long maxit,
                   const char* const* typed) {
    DeepView& v = deep_view;
    v.julia = julia;
    v.maxit = maxit;
    v.screen_w = screen_w;
    v.screen_h = screen_h;
    DeepReal w = deep_real_from_mpfr(width);
    v.pixel = deep_real_from_double(w.m / screen_w);
    v.pixel.e += w.e;
    free_given();
    keep(v.start_x, julia ? centre_x : seed_x);
    keep(v.start_y, julia ? centre_y : seed_y);
    keep(v.c_x, julia ? seed_x : centre_x);
    keep(v.c_y, julia ? seed_y : centre_y);
    // typed[] is the centre's x, y, then the seed's.
    const int from[4] = {julia ? 0 : 2, julia ? 1 : 3, julia ? 2 : 0, julia ? 3 : 1};
    for (int k = 0; k < 4; k++)
        if (typed && typed[from[k]]) text_dup_into(&v.typed[k], typed[from[k]]);
    v.given = true;
    view_orbit_at(deep_precision(v.pixel));
    crit_orbit_at();
    v.ready = false;
    v.bla_ready = false;
}

// An orbit a few bits short of what it needs still resolves the pixels (the
// need keeps 64 bits in hand); one further short starts again, with room.
const mpfr_prec_t PREC_SLACK = 16, PREC_ROOM = 32;

bool deep_view_prepare_own(DeepPollFn poll) {
    DeepView& v = deep_view;
    v.bla_ready = false;   // the tables must follow the orbits
    // Once for the view: a nucleus to take the reference at, and then the
    // orbit there (started at the pixel size's bits, as a fresh view's).
    if (!deep_nucleus_search(poll, orbit_want())) return false;
    view_orbit_at(deep_precision(v.pixel));
    for (;;) {
        if (!deep_orbit_extend(&v.view_orbit, orbit_want(), poll)) return false;
        const mpfr_prec_t needed = v.view_orbit.prec_needed;
        if (needed <= v.view_orbit.prec + PREC_SLACK) return true;
        view_orbit_at(needed + PREC_ROOM);
    }
}

bool deep_view_prepare_crit(DeepPollFn poll) {
    DeepView& v = deep_view;
    return v.crit != &v.crit_orbit || deep_orbit_extend(&v.crit_orbit, orbit_want(), poll);
}

bool deep_view_prepare(DeepPollFn poll) {
    DeepView& v = deep_view;
    if (!deep_view_prepare_own(poll)) return false;
    crit_orbit_at();   // at the view's bits, which may have grown
    if (!deep_view_prepare_crit(poll)) return false;
    // An orbit that ran out of memory before its second entry cannot serve.
    v.ready = v.view_orbit.len >= 1 && v.crit && v.crit->len >= 2;
    return true;
}

// ---- The stream kernel and the totals ---------------------------------------------

// Looks at the stop flag every KERNEL_STOP_CHECK turns of the pixels' loops,
// counted across pixels, and once it is set drops the pixel it holds.
void deep_kernel(FormulaStream* s) {
    const int max = 16;
    double xs[max], ys[max];
    int tags[max], results[max];
    float smooth[max];
    DeepCounts counts;
    long long until_look = KERNEL_STOP_CHECK;
    for (int n; (n = s->take(s, xs, ys, tags, max)) > 0;) {
        int k = 0;
        for (; k < n; k++) {
            smooth[k] = deep_point_stoppable(xs[k], ys[k], &counts, s->stop, &until_look);
            results[k] = cell_of_count(smooth[k]);
            if (results[k] == CODE_UNVISITED) break;
        }
        s->give(s, tags, results, smooth, k);
        if (k < n) break;   // stopped
    }
    deep_counts_add(counts);
}

void deep_counts_add(const DeepCounts& c) {
    deep_totals.performed.fetch_add(c.performed, std::memory_order_relaxed);
    deep_totals.skipped.fetch_add(c.skipped, std::memory_order_relaxed);
}

void deep_kernel_avx2(FormulaStream* s);
void deep_kernel_avx512(FormulaStream* s);

FormulaKernelFn deep_kernel_pick(KernelWidth widest) {
#if defined(__x86_64__)
    if (widest >= KERNELS_AVX512 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
        __builtin_cpu_supports("avx512vl"))
        return deep_kernel_avx512;
    if (widest >= KERNELS_AVX2 && __builtin_cpu_supports("avx2")) return deep_kernel_avx2;
#endif
    return deep_kernel;
}

DeepCounts deep_counts_take() {
    DeepCounts c;
    c.performed = deep_totals.performed.exchange(0, std::memory_order_relaxed);
    c.skipped = deep_totals.skipped.exchange(0, std::memory_order_relaxed);
    return c;
}
