// plot/place.cpp: places as the renderer's options: reading them, one option
// at a time or a whole text, writing the view as one, and taking the view there.
#include "plot/place.h"

#include <mpfr.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "util/util.h"

// ---- Reading -------------------------------------------------------------------------

// A number in any precision: decimal, with an exponent if need be, or
// hexadecimal (0x...p...), as strtod reads them, no larger than a double can
// hold (a width may be as small as it likes). Its value is not kept here.
static bool is_real(const char* s, bool positive = false, bool* too_small = nullptr) {
    if (!*s) return false;
    mpfr_t v;
    mpfr_init2(v, 64);
    char* end = nullptr;
    mpfr_clear_underflow();
    mpfr_strtofr(v, s, &end, 0, MPFR_RNDN);
    const bool ok = end != s && *end == '\0' && mpfr_number_p(v) && std::isfinite(mpfr_get_d(v, MPFR_RNDN)) &&
                    (!positive || mpfr_sgn(v) > 0);
    // A positive number too small for MPFR's exponent range reads as 0.
    if (too_small) *too_small = end != s && *end == '\0' && mpfr_zero_p(v) && mpfr_underflow_p() && s[0] != '-';
    mpfr_clear(v);
    return ok;
}

static bool parse_int(const char* s, long lo, long hi, int* out) {
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    const long v = std::strtol(s, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// A finite double, the whole text.
static bool parse_double(const char* s, double* out) {
    if (!*s) return false;
    char* end = nullptr;
    errno = 0;
    const double v = std::strtod(s, &end);
    if (*end != '\0' || errno == ERANGE || !std::isfinite(v)) return false;
    *out = v;
    return true;
}

// "X,Y" (or "WxH" with sep 'x') into two parts; false unless exactly one separator.
static bool split_pair(const char* s, char sep, std::string* a, std::string* b) {
    const char* at = std::strchr(s, sep);
    if (!at || std::strchr(at + 1, sep)) return false;
    *a = std::string(s, at);
    *b = std::string(at + 1);
    return true;
}

static bool parse_point(const char* value, std::string* x, std::string* y) {
    std::string a, b;
    if (!split_pair(value, ',', &a, &b) || !is_real(a.c_str()) || !is_real(b.c_str())) return false;
    *x = a;
    *y = b;
    return true;
}

static const char* const PLACE_OPTIONS[] = {"--centre", "--width",   "--maxit", "--formula", "--seed",  "--julia",
                                            "--size",   "--palette", "--scale", "--density", "--offset", "--spread"};

bool place_option_known(const char* name) {
    for (const char* o : PLACE_OPTIONS)
        if (std::strcmp(o, name) == 0) return true;
    return false;
}

PlaceRead place_option(Place* p, const char* name, const char* value, std::string* why) {
    auto bad = [&](const std::string& text) {
        *why = text;
        return PLACE_BAD;
    };
    const std::string n = name;
    if (n == "--centre") {
        if (!parse_point(value, &p->centre_x, &p->centre_y)) return bad("expected two finite numbers X,Y");
    } else if (n == "--width") {
        bool too_small = false;
        if (!is_real(value, true, &too_small))
            return bad(too_small ? std::string("below the smallest width, ") + LOCATION_WIDTH_MIN
                                 : "expected a finite number above 0");
        p->width = value;
    } else if (n == "--maxit") {
        if (!parse_int(value, 1, 2147483647L, &p->maxit)) return bad("expected a whole number 1..2147483647");
    } else if (n == "--formula") {
        if (std::strcmp(value, "mandelbrot") == 0) p->julia = false;
        else if (std::strcmp(value, "julia") == 0) p->julia = true;
        else return bad("expected mandelbrot or julia");
    } else if (n == "--seed" || n == "--julia") {
        if (!parse_point(value, &p->seed_x, &p->seed_y)) return bad("expected two finite numbers X,Y");
        if (n == "--julia") p->julia = true;
    } else if (n == "--size") {
        std::string a, b;
        int w = 0, h = 0;
        if (!split_pair(value, 'x', &a, &b) || !parse_int(a.c_str(), 1, PLACE_SIDE_MAX, &w) ||
            !parse_int(b.c_str(), 1, PLACE_SIDE_MAX, &h))
            return bad("expected WxH with each side 1..8192");
        p->w = w;
        p->h = h;
        p->size_text = value;
    } else if (n == "--palette") {
        const int k = palette_find(value);
        if (k < 0) return bad("expected a palette: classic, ember, ocean, aurora, dusk, paper, sky or grey");
        p->colouring.palette = k;
    } else if (n == "--scale") {
        if (std::strcmp(value, "log") == 0) p->colouring.scale = SCALE_LOG;
        else if (std::strcmp(value, "linear") == 0) p->colouring.scale = SCALE_LINEAR;
        else return bad("expected log or linear");
    } else if (n == "--density") {
        double d = 0.0;
        if (!parse_double(value, &d) || !(d > 0.0)) return bad("expected a finite number above 0");
        p->colouring.density = d;
    } else if (n == "--offset") {
        if (!parse_double(value, &p->colouring.offset)) return bad("expected a finite number");
    } else if (n == "--spread") {
        if (std::strcmp(value, "auto") == 0) p->colouring.spread = true;
        else if (std::strcmp(value, "off") == 0) p->colouring.spread = false;
        else return bad("expected auto or off");
    } else {
        return PLACE_OTHER;
    }
    if (n == "--palette" || n == "--scale" || n == "--density" || n == "--offset" || n == "--spread")
        p->coloured = true;
    return PLACE_TAKEN;
}

bool place_parse(const char* text, size_t length, Place* p, std::string* error) {
    if (length > PLACE_TEXT_MAX) {
        *error = "too long for a place (" + std::to_string(length) + " bytes)";
        return false;
    }
    const std::string all(text, length);
    if (all.find('\0') != std::string::npos) {
        *error = "not a place: it holds a zero byte";
        return false;
    }
    // Words parted by white space; an option's value follows '=' or is the next word.
    std::vector<std::string> words;
    size_t at = 0;
    while (at < all.size()) {
        while (at < all.size() && std::isspace(static_cast<unsigned char>(all[at]))) at++;
        const size_t start = at;
        while (at < all.size() && !std::isspace(static_cast<unsigned char>(all[at]))) at++;
        if (at > start) words.push_back(all.substr(start, at - start));
    }
    if (words.empty()) {
        *error = "not a place: no options";
        return false;
    }
    auto shown = [](const std::string& w) { return w.size() > 40 ? w.substr(0, 37) + "..." : w; };
    Place read = *p;
    for (size_t k = 0; k < words.size(); k++) {
        std::string name = words[k], value;
        bool has_value = false;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = name.substr(eq + 1);
            name.resize(eq);
            has_value = true;
        }
        if (name.rfind("--", 0) != 0) {
            *error = "not a place: '" + shown(name) + "' is not an option";
            return false;
        }
        if (!has_value) {
            if (k + 1 >= words.size()) {
                *error = name + " needs a value";
                return false;
            }
            value = words[++k];
        }
        std::string why;
        const PlaceRead r = place_option(&read, name.c_str(), value.c_str(), &why);
        if (r == PLACE_OTHER) {
            *error = "not a place: unknown option " + shown(name);
            return false;
        }
        if (r == PLACE_BAD) {
            *error = "bad " + name + " '" + shown(value) + "': " + why;
            return false;
        }
    }
    // A place is written with every digit of its numbers: far below this
    // width they would run to megabytes, and the view could not be drawn.
    mpfr_t width, floor;
    mpfr_inits2(64, width, floor, (mpfr_ptr) nullptr);
    mpfr_strtofr(width, read.width.c_str(), nullptr, 0, MPFR_RNDN);
    mpfr_strtofr(floor, PLACE_WIDTH_MIN, nullptr, 0, MPFR_RNDN);
    const bool too_deep = mpfr_cmp(width, floor) < 0;
    mpfr_clears(width, floor, (mpfr_ptr) nullptr);
    if (too_deep) {
        *error = "bad --width '" + shown(read.width) + "': too deep for a place (at least " + PLACE_WIDTH_MIN + ")";
        return false;
    }
    *p = read;
    return true;
}

// ---- Writing -------------------------------------------------------------------------

// The exact decimal value of v: every binary fraction has a finite one, and
// read back at any precision it gives v again, bit for bit. Short values stay
// in positional notation; the rest get an exponent.
static std::string exact_decimal(mpfr_srcptr v) {
    if (mpfr_zero_p(v)) return "0";
    const long long e = mpfr_get_exp(v), prec = mpfr_get_prec(v);
    // Digits enough for the exact value: one per bit below the point (each
    // halving adds one decimal digit), and those above it.
    const size_t n = size_t(prec + (e < 0 ? -e : e) + 2);
    mpfr_exp_t exp10 = 0;
    char* digits = mpfr_get_str(nullptr, &exp10, 10, n, v, MPFR_RNDN);
    std::string d = digits;
    mpfr_free_str(digits);
    std::string sign;
    if (d[0] == '-') {
        sign = "-";
        d.erase(0, 1);
    }
    while (d.size() > 1 && d.back() == '0') d.pop_back();
    // The value is 0.d * 10^exp10.
    const long long e10 = exp10, len = (long long)d.size();
    if (e10 > 0 && e10 <= 40) {
        if (len <= e10) return sign + d + std::string(size_t(e10 - len), '0');
        return sign + d.substr(0, size_t(e10)) + "." + d.substr(size_t(e10));
    }
    if (e10 <= 0 && e10 > -6) return sign + "0." + std::string(size_t(-e10), '0') + d;
    std::string out = sign + d.substr(0, 1);
    if (len > 1) out += "." + d.substr(1);
    return out + "e" + std::to_string(e10 - 1);
}

std::string place_text(const Place& p, bool with_colouring) {
    std::string out = "--centre " + p.centre_x + "," + p.centre_y + " --width " + p.width +
                      " --maxit " + std::to_string(p.maxit);
    if (p.julia) out += " --julia " + p.seed_x + "," + p.seed_y;
    else if (p.seed_x != "0" || p.seed_y != "0") out += " --seed " + p.seed_x + "," + p.seed_y;
    if (!with_colouring) return out;
    const Colouring saved = colouring;
    colouring = p.colouring;
    if (colouring_is_classic()) {
        out += " --palette classic";
    } else {
        const int n = colouring_text(nullptr, 0);
        std::string c(size_t(n) + 1, '\0');
        colouring_text(c.data(), n + 1);
        c.resize(size_t(n));
        out += " " + c;
    }
    colouring = saved;
    return out;
}

Place place_of_view() {
    location_follow_doubles();   // doubles set directly describe the view
    const ViewLocation& l = view_location;
    Place p;
    // A coordinate typed as a decimal stays that decimal: the doubles were
    // rounded from it, and a deeper view reads it again. A computed one is
    // written exactly (where the double plot serves, it is the double the
    // plot computes with).
    auto coordinate = [&](int k, mpfr_srcptr v) { return l.typed[k] ? std::string(l.typed[k]) : exact_decimal(v); };
    p.centre_x = coordinate(0, l.centre_x);
    p.centre_y = coordinate(1, l.centre_y);
    p.seed_x = coordinate(2, l.seed_x);
    p.seed_y = coordinate(3, l.seed_y);
    p.width = exact_decimal(l.width);
    p.maxit = view_params.maxit;
    p.julia = view_params.formula == julia;
    p.colouring = colouring;
    p.coloured = true;
    return p;
}

bool place_go(const Place& p, bool with_colouring) {
    if (!location_set(p.centre_x.c_str(), p.centre_y.c_str(), p.width.c_str(), p.seed_x.c_str(), p.seed_y.c_str()))
        return false;
    view_params.maxit = p.maxit;
    view_params.formula = p.julia ? julia : mandelbrot;
    if (with_colouring && p.coloured) colouring = p.colouring;
    return true;
}
