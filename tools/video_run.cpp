// tools/video_run.cpp: vremble-video's commands on a plan folder: rendering
// the missing pictures here, checking and submitting to Slurm, encoding the
// frames with ffmpeg and stitching a poster's tiles.
#include <sched.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fcntl.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include "image/png_rows.h"
#include "tools/video.h"
#include "util/util.h"

// "1h02m", "3m20s", "12s".
static std::string duration_text(double seconds) {
    // Rounding comes first so the carry reaches the larger unit: 59.6 becomes 60 and prints
    // "1m00s", never "60s". From an hour up the seconds are dropped: 3725 gives 3725 / 3600 = 1
    // and 3725 / 60 % 60 = 2, so "1h02m".
    const long s = long(seconds + 0.5);
    char text[40];
    if (s >= 3600) std::snprintf(text, sizeof text, "%ldh%02ldm", s / 3600, s / 60 % 60);
    else if (s >= 60) std::snprintf(text, sizeof text, "%ldm%02lds", s / 60, s % 60);
    else std::snprintf(text, sizeof text, "%lds", s);
    return text;
}

static const char* picture_word(const Plan& plan) { return plan.poster ? "tiles" : "frames"; }

// ---- run -------------------------------------------------------------------------

// The CPUs this process may use, shared out: renderer j of n takes the jth
// slice, and its plot's workers follow it.
static void cpu_share(int j, int n, cpu_set_t* out) {
    cpu_set_t all;
    // Cleared before the query, so a failed query leaves an empty set, which start_renderer takes
    // as "do not pin".
    CPU_ZERO(out);
    if (sched_getaffinity(0, sizeof all, &all) != 0) return;
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE; c++)
        if (CPU_ISSET(c, &all)) cpus.push_back(c);
    // Each slice ends where the next begins, so no CPU is lost or given twice. With 10 CPUs and n
    // = 3 the slices are 0-3, 3-6 and 6-10, the end excluded: 3, 3 and 4 CPUs. With fewer CPUs
    // than renderers some slices are empty.
    const size_t from = cpus.size() * size_t(j) / size_t(n), to = cpus.size() * size_t(j + 1) / size_t(n);
    for (size_t k = from; k < to; k++) CPU_SET(cpus[k], out);
}

// Starts the renderer on picture k with the CPUs of share j of n; its
// report line is dropped (the progress line says it), its errors are not.
static pid_t start_renderer(const Plan& plan, int k, int j, int n) {
    const pid_t pid = fork();
    // The parent leaves here, with the child's pid or -1 when fork failed; everything below runs
    // in the child alone and must not return into video_run's loop.
    if (pid != 0) return pid;
    cpu_set_t share;
    cpu_share(j, n, &share);
    // A lone renderer keeps the CPUs the process already has. The affinity set here survives the
    // exec, as does the redirected standard output below.
    if (n > 1 && CPU_COUNT(&share) > 0) sched_setaffinity(0, sizeof share, &share);
    const int null = open("/dev/null", O_WRONLY);
    if (null >= 0) dup2(null, STDOUT_FILENO);
    const std::string index = std::to_string(k);
    execl(plan.renderer.c_str(), plan.renderer.c_str(), "--plan", plan.dir.c_str(), "--index", index.c_str(),
          static_cast<char*>(nullptr));
    // Reached only when execl failed, since on success it does not return. The child leaves with
    // _exit so that it does not flush stdio buffers copied from the parent; video_run then counts
    // the 127 as a failed picture.
    std::fprintf(stderr, "vremble-video: cannot run %s: %s\n", plan.renderer.c_str(), std::strerror(errno));
    _exit(127);
}

// Keeps up to `slots` renderers going, one picture each, refilling a slot as soon as its child
// ends. A failed picture is not tried again in the same run; running the command again picks it
// up, because the work list is made from what is missing.
int video_run(int argc, char** argv) {
    if (argc < 1) return video_fail(2, "run DIR [--jobs N]: the plan's folder is missing");
    long jobs = 1;
    for (int i = 1; i < argc; i++) {
        char* end = nullptr;
        if (std::strcmp(argv[i], "--jobs") == 0 && i + 1 < argc) {
            jobs = std::strtol(argv[++i], &end, 10);
            // *end refuses trailing text such as "4x"; an empty argument parses as 0 and falls to
            // the range test.
            if (*end || jobs < 1 || jobs > 4096) return video_fail(2, "bad --jobs '%s': expected 1..4096", argv[i]);
        } else {
            return video_fail(2, "run: unknown option '%s' (see --help)", argv[i]);
        }
    }
    Plan plan;
    if (!video_read_plan(argv[0], &plan)) return 2;
    const std::vector<int> todo = video_missing(plan, nullptr);
    const int total = plan_count(plan);
    // No more renderers than asked for, than usable CPUs, or than pictures to do: --jobs 8 on 16
    // CPUs with 3 missing gives 3, so the CPUs are shared among three and not eight. The inner 1
    // keeps the count from falling to 0, a divisor in cpu_share, when nothing is missing.
    const int slots = int(imin(imin(int(jobs), usable_cpus()), imax(1, int(todo.size()))));
    const bool tty = isatty(STDOUT_FILENO);
    auto start = std::chrono::steady_clock::now();
    // The pid at work in each slot, 0 for a free one; `busy` counts the nonzero entries and must
    // change together with them. The slot number is also the CPU share, so a new renderer takes
    // over the CPUs of the one that ended.
    std::vector<pid_t> running(size_t(slots), 0);
    size_t next = 0;
    int failed = 0;
    int rendered = 0, busy = 0;
    while (next < todo.size() || busy > 0) {
        // Fills every free slot before waiting, so the wait below always has a child to wait for.
        for (int j = 0; j < slots && next < todo.size(); j++)
            if (running[size_t(j)] == 0) {
                const pid_t pid = start_renderer(plan, todo[next], j, slots);
                if (pid < 0) return video_fail(1, "cannot start a renderer: %s", std::strerror(errno));
                running[size_t(j)] = pid;
                busy++;
                next++;
            }
        int status = 0;
        const pid_t pid = wait(&status);
        if (pid < 0) {
            // A signal cut the wait short; no child was reaped, so the slots stay as they are and
            // the loop waits again.
            if (errno == EINTR) continue;
            break;
        }
        for (int j = 0; j < slots; j++)
            if (running[size_t(j)] == pid) {
                running[size_t(j)] = 0;
                busy--;
            }
        // Which picture it was is not needed: what is missing is asked of the files at the end.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) rendered++;
        else failed++;
        // Pictures already there before the run count as done: of 100 with 10 to do, after 4
        // rendered and 1 failed, done is 100 - 10 + 4 = 94 and left is 10 - 4 - 1 = 5.
        const int done = total - int(todo.size()) + rendered;
        const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        const int left = int(todo.size()) - rendered - failed;
        // Wall time per finished picture already reflects the renderers working side by side, so
        // it is not divided by slots: 120 s for 4 pictures with 6 left gives 180 s, "3m00s".
        // Nothing is shown until one has succeeded, which also avoids dividing by zero.
        const std::string eta = rendered > 0 ? ", about " + duration_text(elapsed / rendered * left) + " left" : "";
        // On a terminal the line is rewritten in place, and the trailing spaces cover the end of a
        // longer line before it; in a log each update is a line of its own.
        std::printf("%s%s: %d done, %d left%s%s", tty ? "\r" : "", picture_word(plan), done, left, eta.c_str(),
                    tty ? "   " : "\n");
        std::fflush(stdout);
    }
    if (tty && !todo.empty()) std::printf("\n");
    // The files decide the result, not the exit statuses: a renderer that returned 0 without
    // leaving a whole picture still makes the run fail.
    const std::vector<int> missing = video_missing(plan, nullptr);
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!missing.empty())
        return video_fail(1, "%s: %zu of %d %s still missing: %s", plan.dir.c_str(), missing.size(), total,
                          picture_word(plan), video_ranges(missing).c_str());
    std::printf("%s: all %d %s complete (%d rendered in %s)\n", plan.dir.c_str(), total, picture_word(plan), rendered,
                duration_text(elapsed).c_str());
    return 0;
}

// ---- check and submit --------------------------------------------------------------

static int sbatch(const Plan& plan, const std::vector<std::string>& options, const std::string& array) {
    const std::string script = plan.dir + "/job.sbatch";
    if (access(script.c_str(), R_OK) != 0) return video_fail(1, "%s: %s (plan again)", script.c_str(), std::strerror(errno));
    const std::string program = video_find_program("sbatch");
    if (program.empty())
        return video_fail(1, "sbatch not found: Slurm's client is not installed here (Debian: slurm-client)");
    std::vector<std::string> argv{program};
    if (!array.empty()) argv.push_back("--array=" + array);
    // The options go before the script, because sbatch hands whatever follows the script's name to
    // the script itself.
    argv.insert(argv.end(), options.begin(), options.end());
    argv.push_back(script);
    const int status = video_run_program(argv);
    return status == 0 ? 0 : video_fail(1, "sbatch failed (status %d)", status);
}

int video_submit(int argc, char** argv) {
    if (argc < 1) return video_fail(2, "submit DIR [SBATCH OPTIONS]: the plan's folder is missing");
    Plan plan;
    if (!video_read_plan(argv[0], &plan)) return 2;
    // An empty array adds no --array option, so the job script is submitted as it was written.
    return sbatch(plan, std::vector<std::string>(argv + 1, argv + argc), "");
}

int video_check(int argc, char** argv) {
    if (argc < 1) return video_fail(2, "check DIR [--submit [SBATCH OPTIONS]]: the plan's folder is missing");
    const bool submit = argc >= 2 && std::strcmp(argv[1], "--submit") == 0;
    if (argc >= 2 && !submit) return video_fail(2, "check: unknown option '%s' (see --help)", argv[1]);
    Plan plan;
    if (!video_read_plan(argv[0], &plan)) return 2;
    std::vector<std::string> unreadable;
    const std::vector<int> missing = video_missing(plan, &unreadable);
    for (const std::string& why : unreadable) std::printf("unreadable: %s\n", why.c_str());
    if (missing.empty()) {
        std::printf("%s: all %d %s complete\n", plan.dir.c_str(), plan_count(plan), picture_word(plan));
        return 0;
    }
    std::printf("%s: %zu of %d %s missing or unreadable: %s\n", plan.dir.c_str(), missing.size(), plan_count(plan),
                picture_word(plan), video_ranges(missing).c_str());
    if (submit) {
        // The tasks that hold them; their finished pictures are skipped.
        std::set<int> tasks;
        // A task covers per_task consecutive pictures, and the set keeps each task once, in order:
        // with per_task 10, missing pictures 3, 7 and 25 give tasks 0 and 2.
        for (int k : missing) tasks.insert(k / plan.per_task);
        const std::string array = video_ranges(std::vector<int>(tasks.begin(), tasks.end()));
        std::printf("submitting tasks %s again\n", array.c_str());
        // Flushed before sbatch runs, so that its own output comes after these lines even when
        // standard output is a file or a pipe.
        std::fflush(stdout);
        sbatch(plan, std::vector<std::string>(argv + 2, argv + argc), array);
    }
    // Also after a submission that went through: the pictures are still missing at this moment.
    return 1;
}

// ---- encode --------------------------------------------------------------------------

int video_encode(int argc, char** argv) {
    if (argc != 2) return video_fail(2, "encode DIR OUT.mp4: expected the plan's folder and the video's file");
    Plan plan;
    if (!video_read_plan(argv[0], &plan)) return 2;
    if (plan.poster) return video_fail(2, "encode: %s plans a poster (stitch it)", plan.dir.c_str());
    // Checked before ffmpeg starts, since its numbered input ends at a gap and a missing frame
    // could cut the video short.
    const std::vector<int> missing = video_missing(plan, nullptr);
    if (!missing.empty())
        return video_fail(1, "%zu of %d frames missing or unreadable (%s): vremble-video run or check %s first",
                          missing.size(), plan_count(plan), video_ranges(missing).c_str(), plan.dir.c_str());
    const std::string ffmpeg = video_find_program("ffmpeg");
    if (ffmpeg.empty()) return video_fail(1, "ffmpeg not found: it encodes the video (Debian: apt-get install ffmpeg)");

    // Into a new file beside the video, renamed over it once ffmpeg is done.
    const std::string out = argv[1];
    const size_t slash = out.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : out.substr(0, slash);
    const std::string name = slash == std::string::npos ? out : out.substr(slash + 1);
    const size_t dot = name.rfind('.');
    // A name whose only dot comes first, such as ".mp4", counts as having no extension.
    const std::string ext = dot == std::string::npos || dot == 0 ? "" : name.substr(dot);
    // In the same folder, so the rename stays within one file system and replaces the old video in
    // one step. The extension is repeated at the end because ffmpeg picks the container by it:
    // "film.mp4" gives "./.film.mp4.XXXXXX.mp4", and mkstemps is told how many characters follow
    // the Xs.
    std::string temp = folder + "/." + name + ".XXXXXX" + ext;
    const int fd = mkstemps(&temp[0], int(ext.size()));
    if (fd < 0) return video_fail(1, "cannot create a file in %s: %s", folder.c_str(), std::strerror(errno));
    // umask can only be read by setting it, so it is put back at once. mkstemps makes the file
    // 0600; with a mask of 022 it becomes 0644.
    const mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);   // as a file ffmpeg made itself
    close(fd);
    // -y is needed because the temporary file already exists. The pad filter rounds each side up
    // to even: 1279x719 becomes 1280x720.
    std::vector<std::string> args{ffmpeg, "-hide_banner", "-loglevel", "error", "-nostdin", "-y",
                                  "-framerate", plan.fps, "-i", plan_folder(plan) + "/%06d.png",
                                  "-c:v", "libx264", "-pix_fmt", "yuv420p",
                                  // yuv420p takes even sides only.
                                  "-vf", "pad=ceil(iw/2)*2:ceil(ih/2)*2"};
    // Without an extension ffmpeg has nothing to choose the container by, so it is named.
    if (ext.empty()) args.insert(args.end(), {"-f", "mp4"});
    args.push_back(temp);
    const int status = video_run_program(args);
    if (status != 0 || rename(temp.c_str(), out.c_str()) != 0) {
        // Saved before unlink, which may change errno. The rename is tried only after ffmpeg
        // succeeded, so on failure the old video is untouched.
        const int err = errno;
        unlink(temp.c_str());
        if (status != 0) return video_fail(1, "ffmpeg failed (status %d); %s left as it was", status, out.c_str());
        return video_fail(1, "cannot write %s: %s", out.c_str(), std::strerror(err));
    }
    std::printf("%s: %d frames at %s a second, H.264 (yuv420p)\n", out.c_str(), plan_count(plan), plan.fps.c_str());
    return 0;
}

// ---- stitch --------------------------------------------------------------------------

// One row of tiles at a time, each tile read a row at a time: the poster
// never sits in memory, only one of its rows.
int video_stitch(int argc, char** argv) {
    if (argc != 2) return video_fail(2, "stitch DIR OUT.png: expected the plan's folder and the poster's file");
    Plan plan;
    if (!video_read_plan(argv[0], &plan)) return 2;
    if (!plan.poster) return video_fail(2, "stitch: %s plans a video (encode it)", plan.dir.c_str());
    const std::vector<int> missing = video_missing(plan, nullptr);
    if (!missing.empty())
        return video_fail(1, "%zu of %d tiles missing or unreadable (%s): vremble-video run or check %s first",
                          missing.size(), plan_count(plan), video_ranges(missing).c_str(), plan.dir.c_str());
    std::string error;
    PngRowWriter* out = png_rows_create(argv[1], plan.w, plan.h, &error);
    if (!out) return video_fail(1, "%s", error.c_str());
    // One row of the whole poster, three bytes a pixel, reused for every row.
    std::vector<uint8_t> row(size_t(plan.w) * 3);
    const int cols = plan_columns(plan);
    // One open reader per column; null marks a column not opened, as when opening stops halfway
    // through a row.
    std::vector<PngRowReader*> tiles(size_t(cols), nullptr);
    bool ok = true;
    for (int r = 0; ok && r < plan_rows(plan); r++) {
        int x = 0, y = 0, w = 0, h = 0;
        for (int c = 0; ok && c < cols; c++) {
            // Only h is used after this loop, as the number of pixel rows to copy; it is the last
            // column's, so the tiles of one row must share their height.
            plan_picture_rect(plan, r * cols + c, &x, &y, &w, &h);
            int tw = 0, th = 0;
            tiles[size_t(c)] = png_rows_open(plan_picture_path(plan, r * cols + c).c_str(), &tw, &th, &error);
            ok = tiles[size_t(c)] != nullptr;
        }
        for (int ty = 0; ok && ty < h; ty++) {
            for (int c = 0; ok && c < cols; c++) {
                int tx, unused_y, unused_w, unused_h;
                plan_picture_rect(plan, r * cols + c, &tx, &unused_y, &unused_w, &unused_h);
                // Each reader moves on by one row per call, so the columns stay in step; a tile at
                // x = 1024 lands at byte 3072 of the row.
                ok = png_rows_read(tiles[size_t(c)], row.data() + size_t(tx) * 3, &error);
            }
            ok = ok && png_rows_write(out, row.data(), &error);
        }
        // Runs after a failure too, so the readers of a half-finished row are released before the
        // error is reported.
        for (PngRowReader*& t : tiles) {
            png_rows_close(t);
            t = nullptr;
        }
    }
    if (!ok) {
        png_rows_abandon(out);
        return video_fail(1, "%s; %s left as it was", error.c_str(), argv[1]);
    }
    if (!png_rows_finish(out, &error)) return video_fail(1, "%s", error.c_str());
    std::printf("%s: %dx%d from %d tiles\n", argv[1], plan.w, plan.h, plan_count(plan));
    return 0;
}
