// tests/app/render_test.cpp: vremble-render writes the plot's saved picture as a
// PNG, and answers bad arguments with one line and exit status 2.
#include <gtest/gtest.h>

#ifdef VREMBLE_RENDER_EXE

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "plot/plot.h"
#include "display/display.h"
#include "display/platform_headless.h"
#include "tests/support/support.h"
#include "image/png.h"

// Runs the renderer executable as a child process inside a fresh temporary directory and checks
// its exit status, its two output streams and the files it leaves. The tests that compare pictures
// decode the PNG, then set up the same plot in this process on a headless display and match it
// pixel by pixel with saved_pixel. That plot state is global, so it is reset before each
// comparison is set up. Without VREMBLE_RENDER_EXE, the path of the executable, one skipped test
// takes the place of the rest.
struct RunResult { int status; std::string out, err; };

// A file that cannot be opened reads as an empty string, so missing output shows up as a failed
// search in the test.
static std::string read_text(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

struct Render : ::testing::Test {
    std::string dir;
    void SetUp() override {
        reset_all();
        // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/vremble-render-test-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
    }
    void TearDown() override {
        // The error_code overload keeps a failed removal from throwing out of TearDown.
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    }

    // Runs the renderer inside dir with args (shell-quoted where needed); its
    // output goes to files beside dir, so dir holds only what the renderer left.
    // With through_pipe its standard output is a pipe (to cat) instead of the file.
    RunResult run(const std::string& args, bool through_pipe = false) {
        std::string out = dir + ".stdout", err = dir + ".stderr";
        // In the piped form 2> belongs to the renderer and > to cat; without the pipe both belong
        // to the renderer. The && keeps the renderer from running anywhere but in dir.
        std::string cmd = "cd '" + dir + "' && '" + VREMBLE_RENDER_EXE + "' " + args + " 2>'" + err +
                          "'" + (through_pipe ? " | cat" : "") + " >'" + out + "'";
        int status = std::system(cmd.c_str());
        // WEXITSTATUS means something only after a normal exit. Anything else becomes -1, which no
        // test expects.
        RunResult r{WIFEXITED(status) ? WEXITSTATUS(status) : -1, read_text(out), read_text(err)};
        // These two files lie outside dir, so TearDown would not remove them.
        unlink(out.c_str());
        unlink(err.c_str());
        return r;
    }

    // Names come in directory order, and hidden ones are included, so a leftover temporary whose
    // name starts with a dot counts too.
    std::vector<std::string> entries() {
        std::vector<std::string> names;
        DIR* d = opendir(dir.c_str());
        while (dirent* e = readdir(d))
            if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
        closedir(d);
        return names;
    }
};

// One plot described twice: args for the renderer, and the remaining fields for the plot made in
// this process. The two must agree, so a value that args leaves to the renderer's default is
// written out here.
struct RenderCase {
    const char* name;
    const char* args;
    int w, h, bpp;
    double centre_x, centre_y, width;
    int maxit;
    bool julia;
    double seed_x, seed_y;
    // Rows without colour options leave this out, which ties the renderer's default colours to
    // those of an empty initialiser.
    Colouring colouring = {};
};
// "julia at 4 bytes" passes no --maxit and so expects 1000, and "palette linear" passes no --width
// and expects 4.0. The palettes are looked up when the table is initialised, before any reset_all.
static const RenderCase RENDER_CASES[] = {
    {"mandelbrot edge", "--size 64x48 --centre -0.75,0.1 --width 0.5 --maxit 300", 64, 48, 3,
     -0.75, 0.1, 0.5, 300, false, 0, 0},
    {"julia at 4 bytes", "--size=40x30 --julia -0.8,0.156 --width 3.5 --bpp 4", 40, 30, 4,
     0, 0, 3.5, 1000, true, -0.8, 0.156},
    {"formula and seed", "--formula julia --seed 0.285,0.01 --size 33x17 --maxit 150", 33, 17, 3,
     0, 0, 4.0, 150, true, 0.285, 0.01},
    {"palette spread", "--size 48x36 --centre -0.75,0.1 --width 0.5 --palette ocean --spread auto --offset 0.25",
     48, 36, 3, -0.75, 0.1, 0.5, 1000, false, 0, 0, {palette_find("ocean"), SCALE_LOG, 1.0, 0.25, true}},
    {"palette linear", "--size 48x36 --palette sky --scale linear --density 30 --offset 0.1 --spread off",
     48, 36, 4, 0, 0, 4.0, 1000, false, 0, 0, {palette_find("sky"), SCALE_LINEAR, 30.0, 0.1, false}},
};

TEST_F(Render, PngEqualsTheSavedPictureOfTheSamePlot) {
    for (const RenderCase& c : RENDER_CASES) {
        SCOPED_TRACE(c.name);
        std::string png = dir + "/out.png";
        RunResult r = run(std::string(c.args) + " -o '" + png + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("formula calls"), std::string::npos) << r.out;
        EXPECT_NE(r.out.find("plot time"), std::string::npos) << r.out;

        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(png_read_rgb(png.c_str(), &rgb, &w, &h, &error)) << error;

        // SetUp runs once for the whole loop, so the state of the previous row has to be cleared
        // here before this row's values go in.
        reset_all();
        ASSERT_EQ(w, c.w);
        ASSERT_EQ(h, c.h);
        headless_start(c.w, c.h, c.bpp);
        view_params.centre_x = c.centre_x;
        view_params.centre_y = c.centre_y;
        view_params.width = c.width;
        view_params.maxit = c.maxit;
        view_params.formula = c.julia ? julia : mandelbrot;
        view_params.seed_x = c.seed_x;
        view_params.seed_y = c.seed_y;
        // Everything that shapes the picture is set before plot_picture, whose result saved_pixel
        // then reads.
        colouring = c.colouring;
        plot_picture();
        int coloured = 0;
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                // The decoded rows are packed, three bytes a pixel with no padding: at width 64,
                // pixel (2,1) starts at byte (64 + 2) * 3 = 198.
                const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                uint32_t from_png = uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2];
                ASSERT_EQ(from_png, saved_pixel(x, y)) << x << "," << y;
                coloured += from_png != 0;
            }
        // For 64x48 the bound is 3072 / 10 = 307, so at least 308 pixels must not be black.
        // Without this, two black pictures would pass as equal.
        EXPECT_GT(coloured, w * h / 10);   // a real picture, not a black one
        // Removed so that the next row cannot decode this row's picture.
        unlink(png.c_str());
    }
}

// Locations as long as the Position panel shows them, and widths far below the
// doubles' range: the renderer says which plot served, and its picture is the
// one the explorer's plot gives for the same location.
TEST_F(Render, DeepLocationsOfAnyLengthRenderAsThePlotMakesThem) {
    // Centres and widths are text because doubles cannot hold them: near -0.74 neighbouring
    // doubles lie about 1e-16 apart, far more than a width of 1e-25, and 1.3e-1001 would become
    // zero. The first two rows share a centre, so only the width moves the second to the deep
    // plot.
    static const struct {
        const char *centre_x, *centre_y, *width;
        int         maxit;
        bool        deep;
    } CASES[] = {
        {"-0.743643887037158704752191506114774", "0.131825904205311970493132056385139", "1e-9", 600, false},
        {"-0.743643887037158704752191506114774", "0.131825904205311970493132056385139", "1e-25", 600, true},
        {"0.000000000000000000000000000000000000000000000000000000000000013", "1", "1e-60", 500, true},
        {"1.3e-1001", "1", "1e-1000", 500, true},
    };
    for (const auto& c : CASES) {
        SCOPED_TRACE(c.width);
        std::string png = dir + "/deep.png";
        RunResult r = run(std::string("--size 24x18 --maxit ") + std::to_string(c.maxit) + " --centre " + c.centre_x +
                          "," + c.centre_y + " --width " + c.width + " -o '" + png + "'");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find(c.deep ? "deep plot" : "double plot"), std::string::npos) << r.out;
        std::vector<uint8_t> rgb;
        int w = 0, h = 0;
        std::string error;
        ASSERT_TRUE(png_read_rgb(png.c_str(), &rgb, &w, &h, &error)) << error;
        reset_all();
        headless_start(24, 18, 3);
        view_params.maxit = c.maxit;
        // Takes the same decimal text the renderer got; assigning doubles to view_params, as the
        // test above does, would lose the digits.
        ASSERT_TRUE(location_set(c.centre_x, c.centre_y, c.width, "0", "0"));
        plot_picture();
        for (int y = 0; y < h; y++)
            for (int x = 0; x < w; x++) {
                const uint8_t* p = &rgb[(size_t(y) * w + x) * 3];
                ASSERT_EQ(uint32_t(p[0]) << 16 | uint32_t(p[1]) << 8 | p[2], saved_pixel(x, y)) << x << "," << y;
            }
        unlink(png.c_str());
    }
}

TEST_F(Render, BadArgumentsNameTheArgumentAndExitWith2) {
    // named is text the error line must contain: often the option, sometimes the bad value itself,
    // such as 8193x10.
    struct Case { const char* args; const char* named; };
    // Many rows sit just past a limit: 2147483648 is one more than a 32-bit int holds, and
    // 1e-400000000 is too small even for the deep plot, so its message must state the limit.
    // Others test combinations, such as --spread auto with --tile, or a missing output, which is
    // reported as --output. The quotes in the last row make the shell pass a real, empty argument.
    static const Case CASES[] = {
        {"--size 0x10 -o x.png", "--size"},
        {"--size 8193x10 -o x.png", "8193x10"},
        {"--size 10 -o x.png", "--size"},
        {"--size 10x10x10 -o x.png", "--size"},
        {"--size 10xq -o x.png", "10xq"},
        {"--width abc -o x.png", "--width"},
        {"--width 0 -o x.png", "--width"},
        {"--width -1 -o x.png", "--width"},
        {"--maxit 0 -o x.png", "--maxit"},
        {"--maxit 2147483648 -o x.png", "--maxit"},
        {"--maxit 12.5 -o x.png", "--maxit"},
        {"--centre 1 -o x.png", "--centre"},
        {"--centre 1,2,3 -o x.png", "--centre"},
        {"--centre 1e999,0 -o x.png", "--centre"},
        {"--centre 1e99999999999999999999999,0 -o x.png", "--centre"},
        {"--centre 0.1.2,0 -o x.png", "0.1.2,0"},
        {"--centre 0.5x,0 -o x.png", "--centre"},
        {"--width 1e-99999999999999999999999 -o x.png", "--width"},
        {"--width 1e-400000000 -o x.png", "below the smallest width, 1e-323228496"},
        {"--width inf -o x.png", "--width"},
        {"--julia nan,0 -o x.png", "--julia"},
        {"--seed ,1 -o x.png", "--seed"},
        {"--formula burning -o x.png", "burning"},
        {"--bpp 2 -o x.png", "--bpp"},
        {"--palette Ember -o x.png", "Ember"},
        {"--palette -o x.png", "--palette"},
        {"--scale cubic -o x.png", "cubic"},
        {"--density 0 -o x.png", "--density"},
        {"--density -2 -o x.png", "--density"},
        {"--density nan -o x.png", "--density"},
        {"--offset 1e999 -o x.png", "--offset"},
        {"--offset x -o x.png", "--offset"},
        {"--spread on -o x.png", "--spread"},
        {"--size 64x64 --tile 0,0,32x32 --palette ember --spread auto -o x.png", "--spread"},
        {"--frobnicate -o x.png", "--frobnicate"},
        {"-o x.png --size", "--size"},
        {"--size 64x48", "--output"},
        {"-o ''", "-o"},
    };
    for (const Case& c : CASES) {
        SCOPED_TRACE(c.args);
        RunResult r = run(c.args);
        EXPECT_EQ(r.status, 2);
        EXPECT_NE(r.err.find(c.named), std::string::npos) << r.err;
        // Exactly one newline means one complete line, with no usage text after it.
        EXPECT_EQ(std::count(r.err.begin(), r.err.end(), '\n'), 1) << r.err;
        // The renderer runs in dir, so an x.png made before the arguments were refused would be
        // listed here.
        EXPECT_TRUE(entries().empty());
    }
    RunResult help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("Usage: vremble-render"), std::string::npos);
}

// The three targets have a missing parent, a parent that is a plain file, and a directory as the
// output itself. None relies on permission bits, so the test also holds when run as root.
TEST_F(Render, UnwritableOutputFailsWithStatus1AndLeavesNoFile) {
    std::string file = dir + "/plain.txt";
    // The unnamed stream closes at the end of the statement, so the text is on disk before the
    // renderer starts.
    std::ofstream(file) << "not a directory";
    std::string subdir = dir + "/taken";
    ASSERT_EQ(mkdir(subdir.c_str(), 0755), 0);
    for (const std::string& target : {dir + "/missing/out.png", file + "/out.png", subdir}) {
        SCOPED_TRACE(target);
        RunResult r = run("--size 16x12 -o '" + target + "'");
        EXPECT_EQ(r.status, 1);
        EXPECT_NE(r.err.find("cannot write"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(target), std::string::npos) << r.err;
        std::vector<std::string> names = entries();
        EXPECT_EQ(names.size(), 2u);   // plain.txt and taken/, no temporary left beside
        // entries() lists only the top level, so taken/ is searched separately for a picture put
        // inside it.
        DIR* d = opendir(subdir.c_str());
        int inside = 0;
        while (dirent* e = readdir(d)) inside += e->d_name[0] != '.';
        closedir(d);
        EXPECT_EQ(inside, 0);
    }
}

// The old text is not a PNG, so a successful decode shows that it was replaced, and the single
// entry shows that no temporary stayed behind.
TEST_F(Render, ExistingOutputIsReplacedWhole) {
    std::string png = dir + "/out.png";
    std::ofstream(png) << "old contents";
    RunResult r = run("--size 9x7 -o '" + png + "'");
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<uint8_t> rgb;
    int w = 0, h = 0;
    std::string error;
    ASSERT_TRUE(png_read_rgb(png.c_str(), &rgb, &w, &h, &error)) << error;
    EXPECT_EQ(w, 9);
    EXPECT_EQ(h, 7);
    EXPECT_EQ(entries().size(), 1u);
}

// png_read_rgb takes a path, so the bytes go through a temporary file of their own, outside dir
// where entries() would count it. A short write, a failed decode or a different size all give
// false.
static bool is_png(const std::string& bytes, int w, int h) {
    char name[] = "/tmp/vremble-render-png-XXXXXX";
    int fd = mkstemp(name);
    if (fd < 0) return false;
    bool written = write(fd, bytes.data(), bytes.size()) == ssize_t(bytes.size());
    close(fd);
    std::vector<uint8_t> rgb;
    int pw = 0, ph = 0;
    std::string error;
    bool ok = written && png_read_rgb(name, &rgb, &pw, &ph, &error) && pw == w && ph == h;
    unlink(name);
    return ok;
}

// Picture bytes are read without any text translation. A missing file gives an empty string, which
// is_png turns down.
static std::string read_binary(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A symlinked output stays a link, relative or absolute, and the file it names
// (missing or not) gets the picture; the temporary is made beside that file.
TEST_F(Render, SymlinkedOutputReplacesTheFileItNames) {
    ASSERT_EQ(mkdir((dir + "/pictures").c_str(), 0755), 0);
    // A relative link is resolved from the directory that holds it, so this names
    // dir/pictures/out.png. Only the directory exists at this point, which leaves the link
    // dangling for the first round.
    std::filesystem::create_symlink("pictures/out.png", dir + "/link.png");
    for (int round = 0; round < 2; round++) {   // the target missing, then present
        SCOPED_TRACE(round);
        RunResult r = run("--size 9x7 -o link.png");
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/link.png"));
        EXPECT_TRUE(is_png(read_binary(dir + "/pictures/out.png"), 9, 7));
        EXPECT_EQ(entries().size(), 2u);   // link.png and pictures/
    }
}

// What is not a regular file is written as it is: a FIFO stays a FIFO and its
// reader gets the picture. (The same goes for /dev/null, which the renderer
// once replaced, as root, with a PNG.)
TEST_F(Render, FifoOutputIsWrittenAsItIs) {
    std::string fifo = dir + "/pipe.png";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The reader has to be open before run, because opening a FIFO for writing waits for a reader;
    // O_NONBLOCK lets this open return although there is no writer yet.
    int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);   // so the renderer's open does not wait
    ASSERT_GE(reader, 0);
    // run returns only when the renderer has ended, and nothing reads the FIFO until then, so the
    // whole picture must fit in the pipe's buffer. At 9x7 it is only 189 bytes of raw colour.
    RunResult r = run("--size 9x7 -o pipe.png");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string got;
    char chunk[4096];
    // With the writer gone, read returns 0 once the buffer is empty, which ends the loop.
    ssize_t n;
    while ((n = read(reader, chunk, sizeof chunk)) > 0) got.append(chunk, size_t(n));
    close(reader);
    struct stat st;
    // lstat looks at the name itself, so a link put in place of the FIFO would not pass for it.
    ASSERT_EQ(lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_TRUE(is_png(got, 9, 7));
    EXPECT_EQ(entries().size(), 1u);
}

// "-" and a name of standard output put the picture there, and the report moves
// to standard error so it does not follow the picture. The name is a link of our
// own as /dev/stdout is one, so a renderer that replaced it would replace only that.
TEST_F(Render, StandardOutputTakesThePictureAndTheReportMovesAside) {
    // /proc/self is resolved by whichever process opens it, so in the renderer this link leads to
    // the renderer's own standard output.
    std::filesystem::create_symlink("/proc/self/fd/1", dir + "/stdout");
    for (const char* target : {"-", "stdout"}) {
        SCOPED_TRACE(target);
        // Standard output is a pipe here, so there is no regular file behind it that a finished
        // temporary could be renamed over.
        RunResult r = run(std::string("--size 9x7 -o ") + target, true);
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(is_png(r.out, 9, 7));
        EXPECT_NE(r.err.find("formula calls"), std::string::npos) << r.err;
        // Only the link may be there: "-" must not have created a file of that name.
        EXPECT_EQ(entries(), std::vector<std::string>{"stdout"});
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/stdout"));
    }
}

#else

// Reports the missing executable as a skip, so the suite does not silently vanish from the
// results. The name Render is free here because the fixture is compiled out in this branch.
TEST(Render, SkippedWithoutTheTools) { GTEST_SKIP() << "vremble-render is not built"; }

#endif
