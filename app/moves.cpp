// app/moves.cpp: the ways to move besides the zoom box: the wheel about the
// pointer, a middle-button drag, the arrow keys, the nearest minibrot (N),
// the automatic limit (I), and clicks, notches and drags made while a plot
// was drawn, which stopped it and act now.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/deep/deep.h"
#include "plot/plot.h"
#include "util/util.h"

constexpr double WHEEL_FACTOR = 0.5;    // one notch away from the user: twice as narrow, as a click
constexpr int    PAN_DIVISOR = 4;       // the arrow keys move the view by a quarter of the screen
constexpr int    MINIBROT_LIMIT_PERIODS = 8;   // a minibrot's picture needs this many periods of limit

static struct {
    uint32_t middle_seen = 0;    // input_state.middle_presses last looked at
    bool     dragging = false;
    int      from_x = 0, from_y = 0;
    bool     auto_limit = false;
    int      auto_steps = 0;     // automatic changes since a command of the user's
} moves;

void moves_reset() { moves = {}; }

bool auto_limit_on() { return moves.auto_limit; }

// Whether frame pixel (x, y) lies on a shown menu node: presses and notches
// there belong to the menus.
bool over_menus(int x, int y) {
    const float s = float(imax(menu_canvas.scale, 1)), mx = float(x) / s, my = float(y) / s;
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* n = node_table.nodes[i];
        if (n->shown && mx >= n->abs_x && mx < n->abs_x + n->w && my >= n->abs_y && my < n->abs_y + n->h) return true;
    }
    return false;
}

static void asked(const char* step) {
    view_step = step;
    plot_state = PLOT_FULL;
    moves.auto_steps = 0;
}

// The finished picture moved by the drag, into the draw buffer, with black
// where nothing is known yet.
static void draw_dragged(int dx, int dy) {
    const int w = screen.screen_w, h = screen.screen_h, bpp = screen.bytes_per_pixel;
    for (int y = 0; y < h; y++) {
        uint8_t* row = screen.draw_bits + size_t(y) * size_t(screen.draw_pitch);
        std::memset(row, 0, size_t(w) * size_t(bpp));
        const int from_y = y - dy;
        if (from_y < 0 || from_y >= h) continue;
        const int x0 = imax(0, dx), x1 = imin(w, w + dx);
        if (x1 <= x0) continue;
        const uint8_t* src = screen.saved_bits + size_t(from_y) * size_t(screen.saved_pitch);
        std::memcpy(row + size_t(x0) * size_t(bpp), src + size_t(x0 - dx) * size_t(bpp), size_t(x1 - x0) * size_t(bpp));
    }
}

// ---- The nearest minibrot ---------------------------------------------------------

static bool minibrot_should_stop() { return plot_should_stop(0) != 0; }

static void to_minibrot() {
    if (view_params.formula == julia) {
        view_say("N finds minibrots of the Mandelbrot set; this is a Julia set (the Mandelbrot/Julia item goes back)",
                 false, 0);
        return;
    }
    view_say("Looking for the nearest minibrot (Q stops)", false, 0);
    draw_said();
    present();
    location_follow_doubles();
    const ViewLocation& l = view_location;
    DeepMinibrot m;
    plot_mark_input();
    const auto start = std::chrono::steady_clock::now();
    const DeepMinibrotCode code = deep_minibrot_find(&m, l.centre_x, l.centre_y, l.seed_x, l.seed_y, l.width,
                                                     view_params.maxit, minibrot_should_stop);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    if (code != DEEP_MINIBROT_FOUND) {
        view_say(deep_minibrot_text(code), code != DEEP_MINIBROT_STOPPED, 0);
        deep_minibrot_free(&m);
        // The key that stopped the search does not quit as well.
        if (key_held(VK_Q)) spend_key(VK_Q);
        if (key_held(VK_ESCAPE)) spend_key(VK_ESCAPE);
        return;
    }
    char text[200];
    const long long needed = m.period * MINIBROT_LIMIT_PERIODS;
    std::string raised;
    if (needed > view_params.maxit && needed <= 2147483647LL) {
        view_params.maxit = int(needed);
        view_show_limit();
        raised = ", limit raised to " + std::to_string(needed);
    }
    mpfr_exp_t e10 = 0;
    char digits[8];
    mpfr_t size;
    mpfr_init2(size, 32);
    mpfr_div_ui(size, m.width, 4, MPFR_RNDN);
    mpfr_get_str(digits, &e10, 10, 3, size, MPFR_RNDN);
    mpfr_clear(size);
    const bool negative = digits[0] == '-';
    std::snprintf(text, sizeof text, "Minibrot of period %lld, %c.%se%ld across (found in %.0f ms)%s", m.period,
                  digits[negative], digits + negative + 1, long(e10 - 1), ms, raised.c_str());
    view_go_to(m.nucleus_x, m.nucleus_y, m.width);
    deep_minibrot_free(&m);
    view_say(text, false, 0);
    asked("minibrot");
}

// ---- The automatic limit ----------------------------------------------------------

// After a plot, with the automatic limit on: the limit the picture asks for,
// at most AUTO_STEPS_MAX changes in a row (then the user decides).
constexpr int AUTO_STEPS_MAX = 4;

void moves_after_plot() {
    // A plot the user asked for starts the count of changes in a row again.
    if (std::strcmp(view_step, "automatic limit") != 0) moves.auto_steps = 0;
    if (!moves.auto_limit || plot_state != PLOT_NONE) return;
    const int want = plot_limit_wanted();
    if (want == 0 || want == view_params.maxit) return;
    if (moves.auto_steps >= AUTO_STEPS_MAX) return;
    moves.auto_steps++;
    const bool up = want > view_params.maxit;
    char text[120];
    std::snprintf(text, sizeof text, "Automatic limit: %d, %s from %d", want, up ? "up" : "down", view_params.maxit);
    view_params.maxit = want;
    view_show_limit();
    view_step = "automatic limit";
    plot_state = up ? PLOT_FULL : PLOT_LOWERED_LIMIT;
    view_say(text, false, 0);
}

// ---- Every frame ------------------------------------------------------------------

void moves_frame() {
    const int w = screen.screen_w, h = screen.screen_h;
    // The wheel: every notch since the last frame at once.
    if (input_state.wheel != 0) {
        const int notches = input_state.wheel;
        input_state.wheel = 0;
        if (!over_menus(input_state.wheel_x, input_state.wheel_y) && plot_state == PLOT_NONE) {
            view_zoom_about(input_state.wheel_x, input_state.wheel_y, std::pow(WHEEL_FACTOR, double(notches)));
            asked(notches > 0 ? "wheel in" : "wheel out");
        }
    }
    // A middle drag: the picture follows the pointer, and the view moves when
    // the button is let go (also when it was pressed and let go in a plot).
    if (input_state.middle_presses != moves.middle_seen) {
        moves.middle_seen = input_state.middle_presses;
        if (!over_menus(input_state.middle_x, input_state.middle_y)) {
            moves.dragging = true;
            moves.from_x = input_state.middle_x;
            moves.from_y = input_state.middle_y;
        }
    }
    if (moves.dragging) {
        const int dx = input_state.mouse_x - moves.from_x, dy = input_state.mouse_y - moves.from_y;
        if (input_state.middle_down) {
            draw_dragged(dx, dy);
        } else {
            moves.dragging = false;
            if ((dx || dy) && plot_state == PLOT_NONE) {
                view_pan(dx, dy);
                asked("pan");
            }
        }
    }
    if (menu_state.edit_node || view_editing() || key_held(VK_CONTROL) || key_held(VK_MENU) || plot_state != PLOT_NONE)
        return;
    // Arrows: the view moves a quarter of the screen that way.
    const struct {
        int vk, dx, dy;
    } ARROWS[] = {{VK_LEFT, 1, 0}, {VK_RIGHT, -1, 0}, {VK_UP, 0, 1}, {VK_DOWN, 0, -1}};
    for (const auto& a : ARROWS)
        if (key_went_down(a.vk)) {
            view_pan(a.dx * w / PAN_DIVISOR, a.dy * h / PAN_DIVISOR);
            asked("arrow");
            return;
        }
    if (key_went_down(VK_N)) {
        typed_text_remove(fold_typed_char, 'n');
        to_minibrot();
    } else if (key_went_down(VK_I)) {
        typed_text_remove(fold_typed_char, 'i');
        moves.auto_limit = !moves.auto_limit;
        moves.auto_steps = 0;
        view_say(moves.auto_limit ? "Automatic limit on: the limit follows the picture" : "Automatic limit off", false,
                 0);
        moves_after_plot();
    }
}
