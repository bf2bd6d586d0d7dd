// tools/plan.cpp: the plan file: its text, reading it back with every field
// checked, and the places and sizes of its pictures.
#include "tools/plan.h"

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "util/util.h"

// Turns a Plan into text and back, and works out where its pictures go. plan_text writes the
// header fields in a fixed order, then one numbered line per picture, then a checksum of all
// before it. plan_read expects exactly that order: it checks the version, then the checksum, then
// the fields, filling a local Plan that reaches the caller once everything has passed. The tile
// arithmetic serves both sides, as the reader also uses it to check the picture count. This limit
// caps how much of a plan file is read.
static const size_t PLAN_BYTES_MAX = size_t(1) << 30;

// Each byte is mixed in by xor and then a multiplication that wraps at 64 bits. The cast keeps
// bytes from 0x80 up from being sign-extended. Changing either constant makes existing plans fail
// their checksum.
static uint64_t fnv1a(const char* p, size_t n) {
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < n; i++) h = (h ^ uint8_t(p[i])) * 1099511628211ull;
    return h;
}

// Refuses spaces, control characters and DEL. Thanks to the cast, bytes from 0x80 up, as in UTF-8
// names, pass.
bool plan_token_ok(const std::string& token) {
    if (token.empty()) return false;
    for (char c : token)
        if (uint8_t(c) <= ' ' || c == 0x7f) return false;
    return true;
}

// Empty tokens are kept: "a  b" gives "a", "" and "b", and an empty line gives one empty token.
// That lets plan_read refuse doubled or trailing spaces through plan_token_ok.
std::vector<std::string> plan_tokens(const std::string& line) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at <= line.size()) {
        size_t end = line.find(' ', at);
        if (end == std::string::npos) end = line.size();
        out.push_back(line.substr(at, end - at));
        at = end + 1;
    }
    return out;
}

int plan_count(const Plan& plan) { return int(plan.lines.size()); }

// Rounds up so that a part-filled last task counts: 10 pictures at 4 per task give 13 / 4 = 3.
// per_task must be at least 1.
int plan_tasks(const Plan& plan) { return (plan_count(plan) + plan.per_task - 1) / plan.per_task; }

int plan_columns(const Plan& plan) { return plan.poster ? (plan.w + plan.tile_w - 1) / plan.tile_w : 1; }

int plan_rows(const Plan& plan) { return plan.poster ? (plan.h + plan.tile_h - 1) / plan.tile_h : 1; }

std::string plan_folder(const Plan& plan) { return plan.dir + (plan.poster ? "/tiles" : "/frames"); }

std::string plan_picture_path(const Plan& plan, int index) {
    char name[32];
    std::snprintf(name, sizeof name, "/%06d.png", index);
    return plan_folder(plan) + name;
}

std::string plan_orbit_path(const Plan& plan) { return plan.dir + "/orbit.dat"; }

// A video frame is the whole picture, whatever the index. Tiles are numbered along each row from
// the top left, and those at the right and bottom edges are cut to the poster.
void plan_picture_rect(const Plan& plan, int index, int* x, int* y, int* w, int* h) {
    if (!plan.poster) {
        *x = *y = 0;
        *w = plan.w;
        *h = plan.h;
        return;
    }
    // For a 1000x700 poster in 300x300 tiles there are 4 columns; tile 7 is at x 900, y 300, and
    // is 100 wide and 300 high.
    const int cols = plan_columns(plan);
    *x = index % cols * plan.tile_w;
    *y = index / cols * plan.tile_h;
    *w = imin(plan.tile_w, plan.w - *x);
    *h = imin(plan.tile_h, plan.h - *y);
}

static std::string size_text(int w, int h) { return std::to_string(w) + "x" + std::to_string(h); }

// Any change to the order or wording here needs the same change in plan_read, and a new
// PLAN_VERSION so that older plans are refused by name.
std::string plan_text(const Plan& plan) {
    std::string t = "vremble-plan " + std::to_string(PLAN_VERSION) + "\n";
    t += std::string("kind ") + (plan.poster ? "poster" : "video") + "\n";
    t += "renderer " + plan.renderer + "\n";
    t += "size " + size_text(plan.w, plan.h) + "\n";
    if (plan.poster) t += "tile " + size_text(plan.tile_w, plan.tile_h) + "\n";
    else t += "fps " + plan.fps + "\n";
    t += "per-task " + std::to_string(plan.per_task) + "\n";
    t += "count " + std::to_string(plan.lines.size()) + "\n";
    const char* word = plan.poster ? "tile " : "frame ";
    // The number in each line lets the reader notice a line that is missing or out of place.
    for (size_t k = 0; k < plan.lines.size(); k++) t += word + std::to_string(k) + " " + plan.lines[k] + "\n";
    char sum[40];
    // Taken before the sum line is added, so it covers everything up to and including the newline
    // before it.
    std::snprintf(sum, sizeof sum, "sum %016" PRIx64 "\n", fnv1a(t.data(), t.size()));
    return t + sum;
}

// ---- Reading ---------------------------------------------------------------------

static bool parse_whole(const std::string& s, long lo, long hi, int* out) {
    // Digits alone are allowed, so signs and spaces fail. The length limit keeps the number within
    // a 64-bit long, and the range is tested before narrowing to int.
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    const long v = std::strtol(s.c_str(), nullptr, 10);
    if (v < lo || v > hi) return false;
    *out = int(v);
    return true;
}

// Splits at the first x, so "640x480x2" fails on its second part and "x480" on its empty first. w
// may already be set when h fails.
static bool parse_size(const std::string& s, int max, int* w, int* h) {
    const size_t x = s.find('x');
    return x != std::string::npos && parse_whole(s.substr(0, x), 1, max, w) && parse_whole(s.substr(x + 1), 1, max, h);
}

static bool parse_rate(const std::string& s) {
    if (s.empty() || s.size() > 30) return false;
    char* end = nullptr;
    const double v = std::strtod(s.c_str(), &end);
    // The whole text must be a number, so "30000/1001" is refused at the slash. The two
    // comparisons also turn away NaN and infinity.
    return *end == '\0' && v > 0.0 && v <= 1000.0;
}

// The lines of the text, each without its newline; false if the last one has none.
static bool split_lines(const char* p, size_t n, std::vector<std::string>* out) {
    size_t at = 0;
    while (at < n) {
        const void* nl = std::memchr(p + at, '\n', n - at);
        // The lines found so far stay in out, so plan_read can still judge the version of a file
        // that was cut short.
        if (!nl) return false;
        const size_t end = size_t(static_cast<const char*>(nl) - p);
        out->emplace_back(p + at, end - at);
        at = end + 1;
    }
    return true;
}

// On failure error says why and plan is left as it was.
bool plan_read(const std::string& dir, Plan* plan, std::string* error) {
    auto refuse = [&](const std::string& why) {
        *error = why;
        return false;
    };
    struct stat st;
    if (stat(dir.c_str(), &st) != 0) return refuse("no plan folder " + dir + ": " + std::strerror(errno));
    if (!S_ISDIR(st.st_mode)) return refuse("no plan folder " + dir + ": not a folder");
    const std::string path = dir + "/plan.txt";
    uint8_t* data = nullptr;
    size_t size = 0;
    // From here the buffer belongs to this function, and each early return must free it until the
    // checksum has been compared.
    const FileStatus status = file_read_regular(path.c_str(), PLAN_BYTES_MAX, &data, &size);
    if (status != FILE_OK) return refuse(path + ": " + file_status_text(status) + " (plan it with vremble-video)");
    const char* text = reinterpret_cast<const char*>(data);
    std::vector<std::string> lines;
    const bool ended = split_lines(text, size, &lines);
    const std::string first = lines.empty() ? "" : lines[0];
    // The version first: another version's plan may be laid out otherwise.
    if (first.rfind("vremble-plan ", 0) != 0) {
        std::free(data);
        return refuse(path + ": not a plan");
    }
    // The whole line is compared, so extra characters after the number count as another version
    // too.
    if (first != "vremble-plan " + std::to_string(PLAN_VERSION)) {
        std::free(data);
        return refuse(path + ": a plan of another version (" + first + "; this one reads vremble-plan " +
                      std::to_string(PLAN_VERSION) + "): plan it again");
    }
    const bool summed = ended && !lines.empty() && lines.back().rfind("sum ", 0) == 0;
    if (!summed) {
        std::free(data);
        return refuse(path + ": cut short (no checksum at its end): plan it again");
    }
    char want[40];
    // Leaves out the sum line and its newline, the same bytes plan_text hashed: a 200-byte file
    // with a 20-character sum line has a body of 179.
    const size_t body = size - lines.back().size() - 1;
    std::snprintf(want, sizeof want, "sum %016" PRIx64, fnv1a(text, body));
    std::free(data);
    if (lines.back() != want) return refuse(path + ": changed since it was planned (checksum): plan it again");

    Plan p;
    p.dir = dir;
    size_t at = 1;
    // Moves on just when the key matches, so the fields have to be asked for in the order they
    // were written.
    auto field = [&](const char* key, std::string* value) {
        const std::string prefix = std::string(key) + " ";
        if (at >= lines.size() || lines[at].rfind(prefix, 0) != 0) return false;
        *value = lines[at++].substr(prefix.size());
        return true;
    };
    std::string kind, size_s, tile_s, per_s, count_s;
    auto bad = [&](const char* what) { return refuse(path + ": bad " + what + " (line " + std::to_string(at + 1) + ")"); };
    if (!field("kind", &kind) || (kind != "video" && kind != "poster")) return bad("kind");
    p.poster = kind == "poster";
    if (!field("renderer", &p.renderer) || p.renderer.empty()) return bad("renderer");
    // The largest side depends on the kind, which is why kind is read before size.
    if (!field("size", &size_s) || !parse_size(size_s, p.poster ? PLAN_POSTER_SIDE_MAX : 8192, &p.w, &p.h))
        return bad("size");
    if (p.poster) {
        if (!field("tile", &tile_s) || !parse_size(tile_s, 8192, &p.tile_w, &p.tile_h)) return bad("tile size");
    } else if (!field("fps", &p.fps) || !parse_rate(p.fps)) {
        return bad("frame rate");
    }
    int count = 0;
    if (!field("per-task", &per_s) || !parse_whole(per_s, 1, PLAN_PICTURES_MAX, &p.per_task)) return bad("per-task");
    if (!field("count", &count_s) || !parse_whole(count_s, 1, PLAN_PICTURES_MAX, &count)) return bad("count");
    // The product is taken in 64 bits, as columns times rows can outgrow an int. A 1000x700 poster
    // in 300x300 tiles must list 4 x 3 = 12.
    if (p.poster && int64_t(plan_columns(p)) * plan_rows(p) != count) return bad("count of tiles");
    // at is now the first picture line and the extra one is the sum line. This keeps the index in
    // the loop below within lines.
    if (lines.size() != at + size_t(count) + 1) return bad("count of lines");
    const std::string word = p.poster ? "tile " : "frame ";
    for (int k = 0; k < count; k++, at++) {
        const std::string head = word + std::to_string(k) + " ";
        if (lines[at].rfind(head, 0) != 0) return bad(p.poster ? "tile line" : "frame line");
        p.lines.push_back(lines[at].substr(head.size()));
        for (const std::string& t : plan_tokens(p.lines.back()))
            if (!plan_token_ok(t)) return bad("option");
    }
    p.lines.shrink_to_fit();
    // Counts tasks rounded up, as plan_tasks does: 1000 pictures at 3 per task make 334.
    if ((count + p.per_task - 1) / p.per_task > PLAN_TASKS_MAX) return bad("per-task (too many tasks)");
    *plan = std::move(p);
    return true;
}
