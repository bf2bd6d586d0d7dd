// tests/util/file_test.cpp: reading regular files only, within a size cap, and
// saving whole: through a new file renamed over the target, links followed,
// read-only files spared, and a failed save leaving the old file as it was.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/support.h"
#include "util/util.h"

namespace fs = std::filesystem;

static void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

static std::string read_bytes(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

static std::vector<std::string> names_in(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

static unsigned mode_of(const std::string& path) { return unsigned(fs::status(path).permissions()); }

struct File : ::testing::Test {
    std::string dir;
    char reason[256] = {};
    void SetUp() override {
        reset_all();
        char tmpl[] = "/tmp/util_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
    }
    void TearDown() override { fs::remove_all(dir); }
    // Reads path with the cap given; the block is kept as a string.
    FileStatus read(const std::string& path, size_t max_size, std::string* bytes = nullptr) {
        uint8_t* data = reinterpret_cast<uint8_t*>(1);   // must be overwritten either way
        size_t size = 99;
        FileStatus status = file_read_regular(path.c_str(), max_size, &data, &size);
        if (status == FILE_OK) {
            EXPECT_NE(data, nullptr);
            if (bytes) bytes->assign(reinterpret_cast<const char*>(data), size);
        } else {
            EXPECT_EQ(data, nullptr);
            EXPECT_EQ(size, 0u);
        }
        std::free(data);
        return status;
    }
    bool save(const std::string& path, const std::string& bytes, int flags = 0) {
        reason[0] = 0;
        return file_save(path.c_str(), bytes.data(), bytes.size(), flags, reason, sizeof reason);
    }
};

// Anything but a regular file within the cap gives no block and says why; a
// FIFO with no writer must not block the read, /dev/zero must not be read for ever.
TEST_F(File, ReadTakesRegularFilesWithinTheCapOnly) {
    write_bytes(dir + "/five", std::string("a\0b\xff\n", 5));
    write_bytes(dir + "/empty", "");
    ASSERT_EQ(mkfifo((dir + "/fifo").c_str(), 0644), 0);
    fs::create_symlink("five", dir + "/link");
    fs::create_symlink("/dev/zero", dir + "/zero");
    fs::create_symlink("nowhere", dir + "/dangling");
    struct Case { const char* name; std::string path; size_t cap; FileStatus status; const char* text; };
    const Case cases[] = {
        {"within the cap", dir + "/five", 5, FILE_OK, "read"},
        {"one byte over the cap", dir + "/five", 4, FILE_TOO_LARGE, "too large"},
        {"empty", dir + "/empty", 0, FILE_OK, "read"},
        {"through a link", dir + "/link", 5, FILE_OK, "read"},
        {"missing", dir + "/none", 5, FILE_MISSING, "missing"},
        {"below a file", dir + "/five/x", 5, FILE_MISSING, "missing"},
        {"dangling link", dir + "/dangling", 5, FILE_MISSING, "missing"},
        {"folder", dir, 1 << 20, FILE_NOT_REGULAR, "not a regular file"},
        {"FIFO", dir + "/fifo", 1 << 20, FILE_NOT_REGULAR, "not a regular file"},
        {"device through a link", dir + "/zero", 1 << 20, FILE_NOT_REGULAR, "not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string bytes;
        EXPECT_EQ(read(c.path, c.cap, &bytes), c.status);
        EXPECT_STREQ(file_status_text(c.status), c.text);
        if (c.status == FILE_OK) {
            EXPECT_EQ(bytes, read_bytes(c.path));   // every byte, zeros too
        }
    }
    std::string bytes;
    ASSERT_EQ(read(dir + "/five", 5, &bytes), FILE_OK);
    EXPECT_EQ(bytes, std::string("a\0b\xff\n", 5));
}

// Root reads whatever the permissions say, so only others see this.
TEST_F(File, ReadOfAFileWithoutReadPermissionIsUnreadable) {
    if (geteuid() == 0) GTEST_SKIP() << "root reads every file";
    write_bytes(dir + "/secret", "x");
    ASSERT_EQ(chmod((dir + "/secret").c_str(), 0200), 0);
    EXPECT_EQ(read(dir + "/secret", 5), FILE_UNREADABLE);
    EXPECT_STREQ(file_status_text(FILE_UNREADABLE), "unreadable");
}

// A new file gets 0666 less the umask; a replaced one keeps its own bits and
// holds exactly the new bytes, nothing of the old, longer file after them.
// No save leaves a file of its own beside the target.
TEST_F(File, SaveWritesANewFileOrReplacesTheOldOneWhole) {
    const std::string path = dir + "/data";
    const mode_t old_umask = umask(022);
    EXPECT_TRUE(save(path, std::string("new\0file", 8))) << reason;
    umask(old_umask);
    EXPECT_EQ(read_bytes(path), std::string("new\0file", 8));
    EXPECT_EQ(mode_of(path), 0644u);

    write_bytes(path, "a much longer old file");
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    EXPECT_TRUE(save(path, "ab")) << reason;
    EXPECT_EQ(read_bytes(path), "ab");
    EXPECT_EQ(mode_of(path), 0640u);
    EXPECT_TRUE(save(path, "")) << reason;
    EXPECT_EQ(read_bytes(path), "");
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path)));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"data"});
}

// The link stays a link and the file it finally names gets the bytes, also
// through a chain of relative links and when that file does not exist yet.
TEST_F(File, SaveThroughASymlinkUpdatesItsTarget) {
    fs::create_directory(dir + "/real");
    write_bytes(dir + "/real/data", "old");
    fs::create_symlink("real/data", dir + "/link");
    fs::create_symlink("link", dir + "/link2");
    fs::create_symlink("real/fresh", dir + "/dangling");
    for (const char* name : {"/link", "/link2"}) {
        SCOPED_TRACE(name);
        const std::string bytes = std::string("saved through ") + name;
        EXPECT_TRUE(save(dir + name, bytes)) << reason;
        EXPECT_EQ(read_bytes(dir + "/real/data"), bytes);
    }
    EXPECT_TRUE(save(dir + "/dangling", "fresh")) << reason;
    EXPECT_EQ(read_bytes(dir + "/real/fresh"), "fresh");
    for (const char* name : {"/link", "/link2", "/dangling"}) EXPECT_TRUE(fs::is_symlink(dir + name)) << name;
    EXPECT_EQ(names_in(dir + "/real"), (std::vector<std::string>{"data", "fresh"}));
    EXPECT_EQ(names_in(dir), (std::vector<std::string>{"dangling", "link", "link2", "real"}));
}

// Asked to, a save spares a file without write permission (even for root, who
// could write it); unasked, it replaces it, keeping its bits.
TEST_F(File, SaveSparesAFileWithoutWritePermissionWhenAsked) {
    const std::string path = dir + "/kept";
    write_bytes(path, "KEPT");
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    EXPECT_FALSE(save(path, "new", SAVE_SPARE_READ_ONLY));
    EXPECT_STREQ(reason, "read-only; left as it is");
    EXPECT_EQ(read_bytes(path), "KEPT");
    EXPECT_EQ(mode_of(path), 0444u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"kept"});

    EXPECT_TRUE(save(path, "new")) << reason;
    EXPECT_EQ(read_bytes(path), "new");
    EXPECT_EQ(mode_of(path), 0444u);
}

// A folder or a FIFO in the target's place is left alone, unless the caller
// lets the bytes go into it as they are (a FIFO, a device: /dev/stdout).
TEST_F(File, SaveLeavesOtherFilesAloneUnlessAskedToWriteIntoThem) {
    const std::string fifo = dir + "/fifo";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    for (const std::string& p : {dir, fifo}) {
        SCOPED_TRACE(p);
        EXPECT_FALSE(save(p, "bytes"));
        EXPECT_STREQ(reason, "not a regular file; left as it is");
    }
    EXPECT_TRUE(fs::is_fifo(fifo));
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"fifo"});

    const int reader = open(fifo.c_str(), O_RDONLY | O_NONBLOCK);   // so the save's open need not wait
    ASSERT_GE(reader, 0);
    EXPECT_TRUE(save(fifo, "through", SAVE_INTO_OTHER_FILES)) << reason;
    char got[16] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 7);
    EXPECT_STREQ(got, "through");
    close(reader);
    EXPECT_TRUE(fs::is_fifo(fifo));
}

// "-" is standard output only when the caller says so; otherwise it is a name.
TEST_F(File, DashIsStandardOutputWhenAsked) {
    const std::string out = dir + "/stdout";
    std::fflush(stdout);
    const int saved = dup(STDOUT_FILENO);
    const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    dup2(fd, STDOUT_FILENO);
    close(fd);
    const bool ok = save("-", "to stdout", SAVE_DASH_IS_STDOUT);
    dup2(saved, STDOUT_FILENO);
    close(saved);
    EXPECT_TRUE(ok) << reason;
    EXPECT_EQ(read_bytes(out), "to stdout");

    const fs::path old_dir = fs::current_path();
    fs::current_path(dir);
    EXPECT_TRUE(save("-", "a file")) << reason;
    fs::current_path(old_dir);
    EXPECT_EQ(read_bytes(dir + "/-"), "a file");
}

// A save that cannot be written whole (here files may not grow past 8 bytes),
// or cannot even begin (no such folder), returns false with a one-line reason,
// leaves the old file as it was and no file of its own behind.
TEST_F(File, FailedSaveKeepsTheOldFileAndLeavesNothingBehind) {
    const std::string path = dir + "/data";
    write_bytes(path, "OLD");
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    small.rlim_cur = 8;
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    const bool ok = save(path, "longer than eight bytes");
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_FALSE(ok);
    EXPECT_NE(reason[0], 0);
    EXPECT_EQ(std::string(reason).find('\n'), std::string::npos) << reason;
    EXPECT_EQ(read_bytes(path), "OLD");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"data"});

    EXPECT_FALSE(save(dir + "/missing/data", "bytes"));
    EXPECT_EQ(std::string(reason).rfind("cannot create a file in " + dir + "/missing", 0), 0u) << reason;
    EXPECT_FALSE(fs::exists(dir + "/missing"));
    EXPECT_FALSE(file_save((dir + "/missing/data").c_str(), "x", 1, 0, nullptr, 0));   // no room for a reason
    EXPECT_FALSE(save("", "bytes"));
    EXPECT_STREQ(reason, "no path");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"data"});
}
