// tests/tools/video_test.cpp: vremble-video's plans, runs, checks, videos and
// posters, and vremble-render --plan, through the built programs: pictures
// byte for byte those of the renderer given the same options, nothing whole
// rendered again, and one line for every bad argument, plan or picture.
#include <gtest/gtest.h>

#if defined(VREMBLE_RENDER_EXE) && defined(VREMBLE_VIDEO_EXE)

#include <mpfr.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tools/plan.h"
#include "image/png.h"

namespace fs = std::filesystem;

// Runs the built programs as child processes and judges them by exit status, printed text and the
// files they leave. Each test works in a temporary folder of its own: plan_video plans there,
// read_plan loads the plan into the test, and the test then renders, damages or removes pictures
// and runs the tools again. Expected pictures come from render_line, which hands a plan line's
// options straight to the renderer, so two ways to the same picture are compared. The statuses
// expected are 0 for success, 1 for work that failed or is incomplete, and 2 for bad arguments or
// plans. A status of -1 means that the shell did not exit normally.
struct RunResult { int status; std::string out, err; };

// A file that cannot be opened reads as an empty string, just like an empty file.
static std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Replaces what the file held. The temporary stream closes at the end of the statement, so the
// bytes are in the file before the next command starts.
static void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Counts newlines, so a message without a final newline counts as 0 lines. A test that asks for 1
// asks for a single, properly ended line.
static int lines_of(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

// Given as x,y with 33 decimals each, far more than a double holds, so it still names a distinct
// point at the widths of the deep plans.
static const char SPIRAL[] = "-0.743643887037158704752191506114774,0.131825904205311970493132056385139";

struct Video : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp writes the folder's real name over the X's, so this must be a writable array and
        // not a pointer to a literal.
        char name[] = "/tmp/vremble-video-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        // With an error code given, a failed clean-up is ignored instead of throwing out of the
        // fixture.
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // Runs a shell command line in dir; `env` goes before it (PATH=...).
    RunResult sh(const std::string& line, const std::string& env = "") {
        // The captured output goes beside dir, not into it, so tests that look through the folder
        // do not find these files.
        const std::string out = dir + ".out", err = dir + ".err";
        // The shell expands env, so a value may refer to $PATH. The assignment holds for this one
        // command, and the tools, started by a quoted path, still run when PATH leads nowhere.
        const std::string cmd = "cd '" + dir + "' && " + env + " " + line + " >'" + out + "' 2>'" + err + "'";
        const int status = std::system(cmd.c_str());
        // std::system returns a wait status, not an exit code, so the code has to be taken out of
        // it. The -1 for anything but a normal exit equals none of the statuses the tests expect.
        RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_file(out), read_file(err)};
        unlink(out.c_str());
        unlink(err.c_str());
        return r;
    }
    RunResult video(const std::string& args, const std::string& env = "") {
        return sh(std::string("'") + VREMBLE_VIDEO_EXE + "' " + args, env);
    }
    RunResult render(const std::string& args) { return sh(std::string("'") + VREMBLE_RENDER_EXE + "' " + args); }

    // A plan of a zoom from 4 to `to` in n frames of 24x16, given extra options.
    void plan_video(const std::string& folder, const char* to, int n, const std::string& extra = "") {
        // No --from is given, so the zoom starts at the planner's own default. The extra options
        // come last because they may hold a "--", after which everything is meant for the
        // renderer.
        RunResult r = video(std::string("plan --centre ") + SPIRAL + " --to " + to + " --frames " + std::to_string(n) +
                            " --size 24x16 --maxit 600 -o " + folder + " " + extra);
        // A failed ASSERT leaves only this helper, not the test that called it, which is why
        // callers wrap the call in ASSERT_NO_FATAL_FAILURE.
        ASSERT_EQ(r.status, 0) << r.err;
    }
    // Uses EXPECT because ASSERT needs a function returning void. dir goes in front since the test
    // process itself does not change into the folder; only the shell does.
    Plan read_plan(const std::string& folder) {
        Plan plan;
        std::string error;
        EXPECT_TRUE(plan_read(dir + "/" + folder, &plan, &error)) << error;
        return plan;
    }
    // The renderer given line k's options itself, into PATH.
    void render_line(const Plan& plan, int k, const std::string& path) {
        // A plan line carries no -o of its own, so the output path can be added here without
        // clashing.
        RunResult r = render(plan.lines[size_t(k)] + " -o '" + path + "'");
        ASSERT_EQ(r.status, 0) << r.err;
    }
};

// The widths' logarithms step evenly from the first to the last, which are
// the widths as given, also far below the doubles' range and zooming out.
TEST_F(Video, FrameWidthsAreEvenlySpacedInTheirLogarithm) {
    struct Case { const char *from, *to; int n; };
    // The cases are a zoom in past the range of doubles, a zoom out, and one ending close to the
    // smallest width the planner takes, 1e-323228496.
    static const Case CASES[] = {{"4", "1e-1000", 7}, {"1e-5", "2.5", 5}, {"3", "1e-323228000", 4}};
    int folder = 0;
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.to);
        const std::string name = "z" + std::to_string(folder++);
        RunResult r = video(std::string("plan --centre 0,1 --from ") + c.from + " --to " + c.to + " --frames " +
                            std::to_string(c.n) + " --size 8x6 -o " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        const Plan plan = read_plan(name);
        ASSERT_EQ(plan_count(plan), c.n);
        mpfr_t w, prev, step, want, t;
        // The numbers live in MPFR because a double would turn 1e-1000 into 0. The argument list
        // has no count, so it ends with a null pointer, cast to the type the function reads.
        mpfr_inits2(160, w, prev, step, want, t, (mpfr_ptr)nullptr);
        mpfr_set_str(t, c.to, 10, MPFR_RNDN);
        mpfr_set_str(want, c.from, 10, MPFR_RNDN);
        // n frames have n - 1 gaps, so step becomes ln(to / from) / (n - 1). From 4 to 1e-1000 in
        // 7 frames that is about -2303.97 / 6 = -384.0, a factor of roughly 1e-166.8 per frame.
        mpfr_div(step, t, want, MPFR_RNDN);
        mpfr_log(step, step, MPFR_RNDN);
        mpfr_div_si(step, step, c.n - 1, MPFR_RNDN);   // the log of each frame's ratio
        for (int k = 0; k < c.n; k++) {
            const std::vector<std::string> words = plan_tokens(plan.lines[size_t(k)]);
            auto at = std::find(words.begin(), words.end(), "--width");
            ASSERT_NE(at, words.end());
            // The first and last widths are compared as text, so a value that was recomputed and
            // printed with other digits would fail even if it were almost equal.
            if (k == 0) {
                EXPECT_EQ(at[1], c.from);
            }
            if (k == c.n - 1) {
                EXPECT_EQ(at[1], c.to);
            }
            // mpfr_set_str returns 0 only when the whole word is a valid number, so stray
            // characters after the width are caught too.
            ASSERT_EQ(mpfr_set_str(w, at[1].c_str(), 10, MPFR_RNDN), 0);
            if (k > 0) {
                // Takes the logarithm of this width over the one before and divides it by step.
                // The quotient should be 1 whatever the size or sign of the step, so one tolerance
                // serves zooms in and out.
                mpfr_div(t, w, prev, MPFR_RNDN);
                mpfr_log(t, t, MPFR_RNDN);
                mpfr_div(t, t, step, MPFR_RNDN);
                EXPECT_LT(std::fabs(mpfr_get_d(t, MPFR_RNDN) - 1.0), 1e-18) << k;
            }
            mpfr_set(prev, w, MPFR_RNDN);
        }
        mpfr_clears(w, prev, step, want, t, (mpfr_ptr)nullptr);
    }
}

// A frame rendered by its line is the renderer's picture of the same
// options, byte for byte, double and deep, with options passed through; a
// run with fewer frames per task packs them into fewer tasks.
TEST_F(Video, APlanFrameIsTheRenderOfItsLine) {
    // Six frames at four per task make two tasks, which the job script numbers 0-1. What follows
    // the bare "--" should turn up unchanged in the plan's lines.
    ASSERT_NO_FATAL_FAILURE(plan_video("z", "1e-30", 6, "--per-task 4 -- --julia -0.8,0.156 --bpp 4"));
    const Plan plan = read_plan("z");
    ASSERT_EQ(plan_count(plan), 6);
    EXPECT_EQ(plan_tasks(plan), 2);
    EXPECT_NE(plan.lines[0].find("--julia -0.8,0.156 --bpp 4"), std::string::npos);
    // From 4 to 1e-30 in five steps, each frame is about 1e-6.1 of the last. Frame 0 is plainly a
    // double plot and frame 5 a deep one; frame 2, near 2e-12, has only its bytes checked, not the
    // kind of plot.
    for (int k : {0, 2, 5}) {
        SCOPED_TRACE(k);
        RunResult r = render("--plan z --index " + std::to_string(k));
        ASSERT_EQ(r.status, 0) << r.err;
        if (k != 2) {
            EXPECT_NE(r.out.find(k == 5 ? "deep plot" : "double plot"), std::string::npos) << r.out;
        }
        render_line(plan, k, dir + "/local.png");
        EXPECT_EQ(read_file(plan_picture_path(plan, k)), read_file(dir + "/local.png"));
    }
    const std::string job = read_file(dir + "/z/job.sbatch");
    // The newline is part of the text looked for, so that a longer range such as 0-10 does not
    // pass as 0-1.
    EXPECT_NE(job.find("#SBATCH --array=0-1\n"), std::string::npos);
    EXPECT_NE(job.find("#SBATCH --requeue\n"), std::string::npos);
}

// A picture there whole stays as it is; one cut short, of another size, or
// not a picture at all is rendered again. One that cannot be written fails
// with status 1, which the job script maps to a requeue.
TEST_F(Video, APictureThereWholeIsNotRenderedAgain) {
    ASSERT_NO_FATAL_FAILURE(plan_video("z", "1e-12", 2));
    const Plan plan = read_plan("z");
    const std::string path = plan_picture_path(plan, 1);
    ASSERT_EQ(render("--plan z --index 1").status, 0);
    const std::string whole = read_file(path);
    struct stat before, after;
    ASSERT_EQ(stat(path.c_str(), &before), 0);
    RunResult again = render("--plan z --index 1");
    EXPECT_EQ(again.status, 0);
    EXPECT_NE(again.out.find("already complete"), std::string::npos) << again.out;
    ASSERT_EQ(stat(path.c_str(), &after), 0);
    // Putting a new file in the old one's place would give the path another inode, so an equal
    // number shows that the picture was not replaced.
    EXPECT_EQ(after.st_ino, before.st_ino);

    // This is a sound picture in itself, so the size is what has to give it away.
    ASSERT_EQ(render("--size 8x6 -o other.png").status, 0);
    const std::string other_size = read_file(dir + "/other.png");
    struct Damage { const char* name; std::string bytes; };
    // The end chunk of a PNG is 12 bytes: length, type and checksum of 4 bytes each, with no data.
    // Byte 60 lies beyond the 8-byte signature and the 25-byte header chunk, and flipping one bit
    // there keeps the file's length, so neither the length nor the header shows the damage.
    const Damage DAMAGE[] = {
        {"cut in the picture", whole.substr(0, whole.size() / 2)},
        {"cut before its end chunk", whole.substr(0, whole.size() - 12)},
        {"one byte changed", whole.substr(0, 60) + char(whole[60] ^ 1) + whole.substr(61)},
        {"another size", other_size},
        {"empty", ""},
    };
    for (const Damage& d : DAMAGE) {
        SCOPED_TRACE(d.name);
        write_file(path, d.bytes);
        RunResult r = render("--plan z --index 1");
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.find("already complete"), std::string::npos);
        // Rendering again has to give the very same bytes, so a repaired frame cannot be told from
        // the first one.
        EXPECT_EQ(read_file(path), whole);
    }
    // A folder in the picture's place makes the write fail even for root, whom a read-only file
    // would not stop.
    fs::remove(path);
    fs::create_directory(path);
    RunResult r = render("--plan z --index 1");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err), 1);
}

// A folder that is not a plan, or a plan cut short, edited, of another
// version or with a line the renderer does not take: one line, status 2,
// from the renderer and from vremble-video alike.
TEST_F(Video, BadPlansAreRefusedInOneLine) {
    ASSERT_NO_FATAL_FAILURE(plan_video("good", "1e-12", 3));
    const std::string text = read_file(dir + "/good/plan.txt");
    fs::create_directory(dir + "/empty");
    struct Case { const char* name; std::string plan_text; const char* said; };
    // The new limit has as many digits as the old one and is a valid option, so the plan still
    // looks well formed. What should be noticed is that the text is not what was planned.
    std::string edited = text;
    edited.replace(edited.find("--maxit 600"), 11, "--maxit 700");
    std::string other = text;
    // The first 14 characters are the plan's name and its one-digit version.
    other.replace(0, 14, "vremble-plan 2");
    // The next three plans are altered after reading and written out by plan_text, not patched as
    // text. They therefore get past the check for edits, and the refusal has to come from the
    // altered line itself.
    Plan forged = read_plan("good");
    forged.lines[1] += " --frobnicate";
    Plan aimed = read_plan("good");
    aimed.lines[2] += " -o /tmp/elsewhere.png";
    Plan moved = read_plan("good");
    moved.lines[0].replace(moved.lines[0].find("24x16"), 5, "24x17");
    const Case CASES[] = {
        {"cut short", text.substr(0, text.size() / 2), "cut short"},
        {"edited", edited, "changed since it was planned"},
        {"another version", other, "another version"},
        {"not a plan", "hello\n", "not a plan"},
        {"an option the renderer lacks", plan_text(forged), "--frobnicate"},
        {"an output of its own", plan_text(aimed), "-o is the plan's to choose"},
        {"a size the plan does not give", plan_text(moved), "not the size and place the plan gives"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.name);
        write_file(dir + "/good/plan.txt", c.plan_text);
        const int index = std::string(c.name) == "an option the renderer lacks" ? 1
                        : std::string(c.name) == "an output of its own"         ? 2 : 0;
        // Rendering one frame and checking the whole plan must refuse it with the same status and
        // the same words.
        for (const RunResult& r : {render("--plan good --index " + std::to_string(index)), render("--plan good --check")}) {
            EXPECT_EQ(r.status, 2);
            EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
            EXPECT_EQ(lines_of(r.err), 1) << r.err;
        }
        // Picture names have six digits, so five zeros and the one-digit index make the name, as
        // in 000002.png. A refused plan must leave no picture there.
        EXPECT_FALSE(fs::exists(dir + "/good/frames/00000" + std::to_string(index) + ".png"));
    }
    // Puts the sound plan back, so that the commands below fail for their own arguments. Its three
    // frames are numbered 0 to 2, which makes index 3 the first one out of range.
    write_file(dir + "/good/plan.txt", text);
    const struct { const char* args; const char* said; } OTHERS[] = {
        {"--plan missing --index 0", "no plan folder"},
        {"--plan empty --index 0", "plan.txt"},
        {"--plan good --index 3", "bad --index '3'"},
        {"--plan good --index 1 --width 2", "--plan DIR takes"},
        {"--plan good --orbit", "plans a video"},
    };
    for (const auto& c : OTHERS) {
        SCOPED_TRACE(c.args);
        RunResult r = render(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.said), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err), 1);
    }
    // The first three lack a plan to work on. The last has a sound plan, but one of video frames,
    // while stitch joins a poster's tiles.
    for (const char* command : {"run missing", "check empty", "encode missing out.mp4", "stitch good out.png"}) {
        SCOPED_TRACE(command);
        RunResult r = video(command);
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(lines_of(r.err), 1) << r.err;
    }
}

// Bad arguments to plan and poster: one line naming them, and no folder left.
TEST_F(Video, BadPlanArgumentsAreNamedAndPlanNothing) {
    const std::string c = std::string("--centre ") + SPIRAL;
    // Each case has one thing wrong and names the words the message must hold. Some are wrong only
    // in combination: 3000 frames at 2 per task would need 1500 tasks, and a width of 100000 in
    // tiles of 100 gives 1000 across, over the limit of 512. Options after "--" are judged by the
    // renderer, so that message carries its name.
    const struct { std::string args; const char* said; } CASES[] = {
        {"plan --to 1e-9 --frames 3 -o x", "--centre"},
        {"plan " + c + " --frames 3 -o x", "--to"},
        {"plan " + c + " --to 1e-9 -o x", "--frames N or --seconds S"},
        {"plan " + c + " --to 1e-9 --frames 3 --seconds 2 -o x", "--frames N or --seconds S"},
        {"plan " + c + " --to 0 --frames 3 -o x", "bad --to '0'"},
        {"plan " + c + " --to 1e-400000000 --frames 3 -o x", "below the smallest width, 1e-323228496"},
        {"plan " + c + " --to 1e-9 --frames 0 -o x", "bad --frames"},
        {"plan " + c + " --to 1e-9 --seconds 60 --fps 0 -o x", "bad --fps"},
        {"plan " + c + " --to 1e-9 --frames 3 --size 9000x10 -o x", "bad --size"},
        {"plan " + c + " --to 1e-9 --frames 3000 --per-task 2 -o x", "bad --per-task"},
        {"plan " + c + " --to 1e-9 --frames 3", "-o DIR"},
        {"plan --centre 1,2,3 --to 1e-9 --frames 3 -o x", "bad --centre"},
        {"plan " + c + " --to 1e-9 --frames 3 --palette fire -o x", "unknown option '--palette'"},
        {"plan " + c + " --to 1e-9 --frames 3 -o x -- --width 3", "renderer option --width"},
        {"plan " + c + " --to 1e-9 --frames 3 -o x -- --frobnicate", "nothing planned: vremble-render: "},
        {"plan " + c + " --to 1e-9 --frames 3 --maxit 0 -o x", "bad --maxit '0'"},
        {"plan " + c + " --to 1e-9 --frames 3 --renderer /nonexistent -o x", "no renderer"},
        {"poster --size 2000000x10 -o x", "bad --size"},
        {"poster --size 100x100 --tile 0x10 -o x", "bad --tile"},
        {"poster --size 100000x10 --tile 100x10 -o x", "more than 512 tiles across"},
        {"poster --size 100x100 --to 3 -o x", "unknown option '--to'"},
        {"frobnicate", "unknown command"},
    };
    for (const auto& k : CASES) {
        SCOPED_TRACE(k.args);
        RunResult r = video(k.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(k.said), std::string::npos) << r.err;
        EXPECT_EQ(lines_of(r.err), 1) << r.err;
        // As no case may leave the folder behind, all of them can use the same name x and still
        // start without it.
        EXPECT_FALSE(fs::exists(dir + "/x"));
    }
    // A folder that holds anything already is left alone.
    fs::create_directory(dir + "/full");
    write_file(dir + "/full/keep.txt", "mine");
    RunResult r = video("plan " + c + " --to 1e-9 --frames 3 -o full");
    EXPECT_EQ(r.status, 2);
    EXPECT_NE(r.err.find("not empty"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/full/keep.txt"), "mine");
}

// run renders what is missing or damaged and nothing else, with a line per
// picture; check lists what is missing and resubmits only its tasks.
TEST_F(Video, RunAndCheckTakeOnlyWhatIsMissing) {
    // Seven frames at two per task make four tasks: frames 0-1, 2-3, 4-5 and 6.
    ASSERT_NO_FATAL_FAILURE(plan_video("z", "1e-14", 7, "--per-task 2"));
    const Plan plan = read_plan("z");
    RunResult r = video("run z --jobs 2");
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("frames: 7 done, 0 left"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("all 7 frames complete"), std::string::npos) << r.out;
    for (int k = 0; k < 7; k++) {
        render_line(plan, k, dir + "/local.png");
        EXPECT_EQ(read_file(plan_picture_path(plan, k)), read_file(dir + "/local.png")) << k;
    }
    // One frame is removed and another cut in half, so that both a missing and an unreadable
    // picture have to be found. Frame 0 is left alone, and its inode is noted to show later that
    // it was not rendered again.
    fs::remove(plan_picture_path(plan, 2));
    const std::string five = read_file(plan_picture_path(plan, 5));
    write_file(plan_picture_path(plan, 5), five.substr(0, five.size() / 2));
    struct stat kept_before;
    ASSERT_EQ(stat(plan_picture_path(plan, 0).c_str(), &kept_before), 0);

    // sbatch that notes its arguments, as a cluster's client would take them.
    fs::create_directory(dir + "/bin");
    write_file(dir + "/bin/sbatch", "#!/bin/sh\necho \"$@\" > \"$(dirname \"$0\")/args\"\necho Submitted batch job 7\n");
    fs::permissions(dir + "/bin/sbatch", fs::perms::owner_all);
    // The folder goes in front of the existing PATH, so this sbatch is found first while the
    // script can still find dirname.
    RunResult check = video("check z --submit --partition=big", "PATH=\"" + dir + "/bin:$PATH\"");
    // The status is 1 although the job was submitted, because the frames are still missing at this
    // point.
    EXPECT_EQ(check.status, 1);
    EXPECT_NE(check.out.find("2 of 7 frames missing or unreadable: 2,5"), std::string::npos) << check.out;
    EXPECT_NE(check.out.find("unreadable: z/frames/000005.png: not a whole picture"), std::string::npos) << check.out;
    // Frames 2 and 5 belong to tasks 2 / 2 = 1 and 5 / 2 = 2, hence the array 1-2. The option
    // check does not use itself is passed on ahead of the job script.
    EXPECT_EQ(read_file(dir + "/bin/args"), "--array=1-2 --partition=big z/job.sbatch\n");
    RunResult no_slurm = video("check z --submit", "PATH=/nonexistent");
    EXPECT_NE(no_slurm.err.find("sbatch not found"), std::string::npos) << no_slurm.err;
    EXPECT_EQ(lines_of(no_slurm.err), 1);
    EXPECT_NE(video("submit z", "PATH=/nonexistent").err.find("sbatch not found"), std::string::npos);

    r = video("run z");
    ASSERT_EQ(r.status, 0) << r.err;
    // Only the removed and the damaged frame count as rendered; the five whole ones are kept.
    EXPECT_NE(r.out.find("(2 rendered"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(plan_picture_path(plan, 5)), five);
    struct stat kept_after;
    ASSERT_EQ(stat(plan_picture_path(plan, 0).c_str(), &kept_after), 0);
    EXPECT_EQ(kept_after.st_ino, kept_before.st_ino);
    check = video("check z");
    EXPECT_EQ(check.status, 0);
    EXPECT_NE(check.out.find("all 7 frames complete"), std::string::npos) << check.out;
}

// encode gives an H.264 video of every frame at the plan's rate; without
// ffmpeg, with frames missing, or when ffmpeg fails, one line and the old
// video as it was.
TEST_F(Video, EncodeMakesTheVideoOrSaysWhyNot) {
    ASSERT_NO_FATAL_FAILURE(plan_video("z", "1e-6", 5, "--fps 2.5"));
    // Stands for a video from an earlier run. Each failure below must leave these bytes as they
    // are.
    write_file(dir + "/out.mp4", "old");
    RunResult r = video("encode z out.mp4");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("5 of 5 frames missing"), std::string::npos) << r.err;
    ASSERT_EQ(video("run z").status, 0);
    r = video("encode z out.mp4", "PATH=/nonexistent");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ffmpeg not found"), std::string::npos) << r.err;
    EXPECT_EQ(lines_of(r.err), 1);
    fs::create_directory(dir + "/bin");
    // Fails with a status of its own, so the message can be checked for passing the number on.
    // PATH needs nothing but this folder, since the script uses only the shell named by its full
    // path.
    write_file(dir + "/bin/ffmpeg", "#!/bin/sh\nexit 3\n");
    fs::permissions(dir + "/bin/ffmpeg", fs::perms::owner_all);
    r = video("encode z out.mp4", "PATH=\"" + dir + "/bin\"");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("ffmpeg failed (status 3)"), std::string::npos) << r.err;
    EXPECT_EQ(read_file(dir + "/out.mp4"), "old");
    // The failure cases above need no real ffmpeg and have run by now; only the check of a
    // finished video is skipped.
    if (sh("command -v ffprobe").status != 0) GTEST_SKIP() << "ffmpeg is not installed";
    r = video("encode z out.mp4");
    ASSERT_EQ(r.status, 0) << r.err;
    // With -count_frames ffprobe decodes the stream and counts what it gets, so nb_read_frames
    // does not rest on what the file's header claims.
    RunResult probe = sh("ffprobe -v error -select_streams v -count_frames -show_entries "
                         "stream=codec_name,pix_fmt,r_frame_rate,nb_read_frames,width,height -of default=nw=1 out.mp4");
    // The lines come in ffprobe's own order, not in the order asked for. The planned rate of 2.5
    // appears as the fraction 5/2.
    EXPECT_EQ(probe.out, "codec_name=h264\nwidth=24\nheight=16\npix_fmt=yuv420p\nr_frame_rate=5/2\nnb_read_frames=5\n");
    // Searching backwards from position 0 can match only at the start of a name, so this looks for
    // files beginning with .out.mp4, such as an unfinished video beside the real one.
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
        EXPECT_NE(e.path().filename().string().rfind(".out.mp4", 0), 0u) << "left behind: " << e.path();
}

// A poster's tiles, cut from the whole picture's grid with narrower last
// ones, are each the renderer's tile of the same options (the deep ones
// from the shared orbit, which a damaged copy does not spoil), and the
// stitched poster holds every tile in its place.
TEST_F(Video, PosterTilesStitchIntoOnePicture) {
    // At a width of 1.3e-100 the centre needs more than 100 decimals, or it would name a place
    // outside the view.
    const std::string copy =
        "-0.0000000000000000000000000000000000000000000000000047943575770701571007254072122678190185740621334"
        "6233234753319152033951429986882962969316760511684442560581533611436,"
        "1.00000000000000000000000000000000000000000000000000239232710040777072767144288694987204790790457545"
        "607433547452836";
    const struct { const char* name; std::string args; bool deep; } CASES[] = {
        {"double", "--centre -0.75,0.1 --width 0.5 --maxit 300", false},
        {"deep", "--centre " + copy + " --width 1.3e-100 --maxit 20000", true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.name);
        const std::string name = std::string("p-") + c.name;
        // Tiles of 20x16 cut 50x30 into columns of 20, 20 and 10 and rows of 16 and 14, which
        // makes six tiles with smaller ones at the right and bottom.
        RunResult r = video("poster " + c.args + " --size 50x30 --tile 20x16 -o " + name);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.deep ? "reference orbit: " : "no reference orbit"), std::string::npos) << r.out;
        const Plan plan = read_plan(name);
        ASSERT_EQ(plan_count(plan), 6);
        EXPECT_EQ(fs::exists(plan_orbit_path(plan)), c.deep);
        RunResult stitch = video("stitch " + name + " out.png");
        EXPECT_EQ(stitch.status, 1);
        EXPECT_NE(stitch.err.find("6 of 6 tiles missing"), std::string::npos) << stitch.err;
        if (c.deep) {
            // One tile from a damaged orbit file: the tile computes its own.
            std::string orbit = read_file(plan_orbit_path(plan));
            // Cuts off the last 5 bytes. The renderer must notice, say so in one line and still
            // finish the tile.
            write_file(plan_orbit_path(plan), orbit.substr(0, orbit.size() - 5));
            RunResult t = render("--plan " + name + " --index 4");
            ASSERT_EQ(t.status, 0) << t.err;
            EXPECT_NE(t.err.find("computing the reference orbit here"), std::string::npos) << t.err;
            EXPECT_EQ(lines_of(t.err), 1);
            // With the whole file back, the next tile has to take the shared orbit and print no
            // warning.
            write_file(plan_orbit_path(plan), orbit);
            t = render("--plan " + name + " --index 0");
            ASSERT_EQ(t.status, 0) << t.err;
            EXPECT_NE(t.out.find("reference orbit from " + name + "/orbit.dat"), std::string::npos) << t.out;
            EXPECT_EQ(t.err, "");
        }
        ASSERT_EQ(video("run " + name + " --jobs 3").status, 0);
        if (c.deep) fs::rename(plan_orbit_path(plan), dir + "/orbit.aside");   // the local renders compute their own
        // Equal bytes here also show that a tile drawn from the shared orbit does not differ from
        // one that computed its own.
        for (int k = 0; k < 6; k++) {
            render_line(plan, k, dir + "/local.png");
            EXPECT_EQ(read_file(plan_picture_path(plan, k)), read_file(dir + "/local.png")) << k;
        }
        stitch = video("stitch " + name + " out.png");
        ASSERT_EQ(stitch.status, 0) << stitch.err;
        std::vector<uint8_t> poster, tile;
        int w = 0, h = 0, tw = 0, th = 0;
        std::string error;
        ASSERT_TRUE(png_read_rgb((dir + "/out.png").c_str(), &poster, &w, &h, &error)) << error;
        ASSERT_EQ(w, 50);
        ASSERT_EQ(h, 30);
        for (int k = 0; k < 6; k++) {
            int x, y, pw, ph;
            plan_picture_rect(plan, k, &x, &y, &pw, &ph);
            ASSERT_TRUE(png_read_rgb(plan_picture_path(plan, k).c_str(), &tile, &tw, &th, &error)) << error;
            ASSERT_EQ(tw, pw);
            ASSERT_EQ(th, ph);
            // Compares row by row, at 3 bytes per pixel, because a tile's rows are adjacent in its
            // own buffer but a whole poster row apart in the other. The last tile lies at (40,
            // 16), so its first row is the 30 bytes from (16 * 50 + 40) * 3 = 2520.
            for (int ty = 0; ty < th; ty++)
                ASSERT_TRUE(std::equal(tile.begin() + ty * tw * 3, tile.begin() + (ty + 1) * tw * 3,
                                       poster.begin() + ((y + ty) * w + x) * 3)) << k << " row " << ty;
        }
        // The double case has no such file; remove then just returns false.
        fs::remove(dir + "/orbit.aside");
    }
}

#else

// Keeps one test in the program when the tools are not built, so that the run reports a skip and
// its reason instead of nothing at all.
TEST(Video, SkippedWithoutTheTools) { GTEST_SKIP() << "vremble-render and vremble-video are not built"; }

#endif
