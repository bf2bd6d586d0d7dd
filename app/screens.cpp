// app/screens.cpp: which frame the explorer shows and at what scale its menus
// are: the full screen or a window of its own (F11), the chosen resolution or
// the display's own size (F9), and the menus' scale (automatic, or set with F8).
//
// In each of the two modes the frame is either the resolution chosen in the
// menu, scaled to the output, or the output's own size, pixel for pixel (up to
// FRAME_MAX): the full screen starts with the chosen one, a window with its
// own size, so that the frame follows the window as it is resized.
#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "util/util.h"

constexpr int FRAME_MAX_W = 7680, FRAME_MAX_H = 4320;

// The menus are drawn at 2 from about 2560 pixels across and at 3 from 5K, so
// they keep their size on the screen; a short frame keeps them smaller.
struct ScaleStep { int min_w, min_h, scale; };
static const ScaleStep AUTO_SCALES[] = {
    {5120, 2560, 3},
    {2560, 1280, 2},
};
// By hand the menus may be drawn at any scale up to where the menus' screen
// would be smaller than this.
constexpr int MENU_MIN_W = 320, MENU_MIN_H = 200;

// Outlives the view loop: written by its frames, read by them.
static struct {
    int  chosen_w = 0, chosen_h = 0;     // the resolution menu's choice; 0: the frame at the first frame
    bool own_size[2] = {false, true};    // [windowed]: the frame is the output's own size
    int  hand_scale = 0;                 // the menus' scale set with F8; 0: automatic
    int  refused_w = 0, refused_h = 0;   // a size the display refused, not asked for again
} screens;

void screens_reset() { screens = {}; }

static bool pressed(int vk) {
    if (!(input_state.keys[vk] & KEY_DOWN)) return false;
    spend_key(vk);   // acts once per press, however long it is held
    return true;
}

static int auto_menu_scale(int w, int h) {
    for (const ScaleStep& step : AUTO_SCALES)
        if (w >= step.min_w && h >= step.min_h) return step.scale;
    return 1;
}

static int largest_menu_scale(int w, int h) {
    return imax(1, imin(MENU_SCALE_MAX, imin(w / MENU_MIN_W, h / MENU_MIN_H)));
}

void screens_follow_frame() {
    const int w = screen.screen_w, h = screen.screen_h;
    menu_set_scale(screens.hand_scale ? imin(screens.hand_scale, largest_menu_scale(w, h))
                                      : auto_menu_scale(w, h));
}

// The frame the mode asks for now.
static void wanted_frame(int* w, int* h) {
    const bool own = screens.own_size[window_state.windowed];
    *w = screens.chosen_w;
    *h = screens.chosen_h;
    if (own && window_state.output_w > 0 && window_state.output_h > 0) {
        *w = imin(window_state.output_w, FRAME_MAX_W);
        *h = imin(window_state.output_h, FRAME_MAX_H);
    }
}

// A new size needs a new grid and a full plot. A size the display refused is
// not asked for again until it is asked for by name (the resolution menu).
static void resize_frame(bool asked) {
    int w, h;
    wanted_frame(&w, &h);
    if (w == screen.screen_w && h == screen.screen_h) return;
    if (!asked && w == screens.refused_w && h == screens.refused_h) return;
    plot_free();
    change_resolution(w, h, screen.bytes_per_pixel);
    plot_alloc(screen.screen_w, screen.screen_h);
    plot_state = PLOT_FULL;
    const bool refused = screen.screen_w != w || screen.screen_h != h;
    screens.refused_w = refused ? w : 0;
    screens.refused_h = refused ? h : 0;
    screens_follow_frame();
}

void screens_choose_resolution(int w, int h) {
    screens.chosen_w = w;
    screens.chosen_h = h;
    screens.own_size[window_state.windowed] = false;
    resize_frame(true);
}

void screens_frame() {
    if (screens.chosen_w == 0) {
        screens.chosen_w = screen.screen_w;
        screens.chosen_h = screen.screen_h;
    }
    if (pressed(VK_F11)) {
        // A window as large as the frame, where the desktop holds it.
        set_windowed(!window_state.windowed, screen.screen_w, screen.screen_h);
    }
    if (pressed(VK_F9)) screens.own_size[window_state.windowed] = !screens.own_size[window_state.windowed];
    if (pressed(VK_F8)) {
        const int now = menu_canvas.scale;
        screens.hand_scale = now >= largest_menu_scale(screen.screen_w, screen.screen_h) ? 1 : now + 1;
    }
    resize_frame(false);
    screens_follow_frame();
}
