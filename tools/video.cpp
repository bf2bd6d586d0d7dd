// tools/video.cpp: vremble-video: zoom videos and posters as plans of
// renderer runs, for one machine or a Slurm cluster. This file: the command
// table, the plans of videos and posters, their batch scripts, and the
// helpers every command shares.
#include "tools/video.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <mpfr.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "plot/plot.h"
#include "image/png_rows.h"
#include "util/util.h"

// Checks the options of a zoom or a poster, turns them into one renderer line per picture, and
// writes these with a Slurm script into a new folder. main picks a command from a table;
// video_plan and video_poster share parse_plan_args, the number checks, find_renderer and
// write_plan_folder. The arguments are checked before the folder is made, and the renderer then
// checks the finished lines, a refusal undoing the folder. Helpers that return false have already
// printed the reason, so callers just return a status. The other helpers find and run programs and
// look for missing pictures.
extern char** environ;

static const char USAGE[] =
    "Usage: vremble-video COMMAND ...\n"
    "Zoom videos and posters as plans of vremble-render runs, on one machine or a Slurm cluster.\n"
    "\n"
    "  plan --centre X,Y --to W [--from W] (--frames N | --seconds S) [--fps F] [--size WxH]\n"
    "       [--maxit N] [--per-task N] [--renderer PATH] -o DIR [-- RENDERER OPTIONS]\n"
    "      a zoom from width --from (default 4) to --to, the widths evenly spaced in their\n"
    "      logarithm, at F frames a second (default 30), each frame --size (default 800x600)\n"
    "  poster [--centre X,Y] [--width W] --size WxH [--tile WxH] [--maxit N] [--per-task N]\n"
    "       [--renderer PATH] [--no-orbit] -o DIR [-- RENDERER OPTIONS]\n"
    "      a picture of up to 1048576 on a side, as tiles of at most 8192 (default 4096x4096);\n"
    "      a deep view's reference orbit is computed once, into DIR/orbit.dat\n"
    "  run DIR [--jobs N]       render the missing pictures here, N renderers at once, each with\n"
    "                           its share of this process's CPUs (default 1)\n"
    "  submit DIR [SBATCH OPTIONS]   sbatch DIR/job.sbatch, a job array of the plan's tasks\n"
    "  check DIR [--submit [SBATCH OPTIONS]]   list the missing or unreadable pictures; submit\n"
    "                           the tasks that hold them again\n"
    "  encode DIR OUT.mp4       the frames as an H.264 video (yuv420p) at the plan's rate, by ffmpeg\n"
    "  stitch DIR OUT.png       the poster's tiles as one PNG, a row at a time\n"
    "\n"
    "Options after '--' go to the renderer as they are (colouring, --formula, --julia, ...);\n"
    "the plan checks them with the renderer itself. DIR/frames/000012.png is frame 12;\n"
    "DIR/tiles/000003.png is tile 3, tiles numbered row by row. Exit status: 0 done, 1 a\n"
    "picture missing or a program or a write that failed, 2 a bad argument or plan.\n";

// Hands back the status it was given, so a command can print its complaint and return in one
// statement. Text beyond 1199 characters is cut off.
int video_fail(int status, const char* format, ...) {
    char line[1200];
    va_list ap;
    va_start(ap, format);
    std::vsnprintf(line, sizeof line, format, ap);
    va_end(ap);
    std::fprintf(stderr, "vremble-video: %s\n", line);
    return status;
}

bool video_read_plan(const char* dir, Plan* plan) {
    std::string error;
    if (plan_read(dir, plan, &error)) return true;
    video_fail(2, "%s", error.c_str());
    return false;
}

std::string video_find_program(const char* name) {
    // A name with a slash is a path already and skips the PATH search, as in a shell.
    if (std::strchr(name, '/')) return access(name, X_OK) == 0 ? name : "";
    const char* path = std::getenv("PATH");
    std::string all = path ? path : "/usr/bin:/bin";
    size_t at = 0;
    // The comparison includes the end of the string, so a trailing colon still yields its last,
    // empty entry. An empty entry means the current directory: "/usr/bin::/bin" tries /usr/bin,
    // then ., then /bin.
    while (at <= all.size()) {
        size_t end = all.find(':', at);
        if (end == std::string::npos) end = all.size();
        const std::string candidate = (end > at ? all.substr(at, end - at) : ".") + "/" + name;
        struct stat st;
        // Directories can pass the X_OK test as well, so the candidate must also be a regular
        // file.
        if (stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(candidate.c_str(), X_OK) == 0)
            return candidate;
        at = end + 1;
    }
    return "";
}

// Waits for the program and returns its exit status, 127 if it could not be started, or 128 plus
// the signal that ended it (137 for signal 9). With quiet, its standard output is discarded and
// the start of its standard error goes into the string; without it, the program writes to this
// process's streams. argv must hold at least the program's name.
int video_run_program(const std::vector<std::string>& argv, std::string* quiet) {
    std::vector<char*> args;
    for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    char err_path[] = "/tmp/vremble-video-XXXXXX";
    int err_fd = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (quiet) {
        // A file, unlike a pipe, needs no reader while the program runs, so a long complaint
        // cannot block it. O_CLOEXEC keeps this descriptor out of the program; the copy made by
        // dup2 stays open there.
        err_fd = mkostemp(err_path, O_CLOEXEC);
        if (err_fd >= 0) {
            // The name goes at once, and the file itself lives until its last descriptor closes,
            // so nothing is left in /tmp however the run ends.
            unlink(err_path);
            posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
            posix_spawn_file_actions_adddup2(&actions, err_fd, STDERR_FILENO);
        }
    }
    pid_t pid;
    int status = 0;
    const bool started = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) == 0;
    posix_spawn_file_actions_destroy(&actions);
    // A signal can interrupt the wait; without the retry, status would be read before the program
    // had ended.
    while (started && waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (err_fd >= 0) {
        char text[2000];
        // The program's standard error shares this descriptor's file offset, which now stands
        // after its last output. pread at 0 reads from the start regardless, up to 1999 bytes.
        const ssize_t n = pread(err_fd, text, sizeof text - 1, 0);
        quiet->assign(text, size_t(n > 0 ? n : 0));
        while (!quiet->empty() && quiet->back() == '\n') quiet->pop_back();
        close(err_fd);
    }
    if (!started) return 127;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Decoding a 1080p frame to its end takes some 10 ms: the pictures are
// looked at on every CPU this process may use.
std::vector<int> video_missing(const Plan& plan, std::vector<std::string>* unreadable) {
    const int n = plan_count(plan);
    // Sized before the threads start: each index is then written by one thread alone and no
    // element moves.
    std::vector<std::string> why(static_cast<size_t>(n));
    // char and not bool, because vector<bool> packs neighbours into one word and threads writing
    // different pictures would race on it.
    std::vector<char> whole(size_t(n), 0);
    // The shared counter gives each picture to one thread, so slow and fast pictures even out with
    // no fixed split.
    std::atomic<int> next{0};
    auto look = [&] {
        for (int k; (k = next.fetch_add(1)) < n;) {
            int x, y, w, h;
            plan_picture_rect(plan, k, &x, &y, &w, &h);
            whole[size_t(k)] = png_complete(plan_picture_path(plan, k).c_str(), w, h, &why[size_t(k)]);
        }
    };
    const int threads = imin(usable_cpus(), 64);
    std::vector<std::thread> pool;
    // Starts at 1 because the calling thread works too: 3 pictures on 8 CPUs start 2 extra
    // threads.
    for (int t = 1; t < threads && t < n; t++) pool.emplace_back(look);
    look();
    // The results may be read only after every thread has been joined.
    for (std::thread& t : pool) t.join();
    std::vector<int> missing;
    for (int k = 0; k < n; k++) {
        if (whole[size_t(k)]) continue;
        missing.push_back(k);
        struct stat st;
        // lstat tells a picture that was never made from one that is there but not whole; only the
        // second adds its reason. A dangling link counts as there, since lstat does not follow it.
        // The reasons therefore do not line up with missing by position.
        if (unreadable && lstat(plan_picture_path(plan, k).c_str(), &st) == 0) unreadable->push_back(why[size_t(k)]);
    }
    return missing;
}

// Joins runs of consecutive indices into the form Slurm's --array takes: 1, 2, 3, 7 becomes
// "1-3,7", and an empty list gives an empty string. The indices must be in ascending order without
// repeats, as video_missing returns them, or runs are split.
std::string video_ranges(const std::vector<int>& indices) {
    std::string out;
    for (size_t i = 0; i < indices.size();) {
        size_t j = i;
        while (j + 1 < indices.size() && indices[j + 1] == indices[j] + 1) j++;
        if (!out.empty()) out += ",";
        out += std::to_string(indices[i]);
        if (j > i) out += "-" + std::to_string(indices[j]);
        i = j + 1;
    }
    return out;
}

// ---- Arguments ------------------------------------------------------------------

// The options of plan and poster, as they come: name, value, and what follows '--'.
struct PlanArgs {
    // Values stay text so that they reach the plan's lines exactly as typed, with all their
    // digits. Fields without a default are empty until given, and the commands test for that.
    std::string centre = "0,0", from = "4", to, width = "4", size = "800x600", tile = "4096x4096";
    std::string fps = "30", frames, seconds, maxit, per_task, renderer, output;
    // The default centre cannot show whether the option was given: a poster accepts 0,0 silently,
    // but a zoom insists on its target.
    bool centre_given = false, no_orbit = false;
    std::vector<std::string> pass;
};

// Digits only, and at most 12 of them, so strtol cannot overflow a 64-bit long. A number outside
// lo..hi is still stored in out, so callers must go by the result.
static bool whole(const std::string& s, long lo, long hi, long* out) {
    if (s.empty() || s.size() > 12) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    *out = std::strtol(s.c_str(), nullptr, 10);
    return *out >= lo && *out <= hi;
}

// Splits at the first x; a second one lands in the height and fails its digit test, so 800x600x2
// is refused. w and h are set only when both sides are good.
static bool size_pair(const std::string& s, int max, int* w, int* h) {
    const size_t x = s.find('x');
    long a, b;
    if (x == std::string::npos || !whole(s.substr(0, x), 1, max, &a) || !whole(s.substr(x + 1), 1, max, &b))
        return false;
    *w = int(a);
    *h = int(b);
    return true;
}

// A number as the renderer reads one: MPFR's syntax, finite as a double.
static bool real(const std::string& s, bool positive, bool* too_small = nullptr) {
    if (s.empty()) return false;
    mpfr_t v;
    mpfr_init2(v, 64);
    char* end = nullptr;
    // MPFR's underflow flag stays set until cleared, so one left by an earlier number would make a
    // plain 0 look too small.
    mpfr_clear_underflow();
    mpfr_strtofr(v, s.c_str(), &end, 0, MPFR_RNDN);
    const bool parsed = end != s.c_str() && *end == '\0';
    // The sign is taken from the MPFR value and not from the double: 1e-1000 becomes 0 as a
    // double, which is finite, yet still counts as positive. 1e400 fails because its double is
    // infinite.
    const bool ok = parsed && mpfr_number_p(v) && std::isfinite(mpfr_get_d(v, MPFR_RNDN)) && (!positive || mpfr_sgn(v) > 0);
    // A zero that came with an underflow was a nonzero number below MPFR's range, which lets
    // width_ok name the smallest width instead of asking for a number above 0.
    if (too_small) *too_small = parsed && mpfr_zero_p(v) && mpfr_underflow_p() && s[0] != '-';
    mpfr_clear(v);
    return ok;
}

static bool width_ok(const char* option, const std::string& s) {
    bool too_small = false;
    if (real(s, true, &too_small)) return true;
    if (too_small) video_fail(2, "bad %s '%s': below the smallest width, %s", option, s.c_str(), LOCATION_WIDTH_MIN);
    else video_fail(2, "bad %s '%s': expected a finite number above 0", option, s.c_str());
    return false;
}

// Exactly one comma is allowed, so 1,2,3 is refused. Either part may be zero or negative.
static bool centre_ok(const std::string& s) {
    const size_t comma = s.find(',');
    if (comma != std::string::npos && s.find(',', comma + 1) == std::string::npos && real(s.substr(0, comma), false) &&
        real(s.substr(comma + 1), false))
        return true;
    video_fail(2, "bad --centre '%s': expected two finite numbers X,Y", s.c_str());
    return false;
}

// The options the plan sets in every line itself.
static const char* const PLAN_OWNS[] = {"-o", "--output", "--plan", "--index", "--check", "--orbit", "--size",
                                        "--tile", "--centre", "--width", "--maxit"};

// False (a line said why) for anything the command does not take.
static bool parse_plan_args(int argc, char** argv, bool poster, PlanArgs* a) {
    // value points into the caller's PlanArgs, and the two flags say which command takes the
    // option, so --fps is unknown to poster and --tile to plan.
    struct Option { const char* name; std::string* value; bool video, poster; };
    const Option OPTIONS[] = {
        {"--centre", &a->centre, true, true},     {"--from", &a->from, true, false},
        {"--to", &a->to, true, false},            {"--width", &a->width, false, true},
        {"--frames", &a->frames, true, false},    {"--seconds", &a->seconds, true, false},
        {"--fps", &a->fps, true, false},          {"--size", &a->size, true, true},
        {"--tile", &a->tile, false, true},        {"--maxit", &a->maxit, true, true},
        {"--per-task", &a->per_task, true, true}, {"--renderer", &a->renderer, true, true},
        {"-o", &a->output, true, true},           {"--output", &a->output, true, true},
    };
    for (int i = 0; i < argc; i++) {
        std::string name = argv[i], value;
        // Everything after this marker is kept unread and is checked only once the loop is done.
        if (name == "--") {
            for (int j = i + 1; j < argc; j++) a->pass.push_back(argv[j]);
            break;
        }
        if (poster && name == "--no-orbit") {
            a->no_orbit = true;
            continue;
        }
        const size_t eq = name.find('=');
        // Only names with two dashes take their value after '='; -o=DIR is looked up whole and
        // found unknown.
        const bool inline_value = name.rfind("--", 0) == 0 && eq != std::string::npos;
        if (inline_value) {
            value = name.substr(eq + 1);
            name.resize(eq);
        }
        const Option* o = nullptr;
        for (const Option& c : OPTIONS)
            if (name == c.name && (poster ? c.poster : c.video)) o = &c;
        if (!o) {
            video_fail(2, "%s: unknown option '%s' (renderer options go after '--'; see --help)",
                       poster ? "poster" : "plan", argv[i]);
            return false;
        }
        if (!inline_value) {
            if (i + 1 >= argc) {
                video_fail(2, "%s needs a value", name.c_str());
                return false;
            }
            // The next argument is the value even when it begins with a dash, so --centre -0.5,0
            // works. When an option is repeated, the last one stands.
            value = argv[++i];
        }
        *o->value = value;
        if (name == "--centre") a->centre_given = true;
    }
    // A plan line is split again at its spaces, so an option holding one would come back as two,
    // and an empty one would vanish.
    for (const std::string& t : a->pass) {
        if (!plan_token_ok(t)) {
            video_fail(2, "renderer option '%s': empty, or with spaces or control characters", t.c_str());
            return false;
        }
        // Cutting at '=' catches --size=10x10 as well as --size.
        const std::string name = t.substr(0, t.find('='));
        for (const char* own : PLAN_OWNS)
            if (name == own) {
                video_fail(2, "renderer option %s: the plan sets it (give it before '--', if at all)", own);
                return false;
            }
    }
    if (a->output.empty()) {
        video_fail(2, "-o DIR: missing the plan's folder");
        return false;
    }
    return true;
}

// The vremble-render beside this program, unless one was named.
static bool find_renderer(PlanArgs* a) {
    if (a->renderer.empty()) {
        char self[PATH_MAX];
        // readlink adds no terminating zero, hence the byte kept free for it.
        // /opt/bin/vremble-video leads to /opt/bin/vremble-render.
        const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
        if (n > 0) {
            self[n] = '\0';
            std::string dir = self;
            a->renderer = dir.substr(0, dir.rfind('/')) + "/vremble-render";
        }
    }
    char full[PATH_MAX];
    // The plan stores the resolved absolute path, because the tasks may start in another directory
    // than this command did.
    if (a->renderer.empty() || !realpath(a->renderer.c_str(), full) || access(full, X_OK) != 0) {
        video_fail(2, "no renderer at '%s' (give one with --renderer PATH)", a->renderer.c_str());
        return false;
    }
    if (!plan_token_ok(full)) {
        video_fail(2, "the renderer's path '%s' has spaces", full);
        return false;
    }
    a->renderer = full;
    return true;
}

// Pictures per task: as given, or as few as keep the job array within Slurm's limit.
static bool per_task_ok(const PlanArgs& a, long pictures, long* per) {
    *per = (pictures + PLAN_TASKS_MAX - 1) / PLAN_TASKS_MAX;
    // The rounded-up quotient computed above stands when nothing was given: 2500 pictures make 3
    // per task and 834 tasks. Asking for 2 would need 1250 tasks and is refused below.
    if (a.per_task.empty()) return true;
    if (whole(a.per_task, 1, PLAN_PICTURES_MAX, per) && (pictures + *per - 1) / *per <= PLAN_TASKS_MAX) return true;
    video_fail(2, "bad --per-task '%s': expected 1.. with at most %d tasks", a.per_task.c_str(), PLAN_TASKS_MAX);
    return false;
}

// ---- Writing the plan folder -------------------------------------------------------

// Single-quoted for the shell.
static std::string quoted(const std::string& s) {
    // Inside single quotes the shell gives no character a meaning except the quote itself, which
    // is written by closing, adding an escaped quote and reopening: it's becomes 'it'\''s'.
    std::string out = "'";
    for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// The job array's script: task T renders pictures T * per-task onwards. A
// picture that cannot be written (status 1: a full disk, a folder gone for
// a while) puts the task back in the queue, a few times at most; Slurm runs
// it again, and the pictures it finished are skipped.
static std::string job_script(const Plan& plan, const std::string& dir) {
    const std::string name = dir.substr(dir.find_last_of('/') + 1);
    std::string s = "#!/bin/bash\n";
    s += "# vremble-video's job array for the plan in " + dir + ": sbatch this file\n";
    s += "# (or vremble-video submit DIR); vremble-video check DIR --submit sends the\n";
    s += "# tasks whose pictures are missing again. Task T renders pictures\n";
    s += "# T * " + std::to_string(plan.per_task) + " onwards, " + std::to_string(plan.per_task) + " of them.\n";
    s += "#SBATCH --job-name=vremble-" + name + "\n";
    // Slurm's range includes both ends, so 834 tasks are 0-833.
    s += "#SBATCH --array=0-" + std::to_string(plan_tasks(plan) - 1) + "\n";
    s += "#SBATCH --requeue\n";
    // A requeued task writes to the same log file again; appending keeps what its earlier run
    // said.
    s += "#SBATCH --open-mode=append\n";
    s += "#SBATCH --output=" + dir + "/logs/task-%a.log\n";
    s += "renderer=" + quoted(plan.renderer) + "\n";
    s += "plan=" + quoted(dir) + "\n";
    s += "per_task=" + std::to_string(plan.per_task) + "\n";
    s += "count=" + std::to_string(plan_count(plan)) + "\n";
    s += "requeues_max=3\n";
    // The :? form stops the script with this message when it is run outside a job array, where no
    // task number exists.
    s += "task=\"${SLURM_ARRAY_TASK_ID:?not a task of a job array}\"\n";
    s += "first=$((task * per_task))\n";
    // The test against count shortens the last task: with 2500 pictures at 3 each, task 833 starts
    // at 2499 and renders just that one.
    s += "for ((k = first; k < first + per_task && k < count; k++)); do\n";
    s += "  \"$renderer\" --plan \"$plan\" --index \"$k\"\n";
    s += "  status=$?\n";
    s += "  if [ \"$status\" -eq 1 ] && [ \"${SLURM_RESTART_COUNT:-0}\" -lt \"$requeues_max\" ]; then\n";
    s += "    echo \"picture $k could not be written: task $task goes back in the queue\" >&2\n";
    // Exit 0 follows only a requeue that Slurm accepted; if scontrol fails, the task ends with
    // status 1.
    s += "    scontrol requeue \"${SLURM_ARRAY_JOB_ID}_${task}\" && exit 0\n";
    s += "    exit 1\n";
    // Any other failure, such as a bad option, would only repeat itself, so the task stops at once
    // with that status. A status 1 also ends here once the requeues are used up.
    s += "  elif [ \"$status\" -ne 0 ]; then\n";
    s += "    exit \"$status\"\n";
    s += "  fi\n";
    s += "done\n";
    return s;
}

// Makes dir (which may exist, empty) with its folders, writes the plan and
// has the renderer check every line; undoes what it made when anything fails.
static int write_plan_folder(Plan* plan, const std::string& dir_given) {
    // Remembers whether the folder is ours, so that a failure never removes an empty one the user
    // had already made.
    const bool made = mkdir(dir_given.c_str(), 0755) == 0;
    if (!made && errno != EEXIST) return video_fail(1, "cannot make %s: %s", dir_given.c_str(), std::strerror(errno));
    char full[PATH_MAX];
    if (!realpath(dir_given.c_str(), full))
        return video_fail(1, "cannot find %s: %s", dir_given.c_str(), std::strerror(errno));
    const std::string dir = full;
    // A folder holding anything already (another plan and its pictures) is left alone.
    int entries = 0;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) entries += std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0;
        closedir(d);
    }
    // Returns without undo, which would delete the plan files of whoever owns the folder.
    if (entries > 0) return video_fail(2, "%s is not empty (another plan?): plan into a new folder", dir.c_str());
    // Tested on the resolved path, since a space may sit in a parent folder that the given name
    // does not show.
    if (!plan_token_ok(dir)) {
        if (made) rmdir(dir.c_str());
        return video_fail(2, "the plan's folder '%s' has spaces", dir.c_str());
    }
    // Must be set before the next lines, which build the picture folder's and the orbit's paths
    // from it.
    plan->dir = dir;
    const std::string pictures = plan_folder(*plan), logs = dir + "/logs", plan_path = dir + "/plan.txt",
                      job_path = dir + "/job.sbatch";
    // Files go before folders because rmdir removes only empty ones. Removing something that was
    // never made just fails without effect, so this serves a failure at any step.
    auto undo = [&] {
        for (const std::string& f : {plan_path, job_path, plan_orbit_path(*plan)}) unlink(f.c_str());
        rmdir(pictures.c_str());
        rmdir(logs.c_str());
        if (made) rmdir(dir.c_str());
    };
    char reason[300];
    const std::string text = plan_text(*plan), job = job_script(*plan, dir);
    if (mkdir(pictures.c_str(), 0755) != 0 || mkdir(logs.c_str(), 0755) != 0 ||
        !file_save(plan_path.c_str(), text.data(), text.size(), 0, reason, sizeof reason) ||
        !file_save(job_path.c_str(), job.data(), job.size(), 0, reason, sizeof reason) ||
        chmod(job_path.c_str(), 0755) != 0) {
        // Saved first: the unlink and rmdir calls in undo can overwrite errno.
        const int err = errno;
        undo();
        return video_fail(1, "cannot write the plan in %s: %s", dir.c_str(), std::strerror(err));
    }
    // The renderer itself reads every line: options it does not take are found now, not on the cluster.
    std::string said;
    const int status = video_run_program({plan->renderer, "--plan", dir, "--check"}, &said);
    if (status != 0) {
        undo();
        // Keeps only the last line of the renderer's complaint. Without a newline, find_last_of
        // returns npos, npos + 1 wraps to 0, and the whole text is kept.
        const std::string why = said.substr(said.find_last_of('\n') + 1);
        return video_fail(2, "nothing planned: %s", why.empty() ? "the renderer did not run" : why.c_str());
    }
    return 0;
}

// ---- plan ---------------------------------------------------------------------------

static std::string common_options(const PlanArgs& a) {
    // Each option brings its own leading space, so the result can follow the width directly and
    // may be empty. The --maxit text is not checked here but by the renderer's --check run in
    // write_plan_folder.
    std::string s;
    if (!a.maxit.empty()) s += " --maxit " + a.maxit;
    for (const std::string& t : a.pass) s += " " + t;
    return s;
}

int video_plan(int argc, char** argv) {
    PlanArgs a;
    if (!parse_plan_args(argc, argv, false, &a)) return 2;
    if (!a.centre_given) return video_fail(2, "plan: --centre X,Y: the point to zoom to is missing");
    if (a.to.empty()) return video_fail(2, "plan: --to W: the last frame's width is missing");
    if (!centre_ok(a.centre) || !width_ok("--from", a.from) || !width_ok("--to", a.to)) return 2;
    Plan plan;
    if (!size_pair(a.size, 8192, &plan.w, &plan.h))
        return video_fail(2, "bad --size '%s': expected WxH with each side 1..8192", a.size.c_str());
    char* end = nullptr;
    const double fps = std::strtod(a.fps.c_str(), &end);
    // Written as a negated range so that NaN, for which every comparison is false, is refused too.
    if (a.fps.empty() || *end || !(fps > 0.0 && fps <= 1000.0))
        return video_fail(2, "bad --fps '%s': expected a number above 0, at most 1000", a.fps.c_str());
    plan.fps = a.fps;
    long frames = 0;
    // The two emptiness tests are equal when both options are given or neither is, and both cases
    // are refused.
    if (!a.frames.empty() == !a.seconds.empty()) return video_fail(2, "plan: give --frames N or --seconds S (one of them)");
    if (!a.frames.empty() && !whole(a.frames, 1, PLAN_PICTURES_MAX, &frames))
        return video_fail(2, "bad --frames '%s': expected 1..%d", a.frames.c_str(), PLAN_PICTURES_MAX);
    if (!a.seconds.empty()) {
        const double seconds = std::strtod(a.seconds.c_str(), &end);
        // Rounded to whole frames: 10 seconds at 29.97 is 299.7 and gives 300. The range is tested
        // on the double, before the conversion to long, so NaN and huge values never reach it.
        const double n = std::round(seconds * fps);
        if (*end || !(n >= 1.0 && n <= PLAN_PICTURES_MAX))
            return video_fail(2, "bad --seconds '%s': expected a time of 1 to %d frames", a.seconds.c_str(),
                              PLAN_PICTURES_MAX);
        frames = long(n);
    }
    long per = 0;
    if (!per_task_ok(a, frames, &per)) return 2;
    plan.per_task = int(per);
    if (!find_renderer(&a)) return 2;
    plan.renderer = a.renderer;

    // Frame k's width: exp(log from + k / (n - 1) (log to - log from)), in
    // MPFR (the widths go far below the doubles' range), printed with more
    // digits than the renderer's 64-bit width holds; the first and the last
    // are the widths as given.
    mpfr_t lo, hi, t;
    mpfr_inits2(160, lo, hi, t, (mpfr_ptr)nullptr);
    mpfr_strtofr(lo, a.from.c_str(), nullptr, 0, MPFR_RNDN);
    mpfr_strtofr(hi, a.to.c_str(), nullptr, 0, MPFR_RNDN);
    mpfr_log(lo, lo, MPFR_RNDN);
    mpfr_log(hi, hi, MPFR_RNDN);
    // From here on hi holds the difference of the two logarithms, not the logarithm of the last
    // width.
    mpfr_sub(hi, hi, lo, MPFR_RNDN);
    const std::string common = common_options(a);
    for (long k = 0; k < frames; k++) {
        std::string width;
        // This case comes first, so a single frame takes --from, and the division by frames - 1
        // below never sees zero.
        if (k == 0) width = a.from;
        else if (k == frames - 1) width = a.to;
        else {
            // Equal steps in the logarithm are equal ratios of width: 5 frames from 4 to 0.25 get
            // 4, 2, 1, 0.5 and 0.25.
            mpfr_mul_si(t, hi, k, MPFR_RNDN);
            mpfr_div_si(t, t, frames - 1, MPFR_RNDN);
            mpfr_add(t, t, lo, MPFR_RNDN);
            mpfr_exp(t, t, MPFR_RNDN);
            char text[80];
            mpfr_snprintf(text, sizeof text, "%.24Rg", t);
            width = text;
        }
        plan.lines.push_back("--size " + a.size + " --centre " + a.centre + " --width " + width + common);
    }
    mpfr_clears(lo, hi, t, (mpfr_ptr)nullptr);
    const int status = write_plan_folder(&plan, a.output);
    if (status != 0) return status;
    std::printf("%s: %ld frames of %s at %s a second, %d tasks of %d; sbatch %s/job.sbatch, or vremble-video run %s\n",
                plan.dir.c_str(), frames, a.size.c_str(), plan.fps.c_str(), plan_tasks(plan), plan.per_task,
                plan.dir.c_str(), plan.dir.c_str());
    return 0;
}

// ---- poster --------------------------------------------------------------------------

int video_poster(int argc, char** argv) {
    PlanArgs a;
    if (!parse_plan_args(argc, argv, true, &a)) return 2;
    if (!centre_ok(a.centre) || !width_ok("--width", a.width)) return 2;
    Plan plan;
    plan.poster = true;
    if (!size_pair(a.size, PLAN_POSTER_SIDE_MAX, &plan.w, &plan.h))
        return video_fail(2, "bad --size '%s': expected WxH with each side 1..%d", a.size.c_str(), PLAN_POSTER_SIDE_MAX);
    if (!size_pair(a.tile, 8192, &plan.tile_w, &plan.tile_h))
        return video_fail(2, "bad --tile '%s': expected WxH with each side 1..8192", a.tile.c_str());
    // The stitcher reads a row of tiles at once, each an open file.
    if (plan_columns(plan) > 512) return video_fail(2, "--tile '%s': more than 512 tiles across", a.tile.c_str());
    const long tiles = long(plan_columns(plan)) * plan_rows(plan);
    // This limit must hold before the loop below, which narrows each tile number to int and stores
    // a line for it.
    if (tiles > PLAN_PICTURES_MAX) return video_fail(2, "--tile '%s': %ld tiles are too many", a.tile.c_str(), tiles);
    long per = 0;
    if (!per_task_ok(a, tiles, &per)) return 2;
    plan.per_task = int(per);
    if (!find_renderer(&a)) return 2;
    plan.renderer = a.renderer;
    const std::string common = common_options(a);
    for (long k = 0; k < tiles; k++) {
        int x, y, w, h;
        plan.lines.push_back("");   // the rectangle comes from the plan's geometry
        plan_picture_rect(plan, int(k), &x, &y, &w, &h);
        // Size, centre and width describe the whole poster in each line; only the rectangle
        // differs. For 10000x5000 in tiles of 4096x4096, tile 5 is the last of 3 columns and 2
        // rows: --tile 8192,4096,1808x904.
        plan.lines.back() = "--size " + a.size + " --tile " + std::to_string(x) + "," + std::to_string(y) + "," +
                            std::to_string(w) + "x" + std::to_string(h) + " --centre " + a.centre + " --width " +
                            a.width + common;
    }
    const int status = write_plan_folder(&plan, a.output);
    // From here on the folder stays: if the orbit run below fails, the command returns 1, but the
    // plan is complete and can still be run.
    if (status != 0) return status;
    // The tiles' reference orbit, once for all of them (a double plot needs none).
    if (!a.no_orbit && video_run_program({plan.renderer, "--plan", plan.dir, "--orbit"}) != 0)
        return video_fail(1, "the reference orbit could not be written; each tile computes its own");
    std::printf("%s: a %s poster in %ld tiles of at most %s, %d tasks of %d; sbatch %s/job.sbatch, or "
                "vremble-video run %s\n",
                plan.dir.c_str(), a.size.c_str(), tiles, a.tile.c_str(), plan_tasks(plan), plan.per_task,
                plan.dir.c_str(), plan.dir.c_str());
    return 0;
}

// ---- The command table ----------------------------------------------------------------

struct VideoCommand {
    const char* name;
    // Gets only the arguments after the command's name, and its result becomes the program's exit
    // status.
    int (*run)(int argc, char** argv);
};
static const VideoCommand COMMANDS[] = {
    {"plan",   video_plan},   {"poster", video_poster}, {"run",    video_run},    {"check", video_check},
    {"submit", video_submit}, {"encode", video_encode}, {"stitch", video_stitch},
};

int main(int argc, char** argv) {
    if (argc < 2) return video_fail(2, "no command given (see --help)");
    if (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0) {
        std::fputs(USAGE, stdout);
        return 0;
    }
    for (const VideoCommand& c : COMMANDS)
        if (std::strcmp(argv[1], c.name) == 0) return c.run(argc - 2, argv + 2);
    return video_fail(2, "unknown command '%s' (see --help)", argv[1]);
}
