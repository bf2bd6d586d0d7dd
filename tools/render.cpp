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

#include "plot/deep/deep.h"
#include "plot/place.h"
#include "plot/plot.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "raster/raster.h"
#include "image/png_rows.h"
#include "image/png.h"
#include "tools/render_plan.h"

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
    "  --tile X,Y,WxH       only the part of the picture of WxH pixels from pixel X,Y, each\n"
    "                       pixel as in the whole picture (which --size may then make up\n"
    "                       to 1048576 on a side); the PNG is that part\n"
    "  --from FILE.png      the place a picture saved by the explorer carries (its view,\n"
    "                       limit and colouring, and its size); other options change it\n"
    "  -h, --help           show this text\n"
    "\n"
    "  --plan DIR --index K [-o PATH]\n"
    "                       picture K of a plan made by vremble-video, with the options of\n"
    "                       its line, into its file in DIR (or PATH); a picture already\n"
    "                       there whole is not rendered again\n"
    "  --plan DIR --check   whether every line of the plan is this renderer's options\n"
    "  --plan DIR --orbit   a poster's reference orbit, computed once into DIR/orbit.dat\n"
    "                       for every tile to read\n"
    "\n"
    "Options take their value as the next argument or after '=' (--size=640x480).\n"
    "Views narrower than doubles resolve take the deep plot. Prints which plot served,\n"
    "the plot time and the number of formula calls. Exit status: 0 done,\n"
    "1 the picture could not be written, 2 a bad argument.\n";

static const int MAX_SIDE = 8192;

// The place stays as text until the plot takes it: decimal numbers of any
// length, at whatever precision they were written with.
struct RenderArgs {
    const char* output = nullptr;
    int         w = 800, h = 600;
    Place       place;
    int         bpp = 3;
    bool        tiled = false;                  // --tile: the part at (tile_x, tile_y), tile_w x tile_h
    int         tile_x = 0, tile_y = 0, tile_w = 0, tile_h = 0;
    const char* from = nullptr;                 // --from: the PNG whose place comes first
};

// Names the plan line whose options are being read, before each complaint;
// and the file its picture goes to.
static std::string arg_context, plan_output;

[[noreturn]] static void bad_argument(const char* option, const char* value, const char* why) {
    if (value)
        std::fprintf(stderr, "vremble-render: %sbad %s '%s': %s (see --help)\n", arg_context.c_str(), option, value,
                     why);
    else
        std::fprintf(stderr, "vremble-render: %s%s: %s (see --help)\n", arg_context.c_str(), option, why);
    std::exit(2);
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

// "X,Y" (or "WxH" with sep 'x') into two parts; false unless exactly one separator.
static bool split_pair(const char* s, char sep, std::string* a, std::string* b) {
    const char* at = std::strchr(s, sep);
    if (!at || std::strchr(at + 1, sep)) return false;
    *a = std::string(s, at);
    *b = std::string(at + 1);
    return true;
}

// The options' value follows '=' or is the next argument.
struct ArgWalk {
    int         argc;
    char**      argv;
    int         i = 0;
    std::string name;
    const char* value = nullptr;
    ArgWalk(int c, char** v) : argc(c), argv(v) {}
    bool next() {
        if (++i >= argc) return false;
        name = argv[i];
        value = nullptr;
        const size_t eq = name.find('=');
        if (name.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = argv[i] + eq + 1;
            name.resize(eq);
        }
        return true;
    }
    void take_value() {
        if (value) return;
        if (i + 1 >= argc) bad_argument(name.c_str(), nullptr, "needs a value");
        value = argv[++i];
    }
};

// The place a PNG carries, for --from: what the explorer saved with it.
static Place place_of_png(const char* path) {
    std::string text, error;
    Place p;
    if (!png_read_place(path, PLACE_TEXT_MAX, &text, &error)) bad_argument("--from", path, error.c_str());
    if (!place_parse(text.c_str(), text.size(), &p, &error)) bad_argument("--from", path, error.c_str());
    return p;
}

static RenderArgs parse_args(int argc, char** argv) {
    RenderArgs args;
    // --from comes first, wherever it stands: the other options change its place.
    for (ArgWalk walk{argc, argv}; walk.next();)
        if (walk.name == "--from") {
            walk.take_value();
            if (!*walk.value) bad_argument("--from", walk.value, "empty path");
            args.from = walk.value;
            args.place = place_of_png(args.from);
            if (args.place.w) {
                args.w = args.place.w;
                args.h = args.place.h;
            }
        }
    static const char* const OWN[] = {"-o", "--output", "--bpp", "--tile", "--from"};
    for (ArgWalk walk{argc, argv}; walk.next();) {
        const std::string& name = walk.name;
        if (name == "-h" || name == "--help") {
            std::fputs(USAGE, stdout);
            std::exit(0);
        }
        bool own = false;
        for (const char* o : OWN) own = own || name == o;
        if (!own && !place_option_known(name.c_str())) bad_argument(argv[walk.i], nullptr, "unknown option");
        walk.take_value();
        const char* value = walk.value;
        const char* opt = name.c_str();

        std::string why;
        if (!own) {
            if (place_option(&args.place, opt, value, &why) == PLACE_BAD) bad_argument(opt, value, why.c_str());
            if (name == "--size") {
                args.w = args.place.w;
                args.h = args.place.h;
            }
        } else if (name == "-o" || name == "--output") {
            if (!*value) bad_argument(opt, value, "empty path");
            args.output = value;
        } else if (name == "--tile") {
            // X,Y,WxH: the place splits off at the last comma.
            std::string at, size, x, y, a, b;
            const char* comma = std::strrchr(value, ',');
            if (comma) {
                at = std::string(value, comma);
                size = comma + 1;
            }
            const int far = PLAN_POSTER_SIDE_MAX;
            if (!comma || !split_pair(at.c_str(), ',', &x, &y) || !split_pair(size.c_str(), 'x', &a, &b) ||
                !parse_int(x.c_str(), 0, far, &args.tile_x) || !parse_int(y.c_str(), 0, far, &args.tile_y) ||
                !parse_int(a.c_str(), 1, MAX_SIDE, &args.tile_w) || !parse_int(b.c_str(), 1, MAX_SIDE, &args.tile_h))
                bad_argument(opt, value, "expected X,Y,WxH with each side 1..8192");
            args.tiled = true;
        } else if (name == "--bpp") {
            if (std::strcmp(value, "3") == 0) args.bpp = 3;
            else if (std::strcmp(value, "4") == 0) args.bpp = 4;
            else bad_argument(opt, value, "expected 3 or 4");
        }
    }
    if (!args.output) bad_argument("-o/--output", nullptr, "missing output path");
    // A tile's picture may be larger than a whole one.
    if (!args.tiled && (args.w > MAX_SIDE || args.h > MAX_SIDE))
        bad_argument("--size", args.place.size_text.c_str(), "expected WxH with each side 1..8192");
    if (args.tiled && (args.tile_x + args.tile_w > args.w || args.tile_y + args.tile_h > args.h))
        bad_argument("--tile", nullptr, "the part must lie inside the picture of --size");
    // The spread ranks the counts of the picture it sees: each tile would fit
    // its own, and the poster would show seams.
    const Colouring& c = args.place.colouring;
    if (args.tiled && c.spread && c.palette != 0)
        bad_argument("--spread", "auto", "a tile sees only its part of the picture: give --density and --offset");
    return args;
}

static bool file_exists(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) == 0;
}

// The poster's reference orbits, as a tile's plot computes them, into the
// plan folder for every tile to read.
static int write_orbits(const PlanTask& task, bool deep) {
    if (!deep) {
        std::printf("%s: a double plot, no reference orbit to share\n", task.plan.dir.c_str());
        return 0;
    }
    const ViewLocation& l = view_location;
    auto start = std::chrono::steady_clock::now();
    deep_view_set(view_params.formula == julia, l.centre_x, l.centre_y, l.seed_x, l.seed_y, l.width,
                  plot_picture_w(), plot_picture_h(), view_params.maxit, l.typed);
    deep_view_prepare(nullptr);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::string error;
    if (!render_orbits_save(plan_orbit_path(task.plan), &error)) {
        std::fprintf(stderr, "vremble-render: %s\n", error.c_str());
        return 1;
    }
    std::printf("reference orbit: %lld points at %ld bits in %.3f s, written to %s\n", deep_view.view_orbit.len,
                long(deep_view.view_orbit.prec), seconds, plan_orbit_path(task.plan).c_str());
    return 0;
}

// "-", or a name of whatever standard output is (/dev/stdout, /proc/self/fd/1).
static bool writes_to_stdout(const char* path) {
    if (std::strcmp(path, "-") == 0) return true;
    struct stat out, target;
    return fstat(STDOUT_FILENO, &out) == 0 && stat(path, &target) == 0 && out.st_dev == target.st_dev &&
           out.st_ino == target.st_ino;
}

// Parses the options a plan's line stands for, naming the line in any complaint.
static RenderArgs parse_plan_line(const PlanTask& task, int index, const char* program) {
    std::vector<std::string> words = render_plan_args(task, index, program);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    arg_context = task.plan.dir + "/plan.txt" + (task.plan.poster ? " tile " : " frame ") + std::to_string(index) + ": ";
    RenderArgs args = parse_args(int(words.size()), argv.data());
    // The picture's file and its size are the plan's: a line that disagrees was edited.
    int x, y, w, h;
    plan_picture_rect(task.plan, index, &x, &y, &w, &h);
    const bool agrees = args.tiled ? args.w == task.plan.w && args.h == task.plan.h && args.tile_x == x &&
                                         args.tile_y == y && args.tile_w == w && args.tile_h == h
                                   : !task.plan.poster && args.w == w && args.h == h;
    if (!agrees) bad_argument("--size/--tile", nullptr, "not the size and place the plan gives this picture");
    arg_context.clear();
    // The output path must outlive the words it came from.
    plan_output = words.back();
    args.output = plan_output.c_str();
    return args;
}

int main(int argc, char** argv) {
    const PlanTask task = render_plan_task(argc, argv);
    if (task.mode == PLAN_CHECK) {
        for (int k = 0; k < plan_count(task.plan); k++) parse_plan_line(task, k, argv[0]);
        std::printf("%s: %d lines, each of them this renderer's options\n", task.plan.dir.c_str(),
                    plan_count(task.plan));
        return 0;
    }
    RenderArgs args = task.mode == PLAN_NONE ? parse_args(argc, argv) : parse_plan_line(task, task.index, argv[0]);
    const int out_w = args.tiled ? args.tile_w : args.w, out_h = args.tiled ? args.tile_h : args.h;
    // Any run of a plan can resume: what is there whole stays.
    if (task.mode == PLAN_PICTURE && png_complete(args.output, out_w, out_h, nullptr)) {
        std::printf("%s: already complete\n", args.output);
        return 0;
    }

    raster_attach();
    headless_start(out_w, out_h, args.bpp);
    if (args.tiled) plot_window = PlotWindow{args.tile_x, args.tile_y, args.w, args.h};
    // The doubles of the double plot are the numbers rounded once, as strtod
    // rounds them; the deep plot takes them as written.
    if (!place_go(args.place, true)) bad_argument("--centre/--width/--seed", nullptr, "not a location");
    const bool deep = location_deep();
    if (task.mode == PLAN_ORBIT) return write_orbits(task, deep);
    // A poster's tiles read the reference orbit computed once for all of them.
    std::string error, orbit_note;
    if (task.mode == PLAN_PICTURE && task.plan.poster && deep && file_exists(plan_orbit_path(task.plan))) {
        if (render_orbits_load(plan_orbit_path(task.plan), &error))
            orbit_note = ", reference orbit from " + plan_orbit_path(task.plan);
        else
            std::fprintf(stderr, "vremble-render: %s; computing the reference orbit here\n", error.c_str());
    }
    plot_alloc(screen.screen_w, screen.screen_h);
    plot_state = PLOT_FULL;

    // The headless clock moves only when told to, so the time is taken here.
    auto start = std::chrono::steady_clock::now();
    plot_picture();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    if (!png_write_bgr(args.output, screen.saved_bits, screen.screen_w, screen.screen_h,
                       screen.saved_pitch, screen.bytes_per_pixel, &error)) {
        std::fprintf(stderr, "vremble-render: %s\n", error.c_str());
        return 1;
    }
    // With the picture on standard output, the report must not follow it there.
    FILE* report = writes_to_stdout(args.output) ? stderr : stdout;
    std::fprintf(report, "%dx%d, %s plot, plot time %.3f s, %llu formula calls%s, written to %s\n",
                 screen.screen_w, screen.screen_h, deep ? "deep" : "double", seconds,
                 static_cast<unsigned long long>(plot_formula_calls), orbit_note.c_str(), args.output);
    return 0;
}
