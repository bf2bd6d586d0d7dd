// plot/deep/direct.cpp: direct iteration in MPFR, every pixel at its own point
// with neither perturbation nor approximation: what the deep plot is checked
// against by the tests and the deep benchmark.
#include <atomic>
#include <thread>
#include <vector>

#include "plot/deep/deep.h"
#include "plot/plot_internal.h"

namespace {

// The view's numbers, read once at the iteration's precision.
struct Place {
    mpfr_t cx, cy, sx, sy, size;                // size: one pixel
    bool   julia;
    long long maxit;
};

// Rounds each decimal once to prec bits, so that the pixels share the same centre and seed. The
// width over w is one pixel's side, used for both axes. Pair each call with place_clear, which
// frees the numbers.
void place_init(Place* p, const DeepPlace& d, int w, mpfr_prec_t prec) {
    mpfr_inits2(prec, p->cx, p->cy, p->sx, p->sy, p->size, (mpfr_ptr)nullptr);
    mpfr_set_str(p->cx, d.centre_x, 10, MPFR_RNDN);
    mpfr_set_str(p->cy, d.centre_y, 10, MPFR_RNDN);
    mpfr_set_str(p->sx, d.seed_x, 10, MPFR_RNDN);
    mpfr_set_str(p->sy, d.seed_y, 10, MPFR_RNDN);
    mpfr_set_str(p->size, d.width, 10, MPFR_RNDN);
    mpfr_div_ui(p->size, p->size, unsigned(w), MPFR_RNDN);
    p->julia = d.julia;
    p->maxit = d.maxit;
}

void place_clear(Place* p) { mpfr_clears(p->cx, p->cy, p->sx, p->sy, p->size, (mpfr_ptr)nullptr); }

// The pixel at (ox, oy) pixels from the centre.
int direct_point(const Place& p, double ox, double oy) {
    const mpfr_prec_t prec = mpfr_get_prec(p.cx);
    mpfr_t x, y, kx, ky;
    mpfr_inits2(prec, x, y, kx, ky, (mpfr_ptr)nullptr);
    // px and py name the pair that varies by pixel: the start z for Julia, the constant k for
    // Mandelbrot. The seed fills the other pair below.
    mpfr_ptr px = p.julia ? x : kx, py = p.julia ? y : ky;
    mpfr_mul_d(px, p.size, ox, MPFR_RNDN);
    mpfr_add(px, px, p.cx, MPFR_RNDN);
    mpfr_mul_d(py, p.size, oy, MPFR_RNDN);
    mpfr_add(py, py, p.cy, MPFR_RNDN);
    mpfr_set(p.julia ? kx : x, p.sx, MPFR_RNDN);
    mpfr_set(p.julia ? ky : y, p.sy, MPFR_RNDN);
    const int result = deep_direct_orbit(x, y, kx, ky, p.maxit);
    mpfr_clears(x, y, kx, ky, (mpfr_ptr)nullptr);
    return result;
}

}   // namespace

mpfr_prec_t deep_direct_precision(const DeepPlace& d, int w, mpfr_prec_t extra) {
    mpfr_t width;
    mpfr_init2(width, 64);
    mpfr_set_str(width, d.width, 10, MPFR_RNDN);
    // Kept as mantissa and exponent, as a width such as 1e-1000 would become 0 in a double.
    const DeepReal whole = deep_real_from_mpfr(width);
    mpfr_clear(width);
    // Only the mantissa is divided, then the exponents add up. Width 4 is 0.5 * 2^3; over w = 1024
    // the mantissa gives 0.5 * 2^-10, and adding 3 gives 0.5 * 2^-7 = 1/256.
    DeepReal pixel = deep_real_from_double(whole.m / w);
    pixel.e += whole.e;
    return deep_precision(pixel) + extra;
}

int deep_direct_orbit(mpfr_ptr x, mpfr_ptr y, mpfr_srcptr kx, mpfr_srcptr ky, long long maxit) {
    mpfr_t xx, yy, t;
    mpfr_inits2(mpfr_get_prec(x), xx, yy, t, (mpfr_ptr)nullptr);
    long long i = 0;
    for (; i < maxit; i++) {
        mpfr_sqr(xx, x, MPFR_RNDN);
        mpfr_sqr(yy, y, MPFR_RNDN);
        mpfr_add(t, xx, yy, MPFR_RNDN);
        // Tested before the step, so i counts the steps taken: a start with |z|^2 >= 256 leaves
        // with i = 0. After maxit steps the last value is not tested here.
        if (mpfr_cmp_ui(t, 256) >= 0) break;
        // x y must be taken before y is overwritten; the new x then needs only the saved squares.
        mpfr_mul(t, x, y, MPFR_RNDN);
        mpfr_mul_2ui(t, t, 1, MPFR_RNDN);
        mpfr_add(y, t, ky, MPFR_RNDN);
        mpfr_sub(x, xx, yy, MPFR_RNDN);
        mpfr_add(x, x, kx, MPFR_RNDN);
    }
    mpfr_clears(xx, yy, t, (mpfr_ptr)nullptr);
    return escape_result(i, mpfr_get_d(x, MPFR_RNDN), mpfr_get_d(y, MPFR_RNDN), maxit);
}

int deep_direct_pixel(const DeepPlace& d, int w, double ox, double oy, mpfr_prec_t prec) {
    Place p;
    place_init(&p, d, w, prec);
    const int result = direct_point(p, ox, oy);
    place_clear(&p);
    return result;
}

void deep_direct_picture(const DeepPlace& d, int w, int h, mpfr_prec_t prec, int* out, int threads) {
    Place p;
    place_init(&p, d, w, prec);
    if (threads < 1) threads = int(std::thread::hardware_concurrency());
    // hardware_concurrency may return 0 when the count is unknown.
    if (threads < 1) threads = 1;
    std::atomic<long long> next{0};
    const long long count = (long long)w * h;
    auto work = [&] {
        // Each k goes to one thread, so no two write the same entry of out, and p is only read.
        // Relaxed order is enough, as the joins make the results visible to the caller. With w = h
        // = 4, k = 6 is column 2, row 1: offset (0, -1).
        for (long long k; (k = next.fetch_add(1, std::memory_order_relaxed)) < count;)
            out[k] = direct_point(p, double(k % w - w / 2), double(k / w - h / 2));
    };
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too.
    for (int t = 1; t < threads; t++) pool.emplace_back(work);
    work();
    for (std::thread& t : pool) t.join();
    place_clear(&p);
}
