// tests/menu/file_test.cpp: the menu file: round trips, the exact bytes, screen
// clamping and scaling, damaged files and saving over an old file.
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <csignal>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/menu/model_fixture.h"

namespace {

// A file that cannot be opened gives an empty string, the same as an empty file.
std::string read_bytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Creates the file or empties an existing one. The temporary stream closes at the end of the
// statement, so the bytes are written out before the caller goes on.
void write_bytes(const std::string& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary) << bytes;
}

// Little-endian fields, for writing files by hand.
struct Rec {
    // Each call appends to b and returns the record, so fields are chained in file order and b is
    // taken at the end.
    std::string b;
    // Keeps only the low 8 bits, so -1 becomes 0xFF.
    Rec& u8(int v) { b += char(uint8_t(v)); return *this; }
    // Shifts an unsigned copy, which keeps negative values well defined: 0x01020304 is written as
    // 04 03 02 01, and -1 as four 0xFF bytes.
    Rec& i32(int32_t v) { for (int i = 0; i < 4; i++) u8(int(uint32_t(v) >> (8 * i))); return *this; }
    // Copies the bit pattern rather than converting the number: 20.0f is 0x41A00000 and is written
    // as 00 00 A0 41.
    Rec& f32(float v) { uint32_t u; std::memcpy(&u, &v, 4); return i32(int32_t(u)); }
    // A text has no length field; the newline alone ends it. Use bytes() for a text that is to be
    // cut off before its newline.
    Rec& text(const std::string& t) { b += t + '\n'; return *this; }
    Rec& bytes(const std::string& t) { b += t; return *this; }
};

// A node record with w, h and the saved box zero.
std::string node_rec(int flags, const char* s, float x, float y, int parent, int link, int style,
                     int options = 0, int shown = 1) {
    // The text goes in twice, for s and for a. The six zero reals are w, h and the saved box.
    // Without the texts and their newlines a record is 50 bytes: 4 for the flags, 32 for eight
    // reals, 12 for three indexes and 2 single bytes. A payload, if the kind has one, is appended
    // by the caller.
    Rec r;
    r.i32(flags).text(s).text(s).f32(x).f32(y);
    for (int i = 0; i < 6; i++) r.f32(0);
    return r.i32(parent).i32(link).i32(style).u8(shown).u8(options).b;
}

std::string style_rec(int look, int back = -1) {
    // Apart from look and back colour these are the values of the default style, as the byte table
    // in SavedBytesMatchTheFormat shows.
    return Rec().i32(look).f32(-1).f32(-1).i32(back).i32(0xFFFFFF).i32(0x909090).i32(0x40A0E0)
        .i32(0x202070).text("orvane_normal").i32(2).b;
}

struct MenuFile : MenuModel {
    std::string dir, path;
    void SetUp() override {
        MenuModel::SetUp();
        // mkdtemp writes the chosen name over the X's, so this has to be a writable array and not
        // a pointer to a literal. Each test gets a folder of its own, which lets names_in check
        // for leftovers.
        char tmpl[] = "/tmp/menu_file_test.XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir = tmpl;
        path = dir + "/menu.dat";
    }
    void TearDown() override {
        MenuModel::TearDown();
        // remove_all deletes symlinks themselves and does not follow them, so links such as the
        // one to /dev/zero leave their targets alone.
        std::filesystem::remove_all(dir);
    }
};

std::string data_text(const MenuNode* n) {
    const uint8_t* d = static_cast<const uint8_t*>(n->data);
    // Tested before the null check on purpose: the pointer is set before saving and null after
    // loading, and both must give the same text for the round trip to compare equal.
    if ((n->flags & Variable) && (n->options & OPT_EXTERNAL)) return "external";
    if (!d) return "null";
    int size = 0;
    // Bytes per value type, indexed by bits 8 and 9 of value_type.
    static const int WIDTH[4] = {1, 4, 4, 8};
    // An icon starts with its width and height, one byte each, followed by one byte per pixel: a 3
    // x 2 icon takes 2 + 6 = 8 bytes. Data of other kinds is read as a zero-terminated path.
    if (n->flags & Variable) size = WIDTH[(n->value_type >> 8) & 3];
    else if (n->flags & Icon) size = 2 + d[0] * d[1];
    else return std::string("path ") + static_cast<const char*>(n->data);
    std::string s;
    for (int i = 0; i < size; i++) s += std::to_string(d[i]) + ",";
    return s;
}

// Everything the file keeps, one line per node in table order; pointers as
// indexes, styles by value and by their order of first use.
std::vector<std::string> describe_tree() {
    // Addresses differ from one load to the next, so whatever is a pointer must be turned into an
    // index here before two trees can be compared.
    std::vector<std::string> lines;
    std::vector<const MenuStyle*> styles;
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* n = node_table.nodes[i];
        const MenuStyle* st = n->style;
        // k becomes the position of this style pointer in order of first use. Two nodes show the
        // same k only if they share one record; equal values in separate records get different
        // numbers.
        size_t k = 0;
        while (k < styles.size() && styles[k] != st) k++;
        if (k == styles.size()) styles.push_back(st);
        std::ostringstream o;
        o << n->flags << " [" << n->s << "] [" << n->a << "] " << n->x << ' ' << n->y << ' ' << n->w
          << ' ' << n->h << ' ' << n->saved_x << ' ' << n->saved_y << ' ' << n->saved_w << ' '
          << n->saved_h << " parent " << menu_index_of(n->parent) << " link " << menu_index_of(n->link)
          << " linked_by " << menu_index_of(n->linked_by) << " shown " << int(n->shown) << " options "
          << n->options << " type " << n->value_type << " data " << data_text(n) << " children";
        // Walks the sibling chain, so a wrong order of children shows up even when each parent
        // index is right.
        for (const MenuNode* c = n->first_child; c; c = c->next_sibling) o << ' ' << menu_index_of(c);
        o << " style " << k << ": " << st->look << ' ' << st->pad_x << ' ' << st->pad_y << ' '
          << st->back_colour << ' ' << st->text_colour << ' ' << st->dim_colour << ' '
          << st->accent_colour << ' ' << st->bar_colour << ' ' << st->font_name << ' ' << st->text_mode;
        lines.push_back(o.str());
    }
    return lines;
}

// Copies the list into a mem_alloc block, because the list's own storage ends with the calling
// expression and a node's data must outlast it.
void* heap_bytes(std::initializer_list<uint8_t> bytes) {
    uint8_t* p = static_cast<uint8_t*>(mem_alloc(bytes.size()));
    std::copy(bytes.begin(), bytes.end(), p);
    return p;
}

// A tree with every kind of node and two styles.
struct EveryKind {
    MenuNode *root, *doc, *fs, *ext, *popup;
    // ext->data points at this member, so the EveryKind object has to outlive the use of that
    // pointer.
    int app_value = 99;
    void build() {
        root = menu_new_root("Main Menu");
        MenuNode* zoom = menu_add_item(root, "Zoom In");
        popup = menu_add_submenu(root, "Zoom Out");
        // menu_set_name changes a and menu_set_text below changes s, so these two nodes have texts
        // that differ and a mix-up of the fields would show.
        menu_set_name(menu_add_item(popup, "x4"), "zx");
        // A tab, a byte above 0x7F and a control character must come back unchanged; only the
        // newline has a meaning in the file.
        menu_set_text(menu_add_item(popup, "odd"), "tab\there \xFF\x01");
        MenuNode* stats = add_node(Frame, "stats", root);
        stats->w = 120.5f, stats->h = 40, stats->shown = 0;
        MenuNode* icon = add_node(Icon, "", root);
        icon->data = heap_bytes({3, 2, 1, 2, 3, 4, 5, 255});
        add_node(Icon, "empty icon", root);
        // The last argument is the link: the key is tied to the Zoom In item, not to its parent.
        add_node(Keycut, "Ctrl+Q", root, zoom);
        // The bytes are in little-endian order, one list per width: the float is 0x3FC00000, or
        // 1.5, and the double is 0x4004000000000000, or 2.5. The int has its top bit set, so it is
        // negative.
        struct { const char* name; int type; std::initializer_list<uint8_t> value; } vars[] = {
            {"b", VALUE_BYTE, {0xAB}},
            {"i", VALUE_INT, {1, 2, 3, 0x84}},
            {"f", VALUE_FLOAT, {0, 0, 0xC0, 0x3F}},
            {"d", VALUE_DOUBLE, {0, 0, 0, 0, 0, 0, 4, 0x40}},
        };
        for (auto& v : vars) {
            MenuNode* n = add_node(Variable, v.name, root);
            n->value_type = uint16_t(v.type);
            n->data = heap_bytes(v.value);
            n->y = 7;
        }
        // This value belongs to the application: data points at app_value and not at a heap block,
        // which OPT_EXTERNAL marks.
        ext = add_node(Variable, "maxit", root);
        ext->options = OPT_EXTERNAL;
        ext->value_type = VALUE_INT;
        ext->data = &app_value;
        doc = add_node(Document, "Doc");
        doc->x = 100, doc->y = 50, doc->w = 300, doc->h = 200;
        doc->saved_x = 10, doc->saved_y = 20, doc->saved_w = 30, doc->saved_h = 40;
        doc->options = OPT_PINNED | OPT_CLOSABLE | OPT_MINIMISED | OPT_MAXIMISED;
        fs = add_node(Filesystem | Container, "Files");
        fs->data = nullptr;
        text_dup_into(reinterpret_cast<char**>(&fs->data), "/some/where");
        fs->x = -40.25f;
        // doc and fs share this one record, while the other nodes keep the default. The round trip
        // checks that the sharing survives and not just the values.
        MenuStyle* st = new_style(5);
        st->pad_x = 3.5f, st->pad_y = 4, st->back_colour = 0x102030, st->text_mode = 3;
        doc->style = fs->style = st;
    }
};

TEST_F(MenuFile, RoundTripKeepsEveryKindTextGeometryAndStyle) {
    EveryKind tree;
    tree.build();
    int count = node_table.count;
    menu_save(path.c_str());
    std::vector<std::string> before = describe_tree();   // after saving's reordering
    ASSERT_EQ(menu_load(path.c_str()), count);
    std::vector<std::string> after = describe_tree();
    ASSERT_EQ(after.size(), before.size());
    for (size_t i = 0; i < before.size(); i++) {
        const MenuNode* n = node_table.nodes[i];
        // A document loses its high option bits and a filesystem node its path, so neither can
        // match its old line as a whole; each is checked for that one field and skipped.
        if (n->flags == Document) {
            EXPECT_EQ(n->options, OPT_PINNED | OPT_CLOSABLE);   // only the low byte is kept
            continue;
        }
        if (n->flags & Filesystem) {
            EXPECT_STREQ(static_cast<const char*>(n->data), ".");   // lists the working directory
            continue;
        }
        if ((n->flags & Variable) && (n->options & OPT_EXTERNAL)) {
            // An address means nothing in a file, so the pointer comes back null. The line
            // comparison below still holds, since data_text prints "external" either way.
            EXPECT_EQ(n->data, nullptr);
        }
        EXPECT_EQ(after[i], before[i]);
    }
    // Nodes sharing a style share one record again; the others share the default.
    EXPECT_EQ(node_table.nodes[node_table.count - 1]->style, node_table.nodes[node_table.count - 2]->style);
    EXPECT_EQ(node_table.nodes[0]->style, node_table.nodes[1]->style);
    EXPECT_NE(node_table.nodes[0]->style, node_table.nodes[node_table.count - 1]->style);
    // And saving again writes the same bytes.
    std::string first = read_bytes(path);
    // This save starts from the loaded tree and the first one from the built tree. Equal bytes
    // mean that what loading did not bring back, such as the folder path, was not in the first
    // file either.
    menu_save(path.c_str());
    EXPECT_EQ(read_bytes(path), first);
}

TEST_F(MenuFile, SavedBytesMatchTheFormat) {
    MenuNode* root = menu_new_root("Ab");
    menu_add_item(root, "x");
    MenuNode* var = add_node(Variable, "v", root);
    var->value_type = VALUE_INT;
    var->data = heap_bytes({4, 3, 2, 1});
    MenuNode* icon = add_node(Icon, "", root);
    // A 1 x 1 bitmap whose single pixel is 7, the smallest payload that still has width, height
    // and a pixel.
    icon->data = heap_bytes({1, 1, 7});
    menu_save(path.c_str());
    // The order is counts, nodes in table order, styles, then the screen size, with all numbers
    // little-endian. Parent, link and style are indexes, and -1, four 0xFF bytes, stands for none.
    // All four nodes use style 0, so one style record is enough.
    const uint8_t expected[] = {
        4, 0, 0, 0,  1, 0, 0, 0,                           // 4 nodes, 1 style
        // root: Container "Ab", all reals 0, no parent, no link, style 0, shown, options 0
        4, 0, 0, 0,  'A', 'b', '\n',  'A', 'b', '\n',
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0xFF, 0xFF, 0xFF, 0xFF,  0xFF, 0xFF, 0xFF, 0xFF,  0, 0, 0, 0,  1,  0,
        // item "x": y = 20.0f, parent 0
        1, 0, 0, 0,  'x', '\n',  'x', '\n',
        0, 0, 0, 0,  0, 0, 0xA0, 0x41,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0, 0, 0, 0,  1,  0,
        // Variable "v": an int, marked 0x40 in the options byte, then its 4 bytes
        0x80, 0, 0, 0,  'v', '\n',  'v', '\n',
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0, 0, 0, 0,  1,  0x40,  4, 3, 2, 1,
        // Icon with empty texts: its bitmap after the options byte
        0x10, 0, 0, 0,  '\n',  '\n',
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,  0, 0, 0, 0,
        0, 0, 0, 0,  0xFF, 0xFF, 0xFF, 0xFF,  0, 0, 0, 0,  1,  0,  1, 1, 7,
        // the default style: look 1, pads -1.0f, colours, font name, text mode 2
        1, 0, 0, 0,  0, 0, 0x80, 0xBF,  0, 0, 0x80, 0xBF,
        0xFF, 0xFF, 0xFF, 0xFF,  0xFF, 0xFF, 0xFF, 0,  0x90, 0x90, 0x90, 0,
        0xE0, 0xA0, 0x40, 0,  0x70, 0x20, 0x20, 0,
        'o', 'r', 'v', 'a', 'n', 'e', '_', 'n', 'o', 'r', 'm', 'a', 'l', '\n',
        2, 0, 0, 0,
        0x20, 0x03, 0, 0,  0x58, 0x02, 0, 0,               // saved on an 800 x 600 screen
    };
    EXPECT_EQ(read_bytes(path), std::string(reinterpret_cast<const char*>(expected), sizeof expected));
    ASSERT_EQ(menu_load(path.c_str()), 4);
    MenuNode* v = node_table.nodes[2];
    // The 0x40 of the options byte is the value type; loading moves it into value_type and leaves
    // the options clear.
    EXPECT_EQ(v->options, 0);
    EXPECT_EQ(v->value_type, VALUE_INT);
    int value;
    // data is a block of raw bytes, so the int is copied out instead of read through a cast
    // pointer. The bytes 4, 3, 2, 1 give 0x01020304 on a little-endian machine.
    std::memcpy(&value, v->data, 4);
    EXPECT_EQ(value, 0x01020304);
}

TEST_F(MenuFile, RootsAreClampedThenScaledChildrenOnlyClamped) {
    MenuNode* root = menu_new_root("Main");
    root->x = 700, root->y = 100;
    MenuNode* child = menu_add_item(root, "far");
    child->x = 2000;
    menu_save(path.c_str());
    ASSERT_EQ(menu_load(path.c_str()), 2);
    // Read through the table, because loading has replaced the tree and root and child still point
    // at the old nodes.
    EXPECT_EQ(node_table.nodes[0]->x, 700);
    EXPECT_EQ(node_table.nodes[1]->x, 790);   // the limit holds for every node
    // The same file is loaded again on a smaller screen. The limit is now 640 - 10 = 630, and
    // roots are then scaled by 640 / 800; scaling 700 first would give 560 instead of 504. The y
    // of 100 becomes 100 * 480 / 600 = 80.
    screen.screen_w = 640, screen.screen_h = 480;
    ASSERT_EQ(menu_load(path.c_str()), 2);
    EXPECT_EQ(node_table.nodes[0]->x, 504);   // 700 -> 630 -> 630 * 640 / 800
    EXPECT_EQ(node_table.nodes[0]->y, 80);
    // A child's position is relative to its parent, so it is held to the limit of 630 but not
    // scaled; its y of 20 stays as it was.
    EXPECT_EQ(node_table.nodes[1]->x, 630);
    EXPECT_EQ(node_table.nodes[1]->y, 20);
}

TEST_F(MenuFile, PopupIsWrittenAfterItsItem) {
    MenuNode* root = menu_new_root("Main");
    // The popup is created before the item it belongs to, so the table holds root, popup, item.
    // The loader drops a link to a later record, so saving has to move the popup behind the item.
    MenuNode* popup = menu_add_popup(nullptr, "later");
    MenuNode* item = menu_add_item(root, "opens");
    // The link is kept at both ends, link on the popup and linked_by on the item, and the two must
    // be set together.
    popup->link = item;
    item->linked_by = popup;
    item->flags = Menu;
    menu_save(path.c_str());
    EXPECT_EQ(node_table.nodes[1], item);   // saving reorders the table too
    ASSERT_EQ(menu_load(path.c_str()), 3);
    MenuNode* m = node_table.nodes[1];
    MenuNode* p = node_table.nodes[2];
    EXPECT_STREQ(m->s, "opens");
    EXPECT_EQ(p->link, m);
    EXPECT_EQ(m->linked_by, p);
    EXPECT_EQ(m->parent, node_table.nodes[0]);
}

TEST_F(MenuFile, TextsTheReaderCannotTakeAreCutAndKeepTheNextRecords) {
    // A newline inside a text would end it early and shift each field after it, so saving turns it
    // into a space.
    MenuNode* root = menu_new_root("two\nlines");
    // The name is longer than the 1022 characters the reader keeps. The checks on the second node
    // show that the records after it still start in the right place.
    menu_set_name(root, std::string(1500, 'a').c_str());
    menu_add_item(root, "next")->x = 5;
    menu_save(path.c_str());
    ASSERT_EQ(menu_load(path.c_str()), 2);
    EXPECT_STREQ(node_table.nodes[0]->s, "two lines");
    EXPECT_EQ(std::string(node_table.nodes[0]->a), std::string(1022, 'a'));
    EXPECT_STREQ(node_table.nodes[1]->s, "next");
    EXPECT_EQ(node_table.nodes[1]->x, 5);
    EXPECT_EQ(node_table.nodes[1]->parent, node_table.nodes[0]);
}

// The names in the folder, sorted.
std::vector<std::string> names_in(const std::string& folder) {
    std::vector<std::string> names;
    // Lists whatever is in the folder, so a temporary file left behind by a save is noticed under
    // any name. The iteration order is unspecified, hence the sort.
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

// Runs fn and returns what it wrote to stderr.
template <typename Fn>
std::string stderr_of(Fn fn) {
    // Google Test allows one capture of stderr at a time, so fn must not call stderr_of itself.
    testing::internal::CaptureStderr();
    fn();
    return testing::internal::GetCapturedStderr();
}

// Counts newlines, so a message without one at its end would not count as a line.
int line_count(const std::string& s) { return int(std::count(s.begin(), s.end(), '\n')); }

TEST_F(MenuFile, SaveReplacesTheOldFileOnlyWhenTheNewOneIsWritten) {
    // Three roots make 252 bytes: 8 for the counts, 60 + 64 + 62 for the nodes, 50 for the default
    // style and 8 for the screen size.
    for (const char* title : {"Main", "Second", "Third"}) menu_new_root(title);
    write_bytes(path, "OLD");
    // Files may not grow past 150 bytes: the new one (over 200) cannot be written
    // whole, the one line on stderr (captured in a file) can.
    rlimit old_limit;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old_limit), 0);
    rlimit small = old_limit;
    // Only the soft limit is lowered; the hard one stays, so the old value can be put back without
    // special rights.
    small.rlim_cur = 150;
    // By default SIGXFSZ ends the process when a write passes the limit. With the signal ignored
    // the write fails with an error instead, so this must come before the limit is set.
    void (*old_handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    std::string said = stderr_of([&] { menu_save(path.c_str()); });
    // The limit holds for the whole process, so it is lifted before anything else is written.
    setrlimit(RLIMIT_FSIZE, &old_limit);
    std::signal(SIGXFSZ, old_handler);
    EXPECT_EQ(read_bytes(path), "OLD");
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"menu.dat"});   // no temporary left
    EXPECT_EQ(line_count(said), 1) << said;
    EXPECT_NE(said.find(path), std::string::npos) << said;

    // The same save without the limit goes through and replaces OLD, again with nothing left
    // beside it.
    menu_save(path.c_str());
    EXPECT_GT(read_bytes(path).size(), 200u);
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"menu.dat"});
    // A missing folder is reported in one line and not created.
    said = stderr_of([&] { menu_save((dir + "/missing/menu.dat").c_str()); });
    EXPECT_FALSE(std::filesystem::exists(dir + "/missing"));
    EXPECT_EQ(line_count(said), 1) << said;
    EXPECT_NE(said.find("missing/menu.dat"), std::string::npos) << said;
    menu_reset();
    menu_save(path.c_str());                          // no table: an empty file
    EXPECT_EQ(read_bytes(path), "");
    EXPECT_EQ(menu_load(path.c_str()), 0);
}

// The old save wrote through a fixed name beside the file; a link planted under
// that name (or any other) must not lead the save into the file it names.
TEST_F(MenuFile, SaveFollowsNoLinkPlantedBesideTheFile) {
    menu_new_root("Main");
    std::string victim = dir + "/victim.txt";
    write_bytes(victim, "VICTIM");
    // The second name is a mkstemp template as it stands; a save that used it unfilled as a plain
    // name would run into the link.
    for (const char* name : {"/menu.dat.tmp", "/menu.dat.XXXXXX"})
        std::filesystem::create_symlink(victim, dir + name);
    menu_save(path.c_str());
    EXPECT_EQ(read_bytes(victim), "VICTIM");
    EXPECT_TRUE(std::filesystem::is_symlink(dir + "/menu.dat.tmp"));
    EXPECT_EQ(menu_load(path.c_str()), 1);
    EXPECT_EQ(names_in(dir).size(), 4u);   // the two links, the victim and menu.dat
}

// A menu.dat without write permission is how a user keeps a menu as it is; root,
// whom permissions do not stop, keeps it too. The save says so in one line.
TEST_F(MenuFile, FileWithoutWritePermissionIsLeftAlone) {
    menu_new_root("Main");
    write_bytes(path, "KEPT");
    // Renaming over a file needs write permission on the folder and not on the file, so a
    // replacing save has to look at the file's own mode to respect this.
    ASSERT_EQ(chmod(path.c_str(), 0444), 0);
    std::string said = stderr_of([&] { menu_save(path.c_str()); });
    EXPECT_EQ(read_bytes(path), "KEPT");
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0444));
    EXPECT_EQ(line_count(said), 1) << said;
    EXPECT_NE(said.find("read-only"), std::string::npos) << said;
    EXPECT_EQ(names_in(dir), std::vector<std::string>{"menu.dat"});

    // A writable one is replaced and keeps its permission bits.
    ASSERT_EQ(chmod(path.c_str(), 0640), 0);
    // A save that succeeds prints nothing.
    EXPECT_EQ(stderr_of([&] { menu_save(path.c_str()); }), "");
    EXPECT_EQ(menu_load(path.c_str()), 1);
    // 0640 is neither the 0600 that mkstemp gives nor the usual 0644 of a new file, so it shows
    // that the old bits were carried over.
    EXPECT_EQ(std::filesystem::status(path).permissions(), std::filesystem::perms(0640));
}

// A symlinked menu.dat stays a link, and the file it names gets every save, also
// when it does not exist yet; links to links are followed to the end.
TEST_F(MenuFile, SaveThroughASymlinkWritesItsTarget) {
    std::filesystem::create_directory(dir + "/real");
    // A relative target counts from the folder of the link and not from the working directory, so
    // this one means real/menu.dat inside dir.
    std::filesystem::create_symlink("real/menu.dat", path);              // relative, target missing
    std::filesystem::create_symlink("menu.dat", dir + "/second.dat");    // a link to the link
    // The first pass has to create the missing target, the second goes through two links, and the
    // third replaces a file that exists.
    for (const std::string& saved : {path, dir + "/second.dat", path}) {
        SCOPED_TRACE(saved);
        menu_new_root("Another");   // each save has one root more
        // Because the count grows with each pass, a save that missed the target would make the
        // load below return an older count.
        int count = node_table.count;
        menu_save(saved.c_str());
        EXPECT_TRUE(std::filesystem::is_symlink(path));
        EXPECT_TRUE(std::filesystem::is_symlink(dir + "/second.dat"));
        // symlink_status does not follow links, so this fails if the target itself had been
        // replaced by one.
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::symlink_status(dir + "/real/menu.dat")));
        EXPECT_EQ(names_in(dir + "/real"), std::vector<std::string>{"menu.dat"});
        EXPECT_EQ(menu_load(path.c_str()), count);
    }
}

TEST_F(MenuFile, MissingFileChangesNothing) {
    MenuNode* root = menu_new_root("Main");
    // A missing file is silent, unlike the refused ones in LoaderReadsRegularFilesOnly. The tree
    // stays too, whereas an empty file replaces it with an empty table.
    EXPECT_EQ(stderr_of([&] { EXPECT_EQ(menu_load((dir + "/none.dat").c_str()), 0); }), "");
    ASSERT_EQ(node_table.count, 1);
    EXPECT_EQ(node_table.nodes[0], root);
}

// Only a regular file of up to 64 MiB is read: a FIFO would block the start, a
// device like /dev/zero never ends. They count as missing, with one line each.
TEST_F(MenuFile, LoaderReadsRegularFilesOnly) {
    MenuNode* root = menu_new_root("Main");
    std::string fifo = dir + "/fifo.dat", zero = dir + "/zero.dat", big = dir + "/big.dat";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
    // The path is a link, so the check must look at what it leads to, a character device, and not
    // at the link.
    std::filesystem::create_symlink("/dev/zero", zero);
    {
        std::ofstream(big) << "";   // sparse: takes no room on the disk
        // One byte over the cap: 64 * 1048576 + 1 = 67108865.
        std::filesystem::resize_file(big, (size_t(64) << 20) + 1);
    }
    // dir adds a fourth kind, a folder given in place of a file.
    for (const std::string& p : {fifo, zero, big, dir}) {
        SCOPED_TRACE(p);
        std::string said = stderr_of([&] { EXPECT_EQ(menu_load(p.c_str()), 0); });
        EXPECT_EQ(line_count(said), 1) << said;
        EXPECT_NE(said.find(p), std::string::npos) << said;
        ASSERT_EQ(node_table.count, 1);
        EXPECT_EQ(node_table.nodes[0], root);
    }
    // Within the cap, a file is read.
    menu_save(path.c_str());
    // Grows the saved file with zeros to exactly the cap, which is still accepted. The bytes after
    // the screen size are ignored.
    std::filesystem::resize_file(path, size_t(64) << 20);
    EXPECT_EQ(menu_load(path.c_str()), 1);
}

TEST_F(MenuFile, LoadingClearsTheStateThatPointedIntoTheOldTree) {
    MenuNode* root = menu_new_root("Main");
    menu_save(path.c_str());
    // Both this pointer and the collected node below refer to the tree that the load is about to
    // replace.
    menu_state.focused_document = root;
    menu_collect_subtree(root);
    ASSERT_EQ(menu_load(path.c_str()), 1);
    EXPECT_EQ(menu_state.focused_document, nullptr);
    // Had the collected list survived the load, this call would work on nodes that are gone; the
    // count of 1 shows the new tree is untouched.
    menu_delete_collected();   // the old node is no longer pending
    EXPECT_EQ(node_table.count, 1);
}

// One damaged file: bytes is its content, count the number of nodes the load must return, and name
// shows up in failure messages. check may be null when the count says it all. It is a plain
// function pointer, so its lambdas cannot capture and reach the nodes through at().
struct CorruptCase {
    const char* name;
    std::string bytes;
    int count;
    void (*check)();
};

// Does no range check; the checks run only after the count of nodes has been asserted.
MenuNode* at(int i) { return node_table.nodes[i]; }

std::vector<CorruptCase> corrupt_cases() {
    // The pieces follow the file's order: the counts, then nodes, styles and the screen size. A
    // case that leaves out the later ones ends the file there.
    auto head = [](int n, int s) { return Rec().i32(n).i32(s).b; };
    auto screen_size = [](int w, int h) { return Rec().i32(w).i32(h).b; };
    std::string root = node_rec(Container, "root", 5, 6, -1, -1, 0);
    return {
        {"empty file", "", 0, [] { EXPECT_TRUE(node_table.exists); }},
        {"counts only", head(3, 1), 0, nullptr},
        {"negative counts", head(-5, -1) + root + style_rec(1), 0, nullptr},
        {"node count far beyond the file", head(0x7FFFFFFF, 0) + root, 1,
         [] { EXPECT_EQ(at(0)->style, menu_default_style()); }},
        {"style count far beyond the file", head(1, 0x7FFFFFFF) + root + style_rec(4), 1,
         [] { EXPECT_EQ(at(0)->style->look, 4); }},
        {"parents and links that are out of range, forward or the node itself",
         head(4, 1) + root + node_rec(Option, "a", 0, 0, 9, 3, 5) + node_rec(Option, "b", 0, 0, 2, 2, -1) +
             node_rec(Keycut, "k", 0, 0, 0, 1, 0) + style_rec(7) + screen_size(800, 600),
         4,
         [] {
             // Node 1 names parent 9 of 4 nodes and a link forward to 3, node 2 names itself for
             // both, and only node 3 points back to earlier nodes. Requiring earlier indexes keeps
             // the tree free of cycles.
             EXPECT_EQ(at(1)->parent, nullptr);
             EXPECT_EQ(at(1)->link, nullptr);
             EXPECT_EQ(at(2)->parent, nullptr);
             EXPECT_EQ(at(2)->link, nullptr);
             EXPECT_EQ(at(2)->linked_by, nullptr);
             EXPECT_EQ(at(3)->parent, at(0));
             EXPECT_EQ(at(3)->link, at(1));
             EXPECT_EQ(at(1)->linked_by, at(3));
             // Nodes 1 and 2 lost their parents, so node 3 is the root's first child.
             EXPECT_EQ(at(0)->first_child, at(3));
             EXPECT_EQ(at(0)->style->look, 7);
             EXPECT_EQ(at(1)->style, menu_default_style());   // index 5 of 1
             EXPECT_EQ(at(2)->style, menu_default_style());   // index -1
         }},
        {"line longer than the reader's buffer",
         head(1, 0) + Rec().i32(Option).text(std::string(3000, 'x')).text("name").f32(7).b, 1,
         [] {
             // The first 1022 characters are kept and the rest of the line is skipped, so the name
             // and the 7 after it are read from their proper places.
             EXPECT_EQ(std::string(at(0)->s), std::string(1022, 'x'));
             EXPECT_STREQ(at(0)->a, "name");
             EXPECT_EQ(at(0)->x, 7);
         }},
        {"cut inside a text", head(1, 0) + Rec().i32(Option).bytes("abc").b, 1,
         [] {
             // The characters before the cut are kept, and fields the file no longer reaches
             // become empty or zero.
             EXPECT_STREQ(at(0)->s, "abc");
             EXPECT_STREQ(at(0)->a, "");
             EXPECT_EQ(at(0)->shown, 0);
         }},
        {"cut inside a real", head(1, 0) + Rec().i32(Option).text("s").text("a").f32(3).bytes("\x01\x02").b, 1,
         [] {
             // The two bytes left of y are not made into a number; a real is read whole or is 0.
             EXPECT_EQ(at(0)->x, 3);
             EXPECT_EQ(at(0)->y, 0);
         }},
        {"non-finite and huge reals",
         head(1, 1) + Rec().i32(Frame).text("f").text("f").f32(NAN).f32(INFINITY).f32(1e30f).f32(-1e30f)
                          .f32(-INFINITY).f32(1e30f).f32(NAN).f32(3).i32(-1).i32(-1).i32(0).u8(1).u8(0).b +
             Rec().i32(1).f32(NAN).f32(-INFINITY).i32(-1).i32(0).i32(0).i32(0).i32(0).text("x").i32(2).b +
             screen_size(800, 600),
         1,
         [] {
             // Values that are not finite become 0, and finite ones are held to one million either
             // way. The saved position then meets the screen limit as well: 1e30 becomes 1e6 and
             // then 600 - 10 = 590.
             EXPECT_EQ(at(0)->x, 0);
             EXPECT_EQ(at(0)->y, 0);
             EXPECT_EQ(at(0)->w, 1e6f);
             EXPECT_EQ(at(0)->h, -1e6f);
             EXPECT_EQ(at(0)->saved_x, 0);
             EXPECT_EQ(at(0)->saved_y, 590);
             EXPECT_EQ(at(0)->saved_w, 0);
             EXPECT_EQ(at(0)->saved_h, 3);
             EXPECT_EQ(at(0)->style->pad_x, 0);
             EXPECT_EQ(at(0)->style->pad_y, 0);
         }},
        {"huge reals scaled by a tiny saved screen",
         head(1, 0) + node_rec(Frame, "f", -1e30f, -1e30f, -1, -1, 0) + screen_size(1, 1), 1,
         [] {
             // The position is first held at -1e6, but scaling from a 1 pixel wide screen to 800
             // would make that -8e8, so the limit has to be applied again after scaling.
             EXPECT_TRUE(std::isfinite(at(0)->x));
             EXPECT_GE(at(0)->x, -1e6f);
             EXPECT_GE(at(0)->y, -1e6f);
         }},
        {"roots scaled from a smaller saved screen stay on this one",
         head(1, 0) + node_rec(Frame, "f", 400, 300, -1, -1, 0) + screen_size(100, 200), 1,
         [] {
             // Scaling gives 400 * 800 / 100 = 3200 and 300 * 600 / 200 = 900, both off the
             // screen, and the second clamp brings them to 790 and 590.
             EXPECT_EQ(at(0)->x, 790);
             EXPECT_EQ(at(0)->y, 590);
         }},
        {"positions past the screen and shown bytes other than 0 and 1",
         head(3, 0) + node_rec(Frame, "r", 5000, 5000, -1, -1, 0, 0, 7) +
             node_rec(Option, "c", 10, 5000, 0, -1, 0, 0, 0x80) + node_rec(Option, "h", 0, 0, 0, -1, 0, 0, 0),
         3,
         [] {
             EXPECT_EQ(at(0)->x, 790);   // 10 inside an 800 x 600 screen
             EXPECT_EQ(at(0)->y, 590);
             EXPECT_EQ(at(1)->x, 10);
             EXPECT_EQ(at(1)->y, 590);
             // 7 and 0x80 both become 1: a byte other than 0 means shown, and the field is brought
             // to 0 or 1.
             EXPECT_EQ(at(0)->shown, 1);
             EXPECT_EQ(at(1)->shown, 1);
             EXPECT_EQ(at(2)->shown, 0);
         }},
        {"saved screen size zero", head(1, 0) + node_rec(Frame, "f", 400, 300, -1, -1, 0) + screen_size(0, 600),
         1, [] { EXPECT_EQ(at(0)->x, 400); }},
        {"saved screen size negative",
         head(1, 0) + node_rec(Frame, "f", 400, 300, -1, -1, 0) + screen_size(800, -600), 1,
         [] { EXPECT_EQ(at(0)->y, 300); }},
        {"only the saved width", head(1, 0) + node_rec(Frame, "f", 400, 300, -1, -1, 0) + Rec().i32(1600).b, 1,
         [] { EXPECT_EQ(at(0)->x, 400); }},
        {"icon bitmap larger than the rest of the file",
         head(2, 0) + node_rec(Icon, "i", 0, 0, -1, -1, 0) + Rec().u8(200).u8(200).bytes("0123456789").b +
             node_rec(Option, "o", 0, 0, -1, -1, 0),
         1, [] { EXPECT_EQ(at(0)->data, nullptr); }},
        {"variable value cut off", head(1, 0) + node_rec(Variable, "v", 0, 0, -1, -1, 0, 0xC0) + "\x01\x02\x03", 1,
         [] {
             // 0xC0 in the options byte marks a double, but only 3 of its 8 bytes are there. The
             // block still has its full size, filled with zeros, so reading 8 bytes is valid.
             EXPECT_EQ(at(0)->value_type, VALUE_DOUBLE);
             double d;
             std::memcpy(&d, at(0)->data, 8);
             EXPECT_EQ(d, 0.0);
         }},
        {"external variable reads no value",
         head(2, 0) + node_rec(Variable, "v", 0, 0, -1, -1, 0, 0x50) + node_rec(Option, "o", 0, 0, -1, -1, 0), 2,
         [] {
             // 0x50 is 0x40 for the int type plus 0x10 for OPT_EXTERNAL. No value follows such a
             // record, so the next one starts at once; reading 4 bytes here would spoil node "o".
             EXPECT_EQ(at(0)->data, nullptr);
             EXPECT_EQ(at(0)->options, OPT_EXTERNAL);
             EXPECT_EQ(at(0)->value_type, VALUE_INT);
             EXPECT_STREQ(at(1)->s, "o");
         }},
        {"unused flag bits and several payload kinds",
         head(2, 0) + node_rec(-1, "all", 0, 0, -1, -1, 0) + "\x05" + node_rec(Icon | Filesystem, "if", 0, 0, -1, -1, 0) +
             "\x01\x01\x09",
         2,
         [] {
             // Flags of -1 have all 32 bits set, of which the low ten are kept. A node can hold
             // one payload only, so with Variable present the Icon and Filesystem bits go, and the
             // single byte 5 is read as the value.
             EXPECT_EQ(at(0)->flags, 0x3FF & ~(Icon | Filesystem));   // the value kind wins
             EXPECT_EQ(*static_cast<uint8_t*>(at(0)->data), 5);
             // Between Icon and Filesystem the icon wins. Its pixel is at index 2, after the width
             // and height.
             EXPECT_EQ(at(1)->flags, Icon);
             EXPECT_EQ(static_cast<uint8_t*>(at(1)->data)[2], 9);
         }},
        {"style values outside their ranges",
         head(2, 2) + node_rec(Frame, "a", 0, 0, -1, -1, 0) + node_rec(Frame, "b", 0, 0, -1, -1, 1) +
             Rec().i32(57).f32(1).f32(1).i32(0x7F123456).i32(int32_t(0xFF00FF00)).i32(-1).i32(0x1000000)
                 .i32(5).text("").i32(99).b +
             style_rec(INT32_MIN, INT32_MIN),
         2,
         [] {
             const MenuStyle* a = at(0)->style;
             // A look that is too large falls back to 0, while the far negative one of the second
             // style becomes -1.
             EXPECT_EQ(a->look, 0);
             // Colours keep their low 24 bits, so 0x7F123456 gives 0x123456 and 0x1000000 gives 0.
             EXPECT_EQ(a->back_colour, 0x123456);
             EXPECT_EQ(a->text_colour, 0x00FF00);
             EXPECT_EQ(a->dim_colour, 0xFFFFFF);
             EXPECT_EQ(a->accent_colour, 0);
             EXPECT_EQ(a->bar_colour, 5);
             EXPECT_STREQ(a->font_name, "");
             EXPECT_EQ(a->font, nullptr);
             EXPECT_EQ(a->text_mode, 99);   // set_text_mode ignores it
             EXPECT_EQ(at(1)->style->look, -1);
             // For the back colour a negative value stays meaningful and becomes -1, whereas the
             // dim colour above turns -1 into 0xFFFFFF.
             EXPECT_EQ(at(1)->style->back_colour, -1);
         }},
    };
}

TEST_F(MenuFile, DamagedFilesLoadWhatCanBeUsed) {
    for (const CorruptCase& c : corrupt_cases()) {
        SCOPED_TRACE(c.name);
        write_bytes(path, c.bytes);
        // Has to stop the test on a mismatch, since the checks index the table without looking at
        // its size.
        ASSERT_EQ(menu_load(path.c_str()), c.count);
        EXPECT_EQ(node_table.count, c.count);
        if (c.check) c.check();
        menu_save(path.c_str());   // what was loaded saves and loads again
        EXPECT_EQ(menu_load(path.c_str()), c.count);
    }
}

// In memory: each cut is copied into a block of exactly its size, so a read past
// its end is caught by the sanitizers.
std::vector<uint8_t> save_to_memory() {
    size_t size = 0;
    // The block belongs to the caller and is released with free; its length comes back through the
    // argument.
    uint8_t* bytes = menu_save_bytes(&size);
    std::vector<uint8_t> out(bytes, bytes + size);
    std::free(bytes);
    return out;
}

TEST_F(MenuFile, FileCutAtAnyByteLoadsItsFirstRecords) {
    EveryKind tree;
    tree.build();
    int count = node_table.count;
    std::vector<uint8_t> full = save_to_memory();
    menu_save(path.c_str());
    // The first save has already reordered the table, and this second one must leave the order as
    // it is for the bytes to match.
    ASSERT_EQ(read_bytes(path), std::string(full.begin(), full.end()));   // the same bytes as the file
    int last = 0;
    // Runs from the empty file up to and including the whole one. At n = 0 the vector is empty and
    // data() may be null.
    for (size_t n = 0; n <= full.size(); n++) {
        std::vector<uint8_t> cut(full.begin(), full.begin() + ptrdiff_t(n));
        int got = menu_load_bytes(cut.data(), cut.size());
        ASSERT_LE(got, count);
        ASSERT_GE(got, last);   // more bytes never mean fewer nodes
        last = got;
        // A node cut off halfway is kept, so its texts and style must still be set to something
        // usable.
        for (int i = 0; i < node_table.count; i++) {
            ASSERT_NE(at(i)->s, nullptr);
            ASSERT_NE(at(i)->a, nullptr);
            ASSERT_NE(at(i)->style, nullptr);
        }
        std::vector<uint8_t> again = save_to_memory();
        ASSERT_EQ(menu_load_bytes(again.data(), again.size()), got);
        // Compares the second save with the first one and not with the cut bytes: loading may
        // repair a damaged file, but doing it again must change nothing more.
        ASSERT_EQ(save_to_memory(), again);   // what one load makes of the bytes is stable
    }
    // last now holds the result for the whole file, which must give every node.
    EXPECT_EQ(last, count);
}

}  // namespace
