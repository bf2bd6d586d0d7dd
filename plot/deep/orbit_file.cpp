// plot/deep/orbit_file.cpp: a reference orbit as bytes and back, so that the
// tiles of one picture can share the orbit one process computed: its points,
// its extended points, its MPFR numbers (which let it be continued) and the
// state of its tracking, and its period where it is a nucleus's, each
// exactly, with a checksum over all of them.
#include <mpfr.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plot/deep/deep.h"

// "VRORBIT" and the layout's version.
static const uint8_t MAGIC[8] = {'V', 'R', 'O', 'R', 'B', 'I', 'T', '2'};
static const mpfr_prec_t PREC_MAX_STORED = mpfr_prec_t(1) << 30;
static const uint32_t NUMBER_TEXT_MAX = 1u << 29;   // hex digits of a number at the largest precision, and more

static uint64_t fnv1a(const uint8_t* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ p[i]) * 1099511628211ull;
    return h;
}

static void put_u64(std::vector<uint8_t>* out, uint64_t v) {
    for (int i = 0; i < 8; i++) out->push_back(uint8_t(v >> (8 * i)));
}
static void put_f64(std::vector<uint8_t>* out, double d) {
    uint64_t v;
    std::memcpy(&v, &d, sizeof v);
    put_u64(out, v);
}

// A number as its exact hexadecimal text ("%Ra"), after its length.
static void put_number(std::vector<uint8_t>* out, mpfr_srcptr x) {
    char* text = nullptr;
    const int n = mpfr_asprintf(&text, "%Ra", x);
    put_u64(out, uint64_t(n < 0 ? 0 : n));
    if (n > 0) out->insert(out->end(), text, text + n);
    mpfr_free_str(text);
}

void deep_orbit_encode(const DeepOrbit* o, std::vector<uint8_t>* out) {
    out->assign(MAGIC, MAGIC + 8);
    put_u64(out, uint64_t(o->len));
    put_u64(out, uint64_t(o->tiny_len));
    put_u64(out, uint64_t(o->prec));
    put_u64(out, uint64_t(o->escaped) | uint64_t(o->tracking) << 1 | uint64_t(o->gap_adds_pixel) << 2);
    put_f64(out, o->log2_pixel);
    put_f64(out, o->log2_gap);
    put_u64(out, uint64_t(o->prec_needed));
    put_u64(out, uint64_t(o->prec_held));
    put_u64(out, uint64_t(o->period));
    for (mpfr_srcptr v : {o->x0, o->y0, o->cx, o->cy, o->x, o->y}) put_number(out, v);
    for (long long m = 0; m < o->len; m++) {
        put_f64(out, o->z[m].x);
        put_f64(out, o->z[m].y);
    }
    for (long long k = 0; k < o->tiny_len; k++) {
        put_u64(out, uint64_t(o->tiny[k].m));
        put_f64(out, o->tiny[k].x);
        put_f64(out, o->tiny[k].y);
        put_u64(out, uint64_t(o->tiny[k].e));
    }
    put_u64(out, fnv1a(out->data(), out->size()));
}

// Reads what encode wrote, each field checked before use.
struct Reader {
    const uint8_t* p;
    size_t         left;
    bool           ok = true;
    uint64_t u64() {
        if (left < 8) return ok = false, 0;
        uint64_t v = 0;
        for (int i = 0; i < 8; i++) v |= uint64_t(p[i]) << (8 * i);
        p += 8;
        left -= 8;
        return v;
    }
    double f64() {
        const uint64_t v = u64();
        double d;
        std::memcpy(&d, &v, sizeof d);
        return d;
    }
};

static bool refuse(char* reason, size_t size, const char* what) {
    if (reason && size) std::snprintf(reason, size, "%s", what);
    return false;
}

static bool get_number(Reader* r, mpfr_ptr x) {
    const uint64_t n = r->u64();
    if (!r->ok || n == 0 || n > NUMBER_TEXT_MAX || n > r->left) return r->ok = false;
    char* text = static_cast<char*>(std::malloc(size_t(n) + 1));
    if (!text) return r->ok = false;
    std::memcpy(text, r->p, size_t(n));
    text[n] = '\0';
    r->p += n;
    r->left -= size_t(n);
    char* end = nullptr;
    // Exact: a hexadecimal number of no more digits than the precision holds.
    const int inexact = mpfr_strtofr(x, text, &end, 16, MPFR_RNDN);
    const bool ok = end == text + n && inexact == 0 && mpfr_number_p(x);
    std::free(text);
    return r->ok = ok;
}

bool deep_orbit_decode(DeepOrbit* o, const uint8_t* bytes, size_t size, char* reason, size_t reason_size) {
    deep_orbit_free(o);
    if (size < 8 + 8 || std::memcmp(bytes, MAGIC, 8) != 0) return refuse(reason, reason_size, "not an orbit file");
    uint64_t sum = 0;
    for (int i = 0; i < 8; i++) sum |= uint64_t(bytes[size - 8 + size_t(i)]) << (8 * i);
    if (sum != fnv1a(bytes, size - 8)) return refuse(reason, reason_size, "damaged orbit file (checksum)");

    Reader r{bytes + 8, size - 16};
    const uint64_t len = r.u64(), tiny_len = r.u64(), prec = r.u64(), flags = r.u64();
    const double log2_pixel = r.f64(), log2_gap = r.f64();
    const uint64_t prec_needed = r.u64(), prec_held = r.u64(), period = r.u64();
    // A periodic orbit never escapes and holds at most its period and one.
    const bool period_ok = period == 0 || (period < uint64_t(DEEP_ORBIT_CAP) && len <= period + 1 && !(flags & 1));
    if (!r.ok || len < 1 || len > uint64_t(DEEP_ORBIT_CAP) || tiny_len > len || prec < MPFR_PREC_MIN || !period_ok ||
        prec > uint64_t(PREC_MAX_STORED) || flags > 7 || prec_needed > uint64_t(PREC_MAX_STORED) ||
        prec_held > uint64_t(PREC_MAX_STORED) || std::isnan(log2_pixel) || std::isnan(log2_gap))
        return refuse(reason, reason_size, "bad orbit header");
    // Check every size against what is left before allocating for it.
    o->prec = mpfr_prec_t(prec);
    mpfr_inits2(o->prec, o->x0, o->y0, o->cx, o->cy, o->x, o->y, o->xx, o->yy, o->xy, (mpfr_ptr)nullptr);
    o->live = true;
    for (mpfr_ptr v : {o->x0, o->y0, o->cx, o->cy, o->x, o->y})
        if (!get_number(&r, v)) {
            deep_orbit_free(o);
            return refuse(reason, reason_size, "bad number in orbit file");
        }
    if (r.left != len * 16 + tiny_len * 32) {
        deep_orbit_free(o);
        return refuse(reason, reason_size, "orbit file of the wrong length");
    }
    o->z = static_cast<DeepOrbitPoint*>(std::malloc(size_t(len) * sizeof(DeepOrbitPoint)));
    o->tiny = tiny_len ? static_cast<DeepOrbitTiny*>(std::malloc(size_t(tiny_len) * sizeof(DeepOrbitTiny))) : nullptr;
    if (!o->z || (tiny_len && !o->tiny)) {
        deep_orbit_free(o);
        return refuse(reason, reason_size, "no memory for the orbit");
    }
    o->room = o->len = (long long)len;
    o->tiny_room = o->tiny_len = (long long)tiny_len;
    bool ok = true;
    for (long long m = 0; m < o->len; m++) {
        o->z[m].x = r.f64();
        o->z[m].y = r.f64();
        ok = ok && std::isfinite(o->z[m].x) && std::isfinite(o->z[m].y);
    }
    // Back at 0 after its period: exactly 0.
    if (period && len == period + 1) ok = ok && o->z[period].x == 0.0 && o->z[period].y == 0.0;
    for (long long k = 0; k < o->tiny_len; k++) {
        DeepOrbitTiny& t = o->tiny[k];
        t.m = (long long)r.u64();
        t.x = r.f64();
        t.y = r.f64();
        t.e = (long long)r.u64();
        ok = ok && t.m >= 0 && t.m < o->len && (k == 0 || t.m > o->tiny[k - 1].m) && std::isfinite(t.x) &&
             std::isfinite(t.y);
    }
    if (!ok || !r.ok) {
        deep_orbit_free(o);
        return refuse(reason, reason_size, "bad point in orbit file");
    }
    o->escaped = flags & 1;
    o->tracking = flags & 2;
    o->gap_adds_pixel = flags & 4;
    o->log2_pixel = log2_pixel;
    o->log2_gap = log2_gap;
    o->prec_needed = mpfr_prec_t(prec_needed);
    o->prec_held = mpfr_prec_t(prec_held);
    o->period = (long long)period;
    return true;
}
