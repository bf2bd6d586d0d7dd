// app/history.cpp: the places the view has been, to go back and forward
// through, kept across sessions in a text file: a header line, then one line
// per place, the command that led there, a tab, and the place as the
// renderer's options.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "app/app.h"
#include "plot/place.h"
#include "plot/plot.h"
#include "util/util.h"

static const char HISTORY_HEADER[] = "vremble history 1";

const char* view_step = "start";

namespace {
struct HistoryEntry {
    std::string step;    // the command that led here ("zoom", "reset", ...)
    std::string place;   // place_text without the colouring, which is no step of its own
};
}   // namespace

static struct {
    std::vector<HistoryEntry> entries;
    int                       at = -1;         // the entry the view is at
    bool                      keep_file = false;   // the file could not be read: it is left as it is
} history;

void history_reset() {
    history = {};
    view_step = "start";
}

int history_size() { return int(history.entries.size()); }
int history_at() { return history.at; }

static std::string place_now() {
    Place p = place_of_view();
    std::string text = place_text(p, false);
    return text;
}

void history_record(const char* step) {
    const std::string now = place_now();
    if (history.at >= 0 && history.entries[size_t(history.at)].place == now) return;
    history.entries.resize(size_t(history.at + 1));   // what lay ahead is left behind
    history.entries.push_back({step, now});
    if (int(history.entries.size()) > HISTORY_MAX)
        history.entries.erase(history.entries.begin(),
                              history.entries.begin() + (ptrdiff_t(history.entries.size()) - HISTORY_MAX));
    history.at = int(history.entries.size()) - 1;
}

// Moves to the entry at `to`, whose place every entry was checked to hold.
static bool go_to(int to, std::string* said, bool back) {
    if (to < 0 || to >= int(history.entries.size())) {
        *said = back ? "Nothing to go back to" : "Nothing to go forward to";
        return false;
    }
    const HistoryEntry& e = history.entries[size_t(to)];
    Place p;
    std::string error;
    if (!place_parse(e.place.data(), e.place.size(), &p, &error) || !place_go(p, false)) {
        *said = "History: " + error;
        return false;
    }
    // Back names the step undone, forward the step made again.
    const HistoryEntry& step = history.entries[size_t(back ? history.at : to)];
    char text[160];
    std::snprintf(text, sizeof text, "%s %s (%d of %d)", back ? "Back, before:" : "Forward:", step.step.c_str(),
                  to + 1, int(history.entries.size()));
    *said = text;
    history.at = to;
    return true;
}

bool history_back(std::string* said) { return go_to(history.at - 1, said, true); }
bool history_forward(std::string* said) { return go_to(history.at + 1, said, false); }

bool history_load(const char* path, std::string* error) {
    history_reset();
    uint8_t* data = nullptr;
    size_t   size = 0;
    const FileStatus status = file_read_regular(path, HISTORY_FILE_MAX, &data, &size);
    if (status == FILE_MISSING) return true;
    if (status != FILE_OK) {
        history.keep_file = true;
        *error = std::string(path) + ": " + file_status_text(status) + "; not read, and left as it is";
        return false;
    }
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::free(data);
    // Line by line; a line that is not a step and a place is skipped.
    size_t at = 0, line = 0;
    int    skipped = 0;
    bool   headed = false;
    while (at < all.size()) {
        size_t end = all.find('\n', at);
        if (end == std::string::npos) end = all.size();
        const std::string text = all.substr(at, end - at);
        at = end + 1;
        if (line++ == 0) {
            headed = text == HISTORY_HEADER;
            if (!headed) break;
            continue;
        }
        const size_t tab = text.find('\t');
        Place p;
        std::string why;
        const bool step_ok = tab != std::string::npos && tab > 0 && tab <= 40 &&
                             text.find_first_of("\r\t", tab + 1) == std::string::npos;
        if (!step_ok || !place_parse(text.data() + tab + 1, text.size() - tab - 1, &p, &why)) {
            skipped++;
            continue;
        }
        history.entries.push_back({text.substr(0, tab), text.substr(tab + 1)});
    }
    if (!headed) {
        history.entries.clear();
        history.keep_file = true;
        *error = std::string(path) + ": not a history file; not read, and left as it is";
        return false;
    }
    if (int(history.entries.size()) > HISTORY_MAX)
        history.entries.erase(history.entries.begin(),
                              history.entries.begin() + (ptrdiff_t(history.entries.size()) - HISTORY_MAX));
    history.at = int(history.entries.size()) - 1;
    if (skipped) {
        *error = std::string(path) + ": " + std::to_string(skipped) + " line" + (skipped > 1 ? "s" : "") +
                 " not a place, left out";
        return false;
    }
    return true;
}

bool history_save(const char* path, std::string* error) {
    if (history.keep_file) return true;   // the user's file stays as it was
    std::string out = std::string(HISTORY_HEADER) + "\n";
    for (const HistoryEntry& e : history.entries) out += e.step + "\t" + e.place + "\n";
    char reason[300];
    if (!file_save(path, out.data(), out.size(), SAVE_SPARE_READ_ONLY, reason, sizeof reason)) {
        *error = std::string("history not saved to ") + path + ": " + reason;
        return false;
    }
    return true;
}
