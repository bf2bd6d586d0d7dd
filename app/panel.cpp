// app/panel.cpp: the Position panel: the plot time, and the view's place as
// the renderer's options, one option to a line, wrapped at the screen's edge
// so that every digit can be read off; a right press on a line edits it as a
// menu text is edited, and Return or a left press takes the view there.
#include <cstdio>
#include <string>
#include <vector>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/place.h"
#include "plot/plot.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

constexpr uint32_t PLOT_TIME_COLOUR = 0xFF0000;
constexpr uint32_t PLACE_COLOUR = 0xFFC8C8;    // light, on a black band, to read on any picture
constexpr uint32_t PLACE_EDIT_COLOUR = 0xFFFFFF;

static struct {
    int         editing = -1;    // the line being edited, or -1
    std::string text;            // its text while edited
    int         caret = 0;
    uint32_t    presses = 0;     // input_state.mouse_presses last looked at
} panel;

void panel_reset() { panel = {}; }

bool view_editing() { return panel.editing >= 0; }

// The place's lines, in the renderer's words; empty texts are not shown.
static std::vector<std::string> place_lines() {
    auto text_of = [](int (*text)(char*, int)) {
        const int n = text(nullptr, 0);
        if (n < 0) return std::string();
        std::string out(size_t(n) + 1, '\0');
        text(out.data(), n + 1);
        out.resize(size_t(n));
        return out;
    };
    location_follow_doubles();
    std::vector<std::string> lines = {"--centre " + text_of(location_centre_text),
                                      "--width " + text_of(location_width_text),
                                      "--maxit " + std::to_string(view_params.maxit),
                                      "--size " + std::to_string(plot_grid.w) + "x" + std::to_string(plot_grid.h)};
    if (view_params.formula == julia) lines.push_back("--julia " + text_of(location_seed_text));
    else if (view_params.seed_x != 0.0 || view_params.seed_y != 0.0) lines.push_back("--seed " + text_of(location_seed_text));
    if (!colouring_is_classic()) lines.push_back(text_of(colouring_text));
    return lines;
}

// A line cut into rows no wider than `width`: the index of each row's first
// character, and the end.
static std::vector<int> wrap(const std::string& s, int width) {
    std::vector<int> starts = {0};
    for (int i = 0; i < int(s.size()); i++) {
        const int start = starts.back();
        // The row as drawn, spacing and all, measured whole.
        if (i > start && text_width_n(s.c_str() + start, i - start + 1) > width) starts.push_back(i);
    }
    starts.push_back(int(s.size()));
    return starts;
}

// Ends editing; with take, the edited line goes into the place, which the
// view goes to (a line that does not read as a place is said so, and
// editing goes on).
static void end_editing(bool take) {
    if (!take) {
        panel.editing = -1;
        return;
    }
    Place p = place_of_view();
    p.coloured = false;
    std::string error;
    if (!place_parse(panel.text.data(), panel.text.size(), &p, &error) || !place_go(p, true)) {
        view_say("Typed place: " + (error.empty() ? std::string("not a view") : error), true, 0);
        return;
    }
    panel.editing = -1;
    view_step = "typed place";
    plot_state = PLOT_FULL;
}

static void edit_keys() {
    char typed[TYPED_TEXT_SIZE];
    typed_text_take(typed, sizeof typed);
    for (const char* c = typed; *c && panel.editing >= 0; c++) {
        const unsigned char ch = static_cast<unsigned char>(*c);
        if (ch == 13) {
            end_editing(true);
        } else if (ch == 27) {
            end_editing(false);
        } else if (ch == 8) {
            if (panel.caret > 0) panel.text.erase(size_t(--panel.caret), 1);
        } else if (ch >= 32 && panel.text.size() < PLACE_TEXT_MAX) {
            panel.text.insert(size_t(panel.caret++), 1, char(ch));
        }
    }
    if (panel.editing < 0) return;
    const int len = int(panel.text.size());
    if (key_went_down(VK_LEFT) && panel.caret > 0) panel.caret--;
    if (key_went_down(VK_RIGHT) && panel.caret < len) panel.caret++;
    if (key_went_down(VK_HOME)) panel.caret = 0;
    if (key_went_down(VK_END)) panel.caret = len;
    if (key_went_down(VK_DELETE) && panel.caret < len) panel.text.erase(size_t(panel.caret), 1);
    if (key_went_down(VK_ESCAPE)) {
        spend_key(VK_ESCAPE);   // it ends the editing, not the program
        end_editing(false);
    }
}

bool panel_frame() {
    bool took_press = false;
    const bool new_press = input_state.mouse_presses != panel.presses && input_state.mouse_buttons;
    panel.presses = input_state.mouse_presses;
    // A line being edited stays while the pop-up closes behind it.
    if (!menu_is_shown("stats") && panel.editing < 0) return false;
    if (panel.editing >= 0) edit_keys();

    MenuNode* n = menu_find("stats");
    const int x = static_cast<int>(n->abs_x + 2.0), y = static_cast<int>(n->abs_y + 2.0);
    const int lh = text_state.line_height;
    char buf[64];
    std::snprintf(buf, sizeof buf, "Plot time: %.3f seconds", plot_time);
    draw_text(x, y, buf, PLOT_TIME_COLOUR);

    std::vector<std::string> lines = place_lines();
    if (panel.editing >= int(lines.size())) panel.editing = -1;
    if (panel.editing >= 0) lines[size_t(panel.editing)] = panel.text;
    // Rows: every line wrapped at the screen's right edge; when they cannot
    // all be shown, the longest lines lose rows from their middle, where a
    // row says how many characters are not shown (Ctrl+C copies them all).
    const int width = imax(8 * lh, screen.screen_w - x - 4);
    const int room = imax(int(lines.size()), (screen.screen_h - y - lh - 2) / imax(lh, 1));
    std::vector<std::vector<int>> wrapped;
    int rows = 0;
    for (const std::string& l : lines) {
        wrapped.push_back(wrap(l, width));
        rows += int(wrapped.back().size()) - 1;
    }
    std::vector<int> shown(lines.size());
    for (size_t k = 0; k < lines.size(); k++) shown[k] = int(wrapped[k].size()) - 1;
    while (rows > room) {
        size_t longest = 0;
        for (size_t k = 1; k < lines.size(); k++)
            if (shown[k] > shown[longest]) longest = k;
        if (shown[longest] <= 3) break;
        shown[longest]--;
        rows--;
    }
    // The band behind them, then the rows.
    int band_w = 0;
    for (size_t k = 0; k < lines.size(); k++)
        for (size_t r = 0; r + 1 < wrapped[k].size(); r++)
            band_w = imax(band_w, text_width_n(lines[k].c_str() + wrapped[k][r], wrapped[k][r + 1] - wrapped[k][r]));
    int row_y = y + lh;
    pixel_ops.fill_rect(x - 2, row_y - 1, band_w + 4, rows * lh + 2, 0x000000);
    const bool over_rows = input_state.mouse_x >= x - 2 && input_state.mouse_x < x + band_w + 2;
    for (size_t k = 0; k < lines.size(); k++) {
        const std::vector<int>& at = wrapped[k];
        const int all = int(at.size()) - 1, keep = shown[k];
        const int head = keep < all ? (keep - 1) / 2 : keep, tail = keep < all ? keep - 1 - head : 0;
        const int top = row_y;
        auto put_row = [&](int r) {
            const std::string part = lines[k].substr(size_t(at[size_t(r)]), size_t(at[size_t(r) + 1] - at[size_t(r)]));
            draw_text(x, row_y, part.c_str(), int(k) == panel.editing ? PLACE_EDIT_COLOUR : PLACE_COLOUR);
            if (int(k) == panel.editing && panel.caret >= at[size_t(r)] &&
                (panel.caret < at[size_t(r) + 1] || r == all - 1)) {
                const int cx = x + text_width_n(lines[k].c_str() + at[size_t(r)], panel.caret - at[size_t(r)]);
                draw_line(float(cx), float(row_y), float(cx), float(row_y + lh - 1),
                          0x7F7F7F + ((ticks_ms() / 100) & 1) * 0x808080);
            }
            row_y += lh;
        };
        for (int r = 0; r < head; r++) put_row(r);
        if (keep < all) {
            const int hidden = at[size_t(all - tail)] - at[size_t(head)];
            std::snprintf(buf, sizeof buf, "... %d more characters (Ctrl+C copies them all) ...", hidden);
            draw_text(x, row_y, buf, PLACE_COLOUR);
            row_y += lh;
            for (int r = all - tail; r < all; r++) put_row(r);
        }
        // A press on the line's rows: a right one edits it, any one ends
        // editing another line (taking it), as the menus' texts behave.
        const bool on_line = over_rows && input_state.mouse_y >= top && input_state.mouse_y < row_y;
        if (new_press && on_line) {
            took_press = true;
            if (panel.editing >= 0 && panel.editing != int(k)) end_editing(true);
            if ((input_state.mouse_buttons & MOUSE_RIGHT) && plot_state == PLOT_NONE) {
                panel.editing = int(k);
                panel.text = place_lines()[k];
                panel.caret = int(panel.text.size());
            } else if (panel.editing == int(k)) {
                end_editing(true);
            }
        }
    }
    // A press anywhere else ends editing and takes the line; it does nothing more.
    if (new_press && !took_press && panel.editing >= 0) {
        end_editing(true);
        took_press = true;
    }
    return took_press;
}
