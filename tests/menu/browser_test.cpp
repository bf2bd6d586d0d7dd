// tests/menu/browser_test.cpp: Filesystem nodes listing a real temporary
// directory: entries and sub-menus, path hand-over to pop-ups, activation, retries
// and paths too long for the path buffer.
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/menu_frames.h"

namespace fs = std::filesystem;

// Lists a real temporary directory through a browser node, then compares the nodes that appear
// with what the platform's own directory calls return. Each test builds its files, attaches a path
// to a root node with make_browser, and runs frames, since nodes are only made while frames run.
// Results are read back from the shared node table by parent. The fixture's directory and browser
// pointer are shared by its helpers, so make_browser must come before any lookup under browser.
static void touch(const std::string& path) {
    std::FILE* f = std::fopen(path.c_str(), "wb");
    // A fatal assertion leaves only this helper, so the calling test carries on after a failed
    // create.
    ASSERT_NE(f, nullptr) << path;
    std::fclose(f);
}

// The entries of a directory in the platform's own order.
static std::vector<DirEntry> listing(const std::string& dir) {
    std::vector<DirEntry> out;
    DirEntry e;
    // The first entry is already filled in here, hence the do-while below; a negative handle means
    // there is nothing to read or to close.
    int h = dir_begin(dir.c_str(), &e);
    if (h < 0) return out;
    do out.push_back(e);
    while (dir_next(h, &e));
    dir_end(h);
    return out;
}

// The children of a node in the order they were made (table order).
static std::vector<MenuNode*> entries_of(const MenuNode* parent) {
    std::vector<MenuNode*> out;
    for (int i = 0; i < node_table.count; i++)
        if (node_table.nodes[i]->parent == parent) out.push_back(node_table.nodes[i]);
    return out;
}

// Null data becomes an empty string, as a std::string can't be built from a null pointer. The cast
// holds only for nodes whose data is text.
static std::string path_of(const MenuNode* n) { return n->data ? static_cast<const char*>(n->data) : ""; }

// A temporary directory holding the files a and b and the directory c (with d).
struct Browser : MenuFrames {
    std::string dir;
    MenuNode* browser = nullptr;
    void SetUp() override {
        MenuFrames::SetUp();
        char pattern[] = "/tmp/menuui_browser_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir = pattern;
        touch(dir + "/a");
        touch(dir + "/b");
        ASSERT_EQ(mkdir((dir + "/c").c_str(), 0700), 0);
        touch(dir + "/c/d");
    }
    void TearDown() override {
        MenuFrames::TearDown();
        std::error_code ec;
        // The error_code overload reports failure without throwing, so a failed removal can't end
        // the run.
        fs::remove_all(dir, ec);
    }
    MenuNode* make_browser(const std::string& path) {
        browser = add_root("Files", 300, 10);
        browser->flags |= Filesystem;
        char* copy = nullptr;
        // The node gets its own copy because callers pass temporaries such as dir + "/empty",
        // which are gone before the first frame.
        text_dup_into(&copy, path.c_str());
        browser->data = copy;
        menu_set_name(browser, "open");
        return browser;
    }
    MenuNode* entry_named(const MenuNode* parent, const char* name) {
        for (MenuNode* n : entries_of(parent))
            if (std::string(n->s) == name) return n;
        return nullptr;
    }
    // Aims two pixels inside the node's box as the last frame left it, so the node must have been
    // through a frame before this is called.
    void hover(const MenuNode* n) { frame_at(int(n->abs_x) + 2, int(n->abs_y) + 2); }
};

TEST_F(Browser, ListsTheDirectoryInThePlatformsOrder) {
    make_browser(dir);
    run_frames(1);
    std::vector<DirEntry> expected = listing(dir);
    ASSERT_EQ(expected.size(), 5u) << "., .., a, b and c";
    std::vector<MenuNode*> got = entries_of(browser);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); i++) {
        SCOPED_TRACE(expected[i].name);
        MenuNode* n = got[i];
        EXPECT_STREQ(n->s, expected[i].name);
        EXPECT_STREQ(n->a, "open");
        EXPECT_TRUE(n->flags & Filesystem);
        // The path is plain joining, so the dot entries keep theirs unresolved, for example dir +
        // "/..".
        EXPECT_EQ(path_of(n), dir + "/" + expected[i].name);
        EXPECT_EQ(bool(n->flags & Menu), expected[i].is_directory) << "the sub-menu mark";
        if (expected[i].is_directory) {
            ASSERT_NE(n->linked_by, nullptr);
            EXPECT_STREQ(n->linked_by->s, "Files");
            EXPECT_STREQ(n->linked_by->a, "open");
        }
        if (i > 0) {
            EXPECT_GT(n->y, got[i - 1]->y) << "top to bottom";
        }
    }
    EXPECT_TRUE(browser->options & OPT_CLOSABLE);
}

TEST_F(Browser, DirectoryItemHandsItsPathToItsPopup) {
    make_browser(dir);
    run_frames(2);
    MenuNode* c = entry_named(browser, "c");
    ASSERT_NE(c, nullptr);
    // For an item, linked_by leads to the pop-up it opens.
    MenuNode* popup = c->linked_by;
    EXPECT_EQ(popup->data, nullptr) << "nothing before the item is hovered";
    // This single frame must hand over the path, show the pop-up and list it, because d is looked
    // up with no further frame.
    hover(c);
    EXPECT_EQ(path_of(popup), dir + "/c");
    EXPECT_EQ(popup->shown, 1);
    MenuNode* d = entry_named(popup, "d");
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(path_of(d), dir + "/c/d");
    EXPECT_STREQ(popup->s, "Files");
    EXPECT_TRUE(popup->options & OPT_CLOSABLE);
}

TEST_F(Browser, PressingAFileActivatesTheBrowsersCommandWithItsPath) {
    make_browser(dir);
    run_frames(2);
    MenuNode* a = entry_named(browser, "a");
    ASSERT_NE(a, nullptr);
    frame_at(int(a->abs_x) + 2, int(a->abs_y) + 2, MOUSE_LEFT);
    EXPECT_EQ(menu_was_activated("open"), 1);
    // All entries share the command "open", so only the activated node tells which file was
    // pressed.
    ASSERT_EQ(menu_state.activated_node, a);
    EXPECT_EQ(path_of(menu_state.activated_node), dir + "/a");
}

TEST_F(Browser, EmptyDirectoryListsOnlyItsDotEntries) {
    ASSERT_EQ(mkdir((dir + "/empty").c_str(), 0700), 0);
    make_browser(dir + "/empty");
    run_frames(1);
    std::vector<MenuNode*> got = entries_of(browser);
    ASSERT_EQ(got.size(), listing(dir + "/empty").size());
    for (MenuNode* n : got) EXPECT_TRUE(std::string(n->s) == "." || std::string(n->s) == "..");
}

TEST_F(Browser, ListedBrowserIsNeverReadAgain) {
    make_browser(dir);
    run_frames(1);
    size_t before = entries_of(browser).size();
    touch(dir + "/later");
    run_frames(3);
    EXPECT_EQ(entries_of(browser).size(), before);
}

TEST_F(Browser, MissingDirectoryIsTriedAgainEveryFrame) {
    make_browser(dir + "/missing");
    run_frames(3);
    EXPECT_TRUE(entries_of(browser).empty());
    // The directory appears only after three failed frames, so the entry found below must come
    // from a fresh attempt.
    ASSERT_EQ(mkdir((dir + "/missing").c_str(), 0700), 0);
    touch(dir + "/missing/found");
    run_frames(1);
    EXPECT_NE(entry_named(browser, "found"), nullptr);
}

// Nested directories under base until the whole path is exactly `length` bytes.
static std::string dir_of_length(std::string path, size_t length) {
    while (path.size() < length) {
        size_t room = length - path.size() - 1;
        // Each name stays within the usual 255-byte limit. Taking 150 only when room exceeds 200
        // leaves at least 50 for the next name, so no step ends with an empty one. From the
        // 26-byte temporary path to 990, six names of 150 reach 932, then one of 57 finishes.
        path += "/" + std::string(room > 200 ? 150 : room, 'd');
        // The empty result fails the callers' size assertion.
        if (mkdir(path.c_str(), 0700) != 0) return "";
    }
    return path;
}

TEST_F(Browser, PathsTooLongForTheBufferAreLeftOut) {
    std::string deep = dir_of_length(dir, 990);
    ASSERT_EQ(deep.size(), 990u);
    touch(deep + "/x");                          // 992 bytes with its terminator
    touch(deep + "/" + std::string(20, 'y'));    // 1012: does not fit
    make_browser(deep);
    run_frames(1);
    EXPECT_NE(entry_named(browser, "x"), nullptr);
    EXPECT_EQ(entry_named(browser, std::string(20, 'y').c_str()), nullptr);
    // Exactly one entry is dropped: the listing holds ., .., x and the long name, and three
    // remain.
    EXPECT_EQ(entries_of(browser).size(), listing(deep).size() - 1);
    for (MenuNode* n : entries_of(browser)) EXPECT_LT(path_of(n).size(), 1000u);
}

TEST_F(Browser, DirectoryTooLongForItsPatternIsNotListed) {
    // At 996 bytes the path of x is 998, still under the 1000 checked above, so the empty result
    // comes from the directory's own length and not from its entry's.
    std::string deep = dir_of_length(dir, 996);
    ASSERT_EQ(deep.size(), 996u);
    touch(deep + "/x");
    make_browser(deep);
    run_frames(2);
    EXPECT_TRUE(entries_of(browser).empty());
}
