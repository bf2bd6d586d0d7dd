// tests/display/services_test.cpp: the clock, sleeping, the pointer and directory listings.
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

#include "tests/display/display_fixture.h"

using Services = DisplayTest;

TEST_F(Services, TimeMovesOnlyByTheTestOrBySleeping) {
    // The expected 535 is 500 set here, plus 30 that sleep_ms adds to the test clock, plus 5
    // advanced by hand.
    headless_set_ticks(500);
    EXPECT_EQ(ticks_ms(), 500u);
    sleep_ms(30);
    headless_advance_ms(5);
    EXPECT_EQ(ticks_ms(), 535u);
}

TEST_F(Services, PointerMovesWhereAsked) {
    set_pointer_pos(123, 45);
    EXPECT_EQ(headless_pointer_x(), 123);
    EXPECT_EQ(headless_pointer_y(), 45);
}

// The destructor deletes the directory even when a failed ASSERT returns from the test early.
struct TempDir {
    std::string path;
    TempDir() {
        // mkdtemp replaces the six X's in place, so this must be a writable array, not a pointer
        // to a literal.
        char pattern[] = "/tmp/vremble_dir_XXXXXX";
        path = mkdtemp(pattern);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

TEST_F(Services, ListsEveryEntryWithItsDirectoryFlag) {
    TempDir dir;
    std::filesystem::create_directory(dir.path + "/sub");
    std::fclose(std::fopen((dir.path + "/menu.dat").c_str(), "wb"));
    std::map<std::string, bool> seen;
    DirEntry e;
    // dir_begin already fills e with the first entry, hence the do-while: record, then ask for the
    // next.
    int h = dir_begin(dir.path.c_str(), &e);
    ASSERT_GE(h, 0);
    do seen[e.name] = e.is_directory;
    while (dir_next(h, &e));
    dir_end(h);
    // Comparing maps leaves the listing order free.
    std::map<std::string, bool> expected = {{".", true}, {"..", true}, {"sub", true}, {"menu.dat", false}};
    EXPECT_EQ(seen, expected);
}

TEST_F(Services, AMissingDirectoryGivesNoHandle) {
    DirEntry e;
    EXPECT_LT(dir_begin("/tmp/vremble_no_such_directory/x", &e), 0);
    EXPECT_FALSE(dir_next(-1, &e));
    EXPECT_FALSE(dir_next(999, &e));
    dir_end(-1);   // harmless
}

TEST_F(Services, ListingsCanBeOpenSideBySideAndHandlesAreReused) {
    TempDir dir;
    DirEntry a, b;
    int h1 = dir_begin(dir.path.c_str(), &a);
    int h2 = dir_begin(dir.path.c_str(), &b);
    ASSERT_GE(h1, 0);
    ASSERT_GE(h2, 0);
    EXPECT_NE(h1, h2);
    dir_end(h1);
    EXPECT_FALSE(dir_next(h1, &a));   // a closed handle gives nothing
    // Even an empty directory lists "." and "..", so one entry remains after dir_begin took the
    // first, and closing h1 must not disturb it.
    EXPECT_TRUE(dir_next(h2, &b));
    dir_end(h2);
    for (int i = 0; i < 100; i++) {   // no handles leak
        int h = dir_begin(dir.path.c_str(), &a);
        ASSERT_GE(h, 0);
        dir_end(h);
    }
}
