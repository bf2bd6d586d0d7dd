// app/keep.cpp: keeping and sharing places: the picture saved with its place,
// the place copied to and pasted from the clipboard, a saved picture dropped
// on the window, back and forward through the history.
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "image/png.h"
#include "menu/menu.h"
#include "plot/place.h"
#include "plot/plot.h"
#include "util/util.h"

constexpr int      SAVE_NAME_TRIES = 100;   // vremble-...png, then -2 .. -100

// ---- The picture, saved -------------------------------------------------------------

// vremble-YYYYMMDD-HHMMSS.png in the working folder, never over a file that
// is there: the next free one of -2, -3, ... otherwise.
static void save_picture() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%d-%H%M%S", &local);
    Place p = place_of_view();
    const std::string place = place_text(p) + " --size " + std::to_string(screen.screen_w) + "x" +
                              std::to_string(screen.screen_h);
    std::string error;
    for (int k = 1; k <= SAVE_NAME_TRIES; k++) {
        const std::string name = std::string("vremble-") + stamp + (k > 1 ? "-" + std::to_string(k) : "") + ".png";
        if (png_write_bgr(name.c_str(), screen.saved_bits, screen.screen_w, screen.screen_h, screen.saved_pitch,
                          screen.bytes_per_pixel, &error, place.c_str(), true)) {
            view_say("Saved " + name + " (" + std::to_string(screen.screen_w) + "x" +
                         std::to_string(screen.screen_h) + ", with its place: drop it on the window to come back)",
                     false, 0);
            return;
        }
        if (error.size() < 6 || error.compare(error.size() - 6, 6, "exists") != 0) break;
    }
    view_say("Picture not saved: " + error, true, 0);
}

// ---- Places from outside -----------------------------------------------------------

// Takes the view to a place read from text; what went wrong is said, and the
// view stays as it is.
static void go_to_text(const std::string& text, const char* what, const char* step) {
    Place p = place_of_view();   // what the text leaves out stays
    p.coloured = false;
    std::string error;
    if (!place_parse(text.data(), text.size(), &p, &error) || !place_go(p, true)) {
        view_say(std::string(what) + ": " + (error.empty() ? "not a view" : error), true, 0);
        return;
    }
    view_step = step;
    plot_state = PLOT_FULL;
    view_say(std::string("Went to the place ") + (std::strcmp(step, "dropped picture") == 0 ? "the picture carries"
                                                                                           : "on the clipboard"),
             false, 0);
}

static void copy_place() {
    const std::string text = place_text(place_of_view());
    if (clipboard_set_text(text.c_str()))
        view_say("Copied the place (" + std::to_string(text.size()) + " characters): Ctrl+V goes back to it", false, 0);
    else view_say("The clipboard took nothing", true, 0);
}

static void paste_place() {
    char* text = clipboard_text();
    if (!text) {
        view_say("Clipboard: no text on it", true, 0);
        return;
    }
    const std::string copy = text;
    std::free(text);
    go_to_text(copy, "Clipboard", "pasted place");
}

static void dropped_files() {
    while (char* path = dropped_file_take()) {
        std::string place, error;
        const std::string name = path;
        std::free(path);
        if (!png_read_place(name.c_str(), PLACE_TEXT_MAX, &place, &error)) {
            view_say(error, true, 0);
            continue;
        }
        go_to_text(place, name.c_str(), "dropped picture");
    }
}

// ---- The keys -------------------------------------------------------------------------

static int same_char(int c) { return c; }

// Outside text editing: S saves; Ctrl+C copies the place, Ctrl+V goes to the
// one on the clipboard; Backspace or Ctrl+Z goes back, Shift+Backspace or
// Ctrl+Y forward. A key that acts leaves no character behind.
void keep_commands() {
    dropped_files();
    if (menu_state.edit_node || view_editing() || key_held(VK_MENU)) return;
    const bool ctrl = key_held(VK_CONTROL), shift = key_held(VK_SHIFT);
    std::string step;
    if (!ctrl && key_went_down(VK_S)) {
        typed_text_remove(fold_typed_char, 's');
        save_picture();
    } else if (ctrl && key_went_down(VK_C)) {
        typed_text_remove(fold_typed_char, 'c');
        copy_place();
    } else if (ctrl && key_went_down(VK_V)) {
        typed_text_remove(fold_typed_char, 'v');
        paste_place();
    } else if ((key_went_down(VK_BACK) && !ctrl) || (ctrl && (key_went_down(VK_Z) || key_went_down(VK_Y)))) {
        typed_text_remove(same_char, '\b');
        const bool forward = ctrl ? key_went_down(VK_Y) : shift;
        if (ctrl) typed_text_remove(fold_typed_char, forward ? 'y' : 'z');
        std::string text;
        const bool moved = forward ? history_forward(&text) : history_back(&text);
        view_say(text, false, 0);
        if (moved) {
            view_step = "history";
            plot_state = PLOT_FULL;
        }
    }
}
