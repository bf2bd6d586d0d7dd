// menu/canvas.cpp: the menus' scale: sections in which the screen, the pointer
// and drawing are in menu units.
#include "display/display.h"
#include "menu/menu_internal.h"
#include "raster/raster.h"
#include "util/util.h"

MenuCanvas menu_canvas;

void menu_set_scale(int scale) { menu_canvas.scale = imax(1, imin(scale, MENU_SCALE_MAX)); }

// Picks the middle of the block: at scale 3, menu pixel 5 covers frame pixels 15 to 17 and gives
// 16.
static void to_frame(int s, int* x, int* y) {
    *x = *x * s + s / 2;
    *y = *y * s + s / 2;
}

void menu_canvas_to_frame(int* x, int* y) {
    to_frame(menu_canvas.depth > 0 ? menu_canvas.open_scale : menu_canvas.scale, x, y);
}

void menu_canvas_begin() {
    if (menu_canvas.depth++ > 0) return;
    const int s = menu_canvas.scale;
    // Held until the section ends, so a menu_set_scale inside it does not upset the conversions.
    menu_canvas.open_scale = s;
    menu_canvas.raster_scaled = raster_scale_begin(s);
    menu_canvas.frame_mouse_x = input_state.mouse_x;
    menu_canvas.frame_mouse_y = input_state.mouse_y;
    // Frame pixels are never negative, so the division truncates to the block.
    input_state.mouse_x /= s;
    input_state.mouse_y /= s;
    menu_canvas.menu_mouse_x = input_state.mouse_x;
    menu_canvas.menu_mouse_y = input_state.mouse_y;
}

void menu_canvas_end() {
    // Only the outermost end undoes anything; an end without a begin does nothing.
    if (menu_canvas.depth == 0 || --menu_canvas.depth > 0) return;
    if (menu_canvas.raster_scaled) raster_scale_end();
    menu_canvas.raster_scaled = false;
    int x = input_state.mouse_x, y = input_state.mouse_y;
    // An unmoved pointer gets its exact frame position back; at scale 3, converting would turn 17
    // into 5 and then 16.
    if (x == menu_canvas.menu_mouse_x && y == menu_canvas.menu_mouse_y) {
        x = menu_canvas.frame_mouse_x;
        y = menu_canvas.frame_mouse_y;
    } else {
        to_frame(menu_canvas.open_scale, &x, &y);
        // The last block may overhang the screen: at scale 3 and width 100, menu pixel 33 gives
        // 100, held to 99.
        x = imax(0, imin(x, screen.screen_w - 1));
        y = imax(0, imin(y, screen.screen_h - 1));
    }
    input_state.mouse_x = x;
    input_state.mouse_y = y;
}
