// tools/render_plan.cpp: vremble-render's side of a plan folder: the
// arguments of --plan, a line's options as the renderer's arguments, and the
// shared reference orbit of a poster's tiles.
#include "tools/render_plan.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "util/util.h"

// Turns the --plan arguments into a PlanTask, expands one plan line into an argument vector, and
// packs the deep view's reference orbits into a file or reads them back. render_plan_task comes
// first, since render_plan_args works from the task it returns. Bad arguments and bad plans end
// the process here with status 2, while the orbit functions return false with a reason, so their
// caller can carry on. Saving and loading both work on the global deep_view rather than on an
// argument.
[[noreturn]] static void bad_plan(const std::string& why) {
    std::fprintf(stderr, "vremble-render: %s\n", why.c_str());
    std::exit(2);
}

// Digits alone pass, so the signs and leading blanks that strtol would take are refused first. Ten
// digits at most keep the value inside a 64-bit long before it is compared with max.
static bool whole_number(const char* s, int max, int* out) {
    if (!*s || std::strlen(s) > 10) return false;
    for (const char* p = s; *p; p++)
        if (*p < '0' || *p > '9') return false;
    const long v = std::strtol(s, nullptr, 10);
    if (v > max) return false;
    *out = int(v);
    return true;
}

PlanTask render_plan_task(int argc, char** argv) {
    PlanTask task;
    const char* dir = nullptr;
    const char* index = nullptr;
    const char* output = nullptr;
    bool check = false, orbit = false, other = false;
    for (int i = 1; i < argc; i++) {
        // As every option of the renderer: the value follows '=' or is the next argument.
        std::string a = argv[i];
        const char* value = nullptr;
        const size_t eq = a.find('=');
        if (a.rfind("--", 0) == 0 && eq != std::string::npos) {
            value = argv[i] + eq + 1;
            a.resize(eq);
        }
        const bool valued = a == "--plan" || a == "--index" || a == "-o" || a == "--output";
        // The next argument is consumed even when no --plan has been seen, so a value that looks
        // like an option is not read as one.
        if (valued && !value && i + 1 < argc) value = argv[++i];
        if (a == "--plan") dir = value;
        else if (a == "--index") index = value;
        else if (a == "-o" || a == "--output") output = value;
        else if (a == "--check" && !value) check = true;
        else if (a == "--orbit" && !value) orbit = true;
        else other = true;
        if (valued && !value) {
            if (a == "--plan") bad_plan("--plan needs the plan's folder (see --help)");
            // Not fatal yet: without --plan the function returns before looking at this flag, and
            // the renderer's own parser sees the same arguments.
            other = true;
        }
    }
    if (!dir) {
        if (index || check || orbit) bad_plan("--index, --check and --orbit go with --plan DIR (see --help)");
        return task;
    }
    // The three flags are summed as 0 or 1 and must give exactly 1: --index 3 --check gives 2 and
    // is refused. An output path goes only with --index.
    if (other || !*dir || int(!!index) + int(check) + int(orbit) != 1 || (output && !index))
        bad_plan("--plan DIR takes one of --index K [-o PATH], --check, --orbit, and nothing else (see --help)");
    std::string error;
    if (!plan_read(dir, &task.plan, &error)) bad_plan(error);
    task.mode = check ? PLAN_CHECK : orbit ? PLAN_ORBIT : PLAN_PICTURE;
    if (index && !whole_number(index, plan_count(task.plan) - 1, &task.index))
        bad_plan(std::string("bad --index '") + index + "': expected 0.." + std::to_string(plan_count(task.plan) - 1));
    if (orbit && !task.plan.poster) bad_plan(std::string("--orbit: ") + dir + " plans a video, not a poster");
    task.output = output ? output : plan_picture_path(task.plan, task.index);
    return task;
}

std::vector<std::string> render_plan_args(const PlanTask& task, int index, const char* program) {
    std::vector<std::string> args{program};
    for (const std::string& t : plan_tokens(task.plan.lines[size_t(index)])) {
        const std::string name = t.substr(0, t.find('='));
        // An inline value is cut off before the comparison, so --output=x is caught as well as
        // --output.
        if (name == "-o" || name == "--output" || name == "--plan" || name == "--index")
            bad_plan(task.plan.dir + "/plan.txt" + (task.plan.poster ? " tile " : " frame ") + std::to_string(index) +
                     ": " + name + " is the plan's to choose");
        args.push_back(t);
    }
    // The path must stay the last word: parse_plan_line takes words.back() as the picture's file.
    args.push_back("-o");
    args.push_back(index == task.index ? task.output : plan_picture_path(task.plan, index));
    return args;
}

// ---- The shared orbits -------------------------------------------------------------

// "VRORBITS", the number of orbits (1 or 2), then each one's size and bytes:
// the view's orbit first, then the orbit from 0 when it is another.
static const char ORBITS_MAGIC[8] = {'V', 'R', 'O', 'R', 'B', 'I', 'T', 'S'};

// Lowest byte first, whatever the machine's own order: 258 is written as 2, 1 and six zeros.
static void put_u64(std::vector<uint8_t>* out, uint64_t v) {
    for (int i = 0; i < 8; i++) out->push_back(uint8_t(v >> (8 * i)));
}

static uint64_t get_u64(const uint8_t* p) {
    uint64_t v = 0;
    for (int i = 0; i < 8; i++) v |= uint64_t(p[i]) << (8 * i);
    return v;
}

bool render_orbits_save(const std::string& path, std::string* error) {
    const DeepView& v = deep_view;
    const bool two = v.crit == &v.crit_orbit;
    std::vector<uint8_t> out(ORBITS_MAGIC, ORBITS_MAGIC + 8), one;
    put_u64(&out, two ? 2 : 1);
    for (const DeepOrbit* o : {&v.view_orbit, &v.crit_orbit}) {
        if (o == &v.crit_orbit && !two) break;
        deep_orbit_encode(o, &one);
        put_u64(&out, one.size());
        out.insert(out.end(), one.begin(), one.end());
    }
    char reason[300];
    if (!file_save(path.c_str(), out.data(), out.size(), 0, reason, sizeof reason)) {
        *error = "cannot write " + path + ": " + reason;
        return false;
    }
    return true;
}

bool render_orbits_load(const std::string& path, std::string* error) {
    uint8_t* data = nullptr;
    size_t size = 0;
    // Files above 2 GiB (1 << 31 bytes) are not accepted.
    const FileStatus status = file_read_regular(path.c_str(), size_t(1) << 31, &data, &size);
    if (status != FILE_OK) {
        *error = path + ": " + file_status_text(status);
        return false;
    }
    DeepView& v = deep_view;
    char reason[100] = "not an orbit file";
    bool ok = size >= 16 && std::memcmp(data, ORBITS_MAGIC, 8) == 0;
    const uint64_t count = ok ? get_u64(data + 8) : 0;
    ok = ok && (count == 1 || count == 2);
    size_t at = 16;
    mpfr_prec_t prec = 0;
    for (uint64_t k = 0; ok && k < count; k++) {
        DeepOrbit* o = k == 0 ? &v.view_orbit : &v.crit_orbit;
        // at never passes size while ok holds, so the subtraction cannot wrap. Comparing n with
        // what is left, instead of adding it to at, keeps a huge length in the file from
        // overflowing.
        const uint64_t n = size - at >= 8 ? get_u64(data + at) : 0;
        ok = size - at >= 8 && n <= size - at - 8 && deep_orbit_decode(o, data + at + 8, size_t(n), reason, sizeof reason);
        if (ok) prec = o->prec > prec ? o->prec : prec;
        at += 8 + (ok ? size_t(n) : 0);
    }
    // Bytes left over after the last orbit make the file invalid too.
    ok = ok && at == size;
    std::free(data);
    if (!ok) {
        // Both are dropped, even if the first decoded well, so that no half-read pair stays in the
        // deep view when the caller goes on to compute the orbit itself.
        deep_orbit_free(&v.view_orbit);
        deep_orbit_free(&v.crit_orbit);
        *error = path + ": " + reason;
        return false;
    }
    // The orbits were started from the typed location at their own bits.
    location_refine(prec);
    return true;
}
