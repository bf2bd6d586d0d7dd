// tests/fuzz/menu_frames_fuzz.cpp: a menu file from the input, then up to 64
// frames of pointer moves, buttons, keys, typed text, clock steps and resolution
// changes from the rest of it, each frame what the view loop does to the menus
// (frame_pump, menu_update, the application's questions, present), then a save,
// loaded and saved twice: the second time to the same bytes as the first.
//
// Input: a 32-bit little-endian length L (bit 31 picks 3 bytes per pixel, else 4),
// L bytes of menu file (fewer if the input ends), then 4 bytes a frame:
//   x, y       the pointer, across the screen and a little beyond each edge
//   control    bits 0-1 buttons; bit 2 toggles the key KEYS[value % count];
//              bit 3 types the character `value`; bit 4 changes the resolution
//              to SIZES[value % count] (twice an input at most); bits 5-7
//              advance the clock by 40 ms each
//   value
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "display/display.h"
#include "display/platform_headless.h"
#include "menu/menu.h"
#include "raster/raster.h"
#include "text/text.h"

static const int KEYS[] = {
    VK_LEFT, VK_RIGHT, VK_UP, VK_DOWN, VK_DELETE, VK_BACK, VK_RETURN, VK_CONTROL, VK_LCONTROL,
    VK_SHIFT, VK_MENU, VK_ESCAPE, 'Q', 'Z', 'X', 'A', '1', VK_F1,
};
static const int KEY_COUNT = int(sizeof KEYS / sizeof KEYS[0]);

struct Size { int w, h; };
// Small screens: the looks visit every pixel of a window each frame, and windows
// may lie on top of each other by the hundred.
static const Size SIZES[] = {{160, 120}, {120, 90}, {100, 160}};
static const int SIZE_COUNT = int(sizeof SIZES / sizeof SIZES[0]);

// The names the explorer asks about every frame.
static const char* const COMMANDS[] = {"maxit", "ix", "zx", "resolution", "menu style",
                                       "menu colour", "reset view", "m/j", "quit"};

static struct {
    std::string              dir;    // an empty working folder: what a browser node lists
    std::vector<uint8_t>     font;   // 4 x 10 glyphs of ink, 'Q' 5 wide
    std::vector<std::string> args;   // the arguments, every path in them absolute
    std::vector<char*>       argv;   // pointing into args, as libFuzzer takes them
} fuzz;

// libFuzzer reads the corpus and writes what it finds and its crash files by
// the paths it was given, from whatever the working folder is at the time; this
// target moves into a folder of its own at its first input. So every path in
// the arguments is made absolute first: the folders and files named, and the
// values of the flags that name files. Crash files go to the folder it was
// started in, as they would by default.
static const char* const PATH_FLAGS[] = {"-artifact_prefix=", "-exact_artifact_path=", "-dict=",
                                         "-merge_control_file=", "-features_dir=", "-mutation_graph_file=",
                                         "-data_flow_trace=", "-seed_inputs=", "-load_coverage_summary="};

static std::string absolute(const std::string& start, const std::string& path) {
    return path.empty() || path[0] == '/' ? path : start + "/" + path;
}

// -seed_inputs takes a comma-separated list, or @ and a file that lists them.
static std::string absolute_value(const std::string& start, const char* flag, const std::string& value) {
    if (std::strcmp(flag, "-seed_inputs=") != 0) return absolute(start, value);
    if (value[0] == '@') return "@" + absolute(start, value.substr(1));
    std::string out;
    for (size_t from = 0;;) {
        const size_t comma = value.find(',', from);
        out += absolute(start, value.substr(from, comma - from));   // npos: to the end
        if (comma == std::string::npos) return out;
        out += ',';
        from = comma + 1;
    }
}

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    char cwd[4096];
    if (!getcwd(cwd, sizeof cwd)) return 0;   // nothing to anchor relative paths to
    const std::string start = cwd;
    bool artifacts_placed = false;
    for (int i = 0; i < *argc; i++) {
        std::string a = (*argv)[i];
        if (i > 0 && a[0] != '-') a = absolute(start, a);
        for (const char* flag : PATH_FLAGS) {
            const size_t n = std::strlen(flag);
            if (a.compare(0, n, flag) != 0) continue;
            artifacts_placed |= flag == PATH_FLAGS[0] || flag == PATH_FLAGS[1];
            a = flag + absolute_value(start, flag, a.substr(n));
        }
        fuzz.args.push_back(a);
    }
    if (!artifacts_placed) fuzz.args.push_back("-artifact_prefix=" + start + "/");
    for (std::string& a : fuzz.args) fuzz.argv.push_back(a.data());
    fuzz.argv.push_back(nullptr);
    *argc = int(fuzz.args.size());
    *argv = fuzz.argv.data();
    return 0;
}

static void remove_dir() { rmdir(fuzz.dir.c_str()); }

static void set_up_once() {
    std::string tmpl = access("/dev/shm", W_OK) == 0 ? "/dev/shm" : "/tmp";
    tmpl += "/menu_frames_fuzz.XXXXXX";
    if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) __builtin_trap();
    fuzz.dir = tmpl;
    atexit(remove_dir);
    // The display is made once: making its buffers anew for every input would
    // cost more than the frames.
    raster_attach();
    headless_start(SIZES[0].w, SIZES[0].h, 4);
    for (int g = 0; g < GLYPH_COUNT; g++) {
        int w = g == 'Q' ? 5 : 4, h = 10;
        fuzz.font.push_back(uint8_t(w));
        fuzz.font.push_back(uint8_t(h));
        for (int i = 0; i < w * h; i++) fuzz.font.push_back(30);
    }
}

static int spread(uint8_t v, int size) { return int(v) * (size + 40) / 256 - 20; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (fuzz.dir.empty()) set_up_once();
    uint32_t head = 0;
    if (size >= 4) head = data[0] | data[1] << 8 | data[2] << 16 | uint32_t(data[3]) << 24;
    size_t pos = size >= 4 ? 4 : size;
    size_t menu_size = head & 0x7FFFFFFF;
    if (menu_size > size - pos) menu_size = size - pos;

    // Back to the same start for every input: screen, keys up, pointer, clock, font.
    int bpp = head >> 31 ? 3 : 4;
    if (screen.screen_w != SIZES[0].w || screen.screen_h != SIZES[0].h || screen.bytes_per_pixel != bpp)
        change_resolution(SIZES[0].w, SIZES[0].h, bpp);
    for (int k : KEYS) headless_key(k, false);
    headless_move(0, 0, 0);
    frame_pump();
    frame_pump();   // keys_prev up as well
    typed_text_discard();
    headless_set_ticks(10000);
    font_reset();
    menu_reset();
    font_load_bytes(fuzz.font.data(), fuzz.font.size(), "orvane_normal");
    // In a block of exactly its size, so a read past it is caught.
    std::vector<uint8_t> file(data + pos, data + pos + menu_size);
    menu_load_bytes(file.data(), file.size());
    pos += menu_size;

    bool keys[KEY_COUNT] = {};
    int  changes = 0;
    for (int frame = 0; frame < 64 && size - pos >= 4; frame++, pos += 4) {
        const uint8_t* f = data + pos;
        uint8_t control = f[2], value = f[3];
        if (control & 4) {
            int k = value % KEY_COUNT;
            keys[k] = !keys[k];
            headless_key(KEYS[k], keys[k]);
        }
        if ((control & 8) && value) {
            char text[2] = {char(value), 0};
            headless_type(text);
        }
        // New buffers cost more than many frames: two changes an input are plenty.
        if ((control & 16) && changes < 2) {
            const Size& s = SIZES[value % SIZE_COUNT];
            change_resolution(s.w, s.h, screen.bytes_per_pixel);
            changes++;
        }
        headless_move(spread(f[0], screen.screen_w), spread(f[1], screen.screen_h), control & 3);
        headless_advance_ms(40u * (control >> 5));

        frame_pump();
        menu_update();
        for (const char* name : COMMANDS) menu_was_activated(name);
        menu_is_shown("stats");
        present();
    }

    // The tree as the frames left it saves; what a load makes of that is stable.
    // (The first file need not be: loading limits positions to the screen and
    // reals to what a file may hold, which a tree in use may exceed.)
    size_t size_0 = 0, size_1 = 0, size_2 = 0;
    uint8_t* saved = menu_save_bytes(&size_0);
    menu_load_bytes(saved, size_0);
    uint8_t* first = menu_save_bytes(&size_1);
    menu_load_bytes(first, size_1);
    uint8_t* second = menu_save_bytes(&size_2);
    if (size_1 != size_2 || std::memcmp(first, second, size_1) != 0) __builtin_trap();
    std::free(saved);
    std::free(first);
    std::free(second);
    menu_reset();
    font_reset();
    return 0;
}
