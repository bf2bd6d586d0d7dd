// tools/render.cpp: vremble-render, the plot driver on the headless display:
// computes one picture exactly as the explorer would and writes it as a PNG.
#include <sys/stat.h>
#include <unistd.h>

#include <mpfr.h>

#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "plot/plot.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "raster/raster.h"
#include "tools/png_write.h"

static const char USAGE[] =
    "Usage: vremble-render -o PATH [options]\n"
    "Computes one fractal picture with the explorer's plot driver (no display needed)\n"
    "and writes it as an RGB PNG.\n"
    "\n"
    "  -o, --output PATH    PNG file to write (required); replaced only when complete;\n"
    "                       '-' is standard output\n"
    "  --size WxH           picture size in pixels, each side 1..8192 (default 800x600)\n"
    "  --centre X,Y         plane point at the picture's centre (default 0,0); numbers\n"
    "                       of any length, as the explorer's Position panel shows them\n"
    "  --width W            plane units across the picture, > 0 (default 4), as small\n"
    "                       as 1e-1000 and far beyond (down to 1e-323228496)\n"
    "  --maxit N            iteration limit, 1..2147483647 (default 1000)\n"
    "  --formula NAME       mandelbrot (default) or julia\n"
    "  --seed X,Y           Mandelbrot start value or Julia constant (default 0,0)\n"
    "  --julia CX,CY        the Julia set of CX,CY: --formula julia --seed CX,CY\n"
    "  --bpp 3|4            bytes per pixel of the frame buffers (default 3)\n"
    "  --palette NAME       the colouring: classic (the explorer's own map, the\n"
    "                       default), ember, ocean, aurora, dusk, paper, sky, grey\n"
    "  --scale log|linear   a palette's cycle along log2(count + 1) (default) or the count\n"
    "  --density D          counts (linear) or doublings (log) one cycle spans, > 0\n"
    "                       (default 1)\n"
    "  --offset O           where the cycle starts, in cycles (default 0)\n"
    "  --spread auto|off    auto: density and offset fitted to the picture's counts\n"
    "  -h, --help           show this text\n"
    "\n"
    "Options take their value as the next argument or after '=' (--size=640x480).\n"
    "Views narrower than doubles resolve take the deep plot. Prints which plot served,\n"
    "the plot time and the number of formula calls. Exit status: 0 done,\n"
    "1 the picture could not be written, 2 a bad argument.\n";

static const int MAX_SIDE = 8192;

// The location stays as text until the plot takes it: decimal numbers of any
// length, at whatever precision they were written with.
struct RenderArgs {
    const char* output = nullptr;
    int         w = 800, h = 600;
    std::string centre_x = "0", centre_y = "0";
    std::string width = "4";
    int         maxit = 1000;
    bool        julia = false;
    std::string seed_x = "0", seed_y = "0";
    int         bpp = 3;
    Colouring   colouring;
};

[[noreturn]] static void bad_argument(const char* option, const char* value, const char* why) {
    if (value)
        std::fprintf(stderr, "vremble-render: bad %s '%s': %s (see --help)\n", option, value, why);
    else
        std::fprintf(stderr, "vremble-render: %s: %s (see --help)\n", option, why);
    std::exit(2);
}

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
    long v = std::strtol(s, &end, 10);
    if (*end != '\0' || errno == ERANGE || v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// A finite double, the whole text.
static bool parse_real(const char* s, double* out) {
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

static void parse_point(const char* option, const char* value, std::string* x, std::string* y) {
    if (!split_pair(value, ',', x, y) || !is_real(x->c_str()) || !is_real(y->c_str()))
        bad_argument(option, value, "expected two finite numbers X,Y");
}

static RenderArgs parse_args(int argc, char** argv) {
    RenderArgs args;
    for (int i = 1; i < argc; i++) {
        std::string name = argv[i];
        if (name == "-h" || name == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        // The value follows '=' or is the next argument.
        const char* value = nullptr;
        size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = argv[i] + eq + 1;
            name.resize(eq);
        }
        static const char* const OPTIONS[] = {"-o", "--output", "--size", "--centre", "--width",
                                              "--maxit", "--formula", "--seed", "--julia", "--bpp",
                                              "--palette", "--scale", "--density", "--offset", "--spread"};
        bool known = false;
        for (const char* o : OPTIONS) known = known || name == o;
        if (!known) bad_argument(argv[i], nullptr, "unknown option");
        if (!value) {
            if (i + 1 >= argc) bad_argument(name.c_str(), nullptr, "needs a value");
            value = argv[++i];
        }
        const char* opt = name.c_str();

        if (name == "-o" || name == "--output") {
            if (!*value) bad_argument(opt, value, "empty path");
            args.output = value;
        } else if (name == "--size") {
            std::string a, b;
            if (!split_pair(value, 'x', &a, &b) || !parse_int(a.c_str(), 1, MAX_SIDE, &args.w) ||
                !parse_int(b.c_str(), 1, MAX_SIDE, &args.h))
                bad_argument(opt, value, "expected WxH with each side 1..8192");
        } else if (name == "--centre") {
            parse_point(opt, value, &args.centre_x, &args.centre_y);
        } else if (name == "--width") {
            bool too_small = false;
            if (!is_real(value, true, &too_small)) {
                if (too_small) {
                    const std::string why = std::string("below the smallest width, ") + LOCATION_WIDTH_MIN;
                    bad_argument(opt, value, why.c_str());
                }
                bad_argument(opt, value, "expected a finite number above 0");
            }
            args.width = value;
        } else if (name == "--maxit") {
            if (!parse_int(value, 1, 2147483647L, &args.maxit))
                bad_argument(opt, value, "expected a whole number 1..2147483647");
        } else if (name == "--formula") {
            if (std::strcmp(value, "mandelbrot") == 0) args.julia = false;
            else if (std::strcmp(value, "julia") == 0) args.julia = true;
            else bad_argument(opt, value, "expected mandelbrot or julia");
        } else if (name == "--seed") {
            parse_point(opt, value, &args.seed_x, &args.seed_y);
        } else if (name == "--julia") {
            parse_point(opt, value, &args.seed_x, &args.seed_y);
            args.julia = true;
        } else if (name == "--palette") {
            const int p = palette_find(value);
            if (p < 0) bad_argument(opt, value, "expected a palette: classic, ember, ocean, aurora, dusk, paper, sky or grey");
            args.colouring.palette = p;
        } else if (name == "--scale") {
            if (std::strcmp(value, "log") == 0) args.colouring.scale = SCALE_LOG;
            else if (std::strcmp(value, "linear") == 0) args.colouring.scale = SCALE_LINEAR;
            else bad_argument(opt, value, "expected log or linear");
        } else if (name == "--density") {
            if (!parse_real(value, &args.colouring.density) || !(args.colouring.density > 0.0))
                bad_argument(opt, value, "expected a finite number above 0");
        } else if (name == "--offset") {
            if (!parse_real(value, &args.colouring.offset)) bad_argument(opt, value, "expected a finite number");
        } else if (name == "--spread") {
            if (std::strcmp(value, "auto") == 0) args.colouring.spread = true;
            else if (std::strcmp(value, "off") == 0) args.colouring.spread = false;
            else bad_argument(opt, value, "expected auto or off");
        } else if (name == "--bpp") {
            if (std::strcmp(value, "3") == 0) args.bpp = 3;
            else if (std::strcmp(value, "4") == 0) args.bpp = 4;
            else bad_argument(opt, value, "expected 3 or 4");
        }
    }
    if (!args.output) bad_argument("-o/--output", nullptr, "missing output path");
    return args;
}

// "-", or a name of whatever standard output is (/dev/stdout, /proc/self/fd/1).
static bool writes_to_stdout(const char* path) {
    if (std::strcmp(path, "-") == 0) return true;
    struct stat out, target;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path, &target) == 0 && out.st_dev == target.st_dev &&
           out.st_ino == target.st_ino;
}

int main(int argc, char** argv) {
    RenderArgs args = parse_args(argc, argv);

    raster_attach();
    headless_start(args.w, args.h, args.bpp);
    // The doubles of the double plot are the numbers rounded once, as strtod
    // rounds them; the deep plot takes them as written.
    if (!location_set(args.centre_x.c_str(), args.centre_y.c_str(), args.width.c_str(), args.seed_x.c_str(),
                      args.seed_y.c_str()))
        bad_argument("--centre/--width/--seed", nullptr, "not a location");
    view_params.maxit = args.maxit;
    view_params.formula = args.julia ? julia : mandelbrot;
    colouring = args.colouring;
    const bool deep = location_deep();
    plot_alloc(screen.screen_w, screen.screen_h);
    plot_state = PLOT_FULL;

    // The headless clock moves only when told to, so the time is taken here.
    auto start = std::chrono::steady_clock::now();
    plot_picture();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::string error;
    if (!png_write_bgr(args.output, screen.saved_bits, screen.screen_w, screen.screen_h,
                       screen.saved_pitch, screen.bytes_per_pixel, &error)) {
        std::fprintf(stderr, "vremble-render: %s\n", error.c_str());
        return 1;
    }
    // With the picture on standard output, the report must not follow it there.
    FILE* report = writes_to_stdout(args.output) ? stderr : stdout;
    std::fprintf(report, "%dx%d, %s plot, plot time %.3f s, %llu formula calls, written to %s\n",
                 screen.screen_w, screen.screen_h, deep ? "deep" : "double", seconds,
                 static_cast<unsigned long long>(plot_formula_calls), args.output);
    return 0;
}
