// app/view.cpp: the view and command loop between plots, and its pointer marks.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

constexpr double BOX_KEY_FACTOR = 1.06;
constexpr double BOX_MIN_FRACTION = 0.01;
constexpr double CROSS_WIDTH_DIVISOR = 50.0;
constexpr int    CROSS_ARM_DIVISOR = 200;
constexpr double MAXIT_MAX = 2147483647.0;
constexpr double JULIA_BACK_MIN_WIDTH = 1e-12;
constexpr int    RESOLUTION_MAX = 8192;

// A mouse button held on acts again this long after its press, then at this
// pace: a click acts once, however fast the plot it starts.
constexpr uint32_t CLICK_FIRST_REPEAT_MS = 400;
constexpr uint32_t CLICK_REPEAT_MS = 250;

// Loop-local state, set up again each time the loop is entered. The box's
// width is kept twice: in plane units as the double plot has always reckoned
// it, and as a share of the view's width, which holds in a deep view too.
static struct {
    double box_width = 0.0;
    double box_ratio = 0.5;
    int    maxit_at_entry = 0;
    bool   pick_mode = false;
    bool   quit = false;
} view;

// The latest mouse press the view loop saw. It outlives the loop, which is left
// and entered again around every plot, so a button held through a plot is still
// the press that started it.
static struct {
    uint32_t press = 0;       // input_state.mouse_presses when it was seen
    bool     spent = false;   // acts no more: the menus took it, or it picked a seed
    uint32_t next_ms = 0;     // when the held button acts again
} click;


void view_loop_reset() {
    click = {};
    colour_keys_reset();
    said_reset();
    panel_reset();
    moves_reset();
}



void invert_pixel(int x, int y) { pixel_ops.put_pixel(x, y, pixel_ops.get_pixel(x, y) ^ 0xFFFFFF); }


// Whether the buttons held in this frame act: in the first frame the loop sees
// of a press, then at the held pace, timed from the press, as long as it lasts.
//   time from the press   0     0.4 s   0.65 s   0.9 s   ...
//   acts                  yes   yes     yes      yes     (one frame each)
// A repeat missed during a long plot is not made up: it acts once, at the next
// frame. Without repeats only the first frame acts.
static bool buttons_act(bool repeats) {
    if (!(input_state.mouse_buttons & (MOUSE_LEFT | MOUSE_RIGHT))) return false;
    if (click.press != input_state.mouse_presses) {
        click.press = input_state.mouse_presses;
        click.spent = false;
        click.next_ms = input_state.mouse_press_ms + CLICK_FIRST_REPEAT_MS;
        return true;
    }
    int32_t late = int32_t(ticks_ms() - click.next_ms);
    if (!repeats || click.spent || late < 0) return false;
    click.next_ms += (uint32_t(late) / CLICK_REPEAT_MS + 1) * CLICK_REPEAT_MS;
    return true;
}

// The press held now does nothing more in the picture.
static void spend_press() {
    click.press = input_state.mouse_presses;
    click.spent = true;
}

// Whether the screen may change with the clock alone, or held input acts frame
// by frame, so that the next frame must come at the normal pace. Changes that
// follow a change on the screen within half a second (a pop-up closing after
// the pointer moved off it, the caret's blink, the menus' animations) keep the
// pace by themselves.
static bool timed_pending() {
    if (input_state.mouse_buttons) return true;   // held-button repeat, drags
    if (colour_cycling()) return true;            // the colours move with the clock
    for (uint8_t k : input_state.keys)
        if (k & KEY_DOWN) return true;            // Z and X, key repeat, key combinations
    for (int i = 0; i < node_table.count; i++) {
        const MenuNode* n = node_table.nodes[i];
        // The menus show an item's text (x + y) / 250 s after the item is shown,
        // and make it glow for 0.2 s.
        if (n->shown && (n->flags & (Option | Menu)) && 50.0f * n->shown_time - (n->y + n->x) / 5.0f < 10.0f)
            return true;
    }
    return false;
}

// A plane point back to a screen pixel, truncated toward zero. Points too far
// off the screen to be an int (or not finite) are dropped here, since the
// pixel slots can only reject ints.
static void invert_plane_point(double px, double py) {
    int w = screen.screen_w, h = screen.screen_h;
    double col = (px - view_params.centre_x) / view_params.width * w + w / 2;
    double row = (py - view_params.centre_y) / view_params.width * w + h / 2;
    if (!(std::fabs(col) < 1e9) || !(std::fabs(row) < 1e9)) return;
    invert_pixel(static_cast<int>(col), static_cast<int>(row));
}

// The pressed node's text read as "x%f"; false when no node was pressed (a key
// shortcut) or the text does not parse.
static bool pressed_factor(float* f) {
    MenuNode* n = menu_state.activated_node;
    return n && std::sscanf(n->s, "x%f", f) == 1;
}

static int clamp_maxit(double v) { return static_cast<int>(dmin(dmax(v, 1), MAXIT_MAX)); }

// "%d" at the start of the text, clamped to the limit's range; false when the
// text does not start with a number.
static bool read_maxit_text(const char* s, int* out) {
    char* end = nullptr;
    long long v = std::strtoll(s, &end, 10);
    if (end == s) return false;
    // strtoll skips leading space and takes a sign, as "%d" does; it saturates
    // instead of overflowing.
    *out = clamp_maxit(static_cast<double>(v));
    return true;
}

static void change_resolution_command() {
    if (!menu_was_activated("resolution") || !menu_state.activated_node) return;
    int w, h;
    if (std::sscanf(menu_state.activated_node->s, "%d x %d", &w, &h) != 2) return;
    if (w < 1 || h < 1 || w > RESOLUTION_MAX || h > RESOLUTION_MAX) return;   // not a size
    screens_choose_resolution(w, h);
}

static void step_menu_style() {
    MenuNode* main_menu = menu_find("main menu");
    if (!main_menu || !main_menu->style) return;
    if (menu_was_activated("menu style")) {
        MenuStyle* st = main_menu->style;
        st->look = static_cast<int>((static_cast<long long>(st->look) + 1) % 5);
        st->back_colour = -1;
        st->pad_x = st->pad_y = -1.0f;
    }
    if (menu_was_activated("menu colour")) main_menu->style->back_colour = rand_int(0x1000000);
}

static void reset_view_params() {
    view_reset_location();
    view_step = "reset";
    plot_state = PLOT_FULL;
}

static void draw_menu_pointer() {
    int x = input_state.mouse_x, y = input_state.mouse_y;
    for (int k = 0; k <= 4; k++) pixel_ops.put_pixel(x + k, y + k, 0xFFFFFF);
    pixel_ops.put_pixel(x + 1, y, 0xFFFFFF);
    pixel_ops.put_pixel(x + 2, y, 0xFFFFFF);
    pixel_ops.put_pixel(x, y + 1, 0xFFFFFF);
    pixel_ops.put_pixel(x, y + 2, 0xFFFFFF);
}

// In a deep view the plane's doubles mean nothing: the box is walked in
// pixels from the pointer, with the same steps and the same single-precision
// edges as in plane units.
static void zoom_box_in_pixels() {
    const int w = screen.screen_w, h = screen.screen_h;
    const double r = view.box_ratio, x = input_state.mouse_x, y = input_state.mouse_y;
    const double half_h = r * h / 2.0;
    auto invert = [](double col, double row) {
        if (std::fabs(col) < 1e9 && std::fabs(row) < 1e9) invert_pixel(static_cast<int>(col), static_cast<int>(row));
    };
    const double step_t = dmax(0.02, 1.0 / r / w);
    for (float t = -0.5f; t <= 0.5f; t = static_cast<float>(t + step_t)) {
        invert(x + t * r * w, y - half_h);
        invert(x + t * r * w, y + half_h);
    }
    const double step_s = dmax(0.04, 2.0 / r / h);
    for (float s = -1.0f; s <= 1.0f; s = static_cast<float>(s + step_s)) {
        invert(x - 0.5 * r * w, y + s * half_h);
        invert(x + 0.5 * r * w, y + s * half_h);
    }
}

static void zoom_box(double mx, double my) {
    int w = screen.screen_w, h = screen.screen_h;
    double bw = view.box_width;
    double hh = bw * h / 2.0 / w;
    if (buttons_act(true)) {
        if (input_state.mouse_buttons & MOUSE_LEFT) {
            view_zoom_box(input_state.mouse_x, input_state.mouse_y, bw, view.box_ratio);
            view_step = "zoom";
            plot_state = PLOT_FULL;
        }
        if (input_state.mouse_buttons & MOUSE_RIGHT) reset_view_params();
    }
    if (location_deep()) {
        zoom_box_in_pixels();
        return;
    }
    // The edges are walked in single precision, so the last point of an edge
    // may fall just short of the far corner.
    double step_t = dmax(0.02, view_params.width / bw / w);
    for (float t = -0.5f; t <= 0.5f; t = static_cast<float>(t + step_t)) {
        invert_plane_point(mx + t * bw, my - hh);
        invert_plane_point(mx + t * bw, my + hh);
    }
    double step_s = dmax(0.04, 2.0 * view_params.width / bw / h);
    for (float s = -1.0f; s <= 1.0f; s = static_cast<float>(s + step_s)) {
        invert_plane_point(mx - 0.5 * bw, my + s * hh);
        invert_plane_point(mx + 0.5 * bw, my + s * hh);
    }
}

static void pick_seed() {
    const bool right = input_state.mouse_buttons & MOUSE_RIGHT;
    view_switch_formula(input_state.mouse_x, input_state.mouse_y, right, JULIA_BACK_MIN_WIDTH);
    view_step = view_params.formula == julia ? "Julia set" : "Mandelbrot set";
    plot_state = PLOT_FULL;
}

static void pointer_marks(double mx, double my) {
    if (menu_state.pointer_over_menu) {
        if (input_state.mouse_buttons) spend_press();   // the menus have it
        menu_canvas_begin();   // the menus' pointer, at their scale
        draw_menu_pointer();
        menu_canvas_end();
        return;
    }
    if (!view.pick_mode) {
        zoom_box(mx, my);
    } else if (buttons_act(false)) {
        pick_seed();
        spend_press();   // held on into the Julia set, it must not zoom there
    }
    const bool wide_box = location_deep() ? 1.0 / CROSS_WIDTH_DIVISOR < view.box_ratio
                                          : view_params.width / CROSS_WIDTH_DIVISOR < view.box_width;
    if (view.pick_mode || wide_box) {
        int x = input_state.mouse_x, y = input_state.mouse_y;
        for (int i = 1; i <= screen.screen_w / CROSS_ARM_DIVISOR; i++) {
            invert_pixel(x + i, y);
            invert_pixel(x - i, y);
            invert_pixel(x, y + i);
            invert_pixel(x, y - i);
        }
    }
}

static void limit_commands(MenuNode* maxit_node) {
    float f;
    if (menu_was_activated("ix") && pressed_factor(&f)) {
        view_params.maxit = clamp_maxit(static_cast<double>(view_params.maxit) * f);
        view_limit_text(maxit_node);
    }
    int typed;
    if (read_maxit_text(maxit_node->s, &typed)) {
        view_params.maxit = typed;
        view_limit_text(maxit_node);
    }
    if (menu_state.edit_node == maxit_node)
        menu_state.caret = imin(menu_state.caret, static_cast<int>(std::strlen(maxit_node->s)));
    if (menu_node_was_activated(maxit_node)) {
        if (view_params.maxit > view.maxit_at_entry) plot_state = PLOT_FULL;
        else if (view_params.maxit < view.maxit_at_entry) plot_state = PLOT_LOWERED_LIMIT;
        view_step = "limit";
    }
}

void view_loop() {
    view.box_width = view_params.width / 2.0;
    view.box_ratio = 0.5;
    view.maxit_at_entry = view_params.maxit;
    view.pick_mode = false;
    view.quit = false;
    plot_state = PLOT_NONE;
    view_show_limit();
    // Held now, Q or Escape was held at the plot's last input poll, so it stopped
    // the plot (or came as it ended): that press must not quit as well.
    if (key_held(VK_Q)) spend_key(VK_Q);
    if (key_held(VK_ESCAPE)) spend_key(VK_ESCAPE);
    colour_hint_after_plot();
    // A click made and let go while the plot was drawn stopped it; it acts
    // now, where it was made, as a click there would (held on, it is a press
    // the first frame sees). On the menus' place it does nothing.
    if (click.press != input_state.mouse_presses && !(input_state.mouse_buttons & (MOUSE_LEFT | MOUSE_RIGHT))) {
        spend_press();
        if (!over_menus(input_state.press_x, input_state.press_y)) {
            if (input_state.press_buttons & MOUSE_LEFT) {
                view_zoom_box(input_state.press_x, input_state.press_y, view.box_width, view.box_ratio);
                view_step = "zoom";
                plot_state = PLOT_FULL;
            } else if (input_state.press_buttons & MOUSE_RIGHT) {
                reset_view_params();
            }
        }
    }
    moves_after_plot();

    while (!view.quit && plot_state == PLOT_NONE) {
        MenuNode* maxit_node = menu_find("maxit");
        double mx, my;
        view_mouse_plane(input_state.mouse_x, input_state.mouse_y, &mx, &my);

        if (key_held(VK_Z) && !view_editing()) {
            view.box_width = dmax(view.box_width / BOX_KEY_FACTOR, BOX_MIN_FRACTION * view_params.width);
            view.box_ratio = dmax(view.box_ratio / BOX_KEY_FACTOR, BOX_MIN_FRACTION);
        }
        if (key_held(VK_X) && !view_editing()) {
            view.box_width = dmin(BOX_KEY_FACTOR * view.box_width, view_params.width);
            view.box_ratio = dmin(BOX_KEY_FACTOR * view.box_ratio, 1.0);
        }

        colour_keys_frame();   // before the menus draw over the picture it recolours
        keep_commands();
        moves_frame();   // a dragged picture goes under the menus
        help_commands();
        menu_update();
        menu_canvas_begin();   // the panel is drawn in the menus' units
        const bool panel_took_press = panel_frame();
        draw_said();
        menu_canvas_end();
        if (panel_took_press) spend_press();
        if (maxit_node) limit_commands(maxit_node);

        float f;
        if (menu_was_activated("zx") && pressed_factor(&f)) {
            view_scale_width(f);
            view_step = "zoom out";
            plot_state = PLOT_FULL;
        }
        change_resolution_command();
        screens_frame();
        step_menu_style();
        if (menu_was_activated("reset view")) reset_view_params();
        if (menu_was_activated("m/j")) view.pick_mode = !view.pick_mode;
        if (menu_was_activated("quit")) view.quit = true;

        pointer_marks(mx, my);
        present();
        wait_next_frame(timed_pending());
        frame_pump();
        // While a menu text is being edited, Q is a letter being typed, not a quit.
        // Escape ends the editing of a Position line, not the program.
        if (!view_editing() && ((key_held(VK_Q) && !menu_state.edit_node) || key_held(VK_ESCAPE))) view.quit = true;
        if (input_state.close_requested) {   // the window was closed: quit, whatever was asked
            view.quit = true;
            plot_state = PLOT_NONE;
        }
    }
}
