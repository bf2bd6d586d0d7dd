// app/startup.cpp: the program entry, the default menu tree and the main loop.
#include <cstdio>
#include <string>

#include "app/app.h"
#include "display/display.h"
#include "menu/menu.h"
#include "plot/plot.h"
#include "raster/raster.h"
#include "text/text.h"
#include "util/util.h"

const char* const FONT_PATH = "./font.dat";
const char* const FONT_KEY = "orvane_normal";
const char* const MENU_PATH = "./menu.dat";
const char* const HISTORY_PATH = "./history.txt";
const char* const WINDOW_TITLE = "Vremble Fractals (Tarquinel 2001)";

// The view loop looks items up by this name, so the label can be any text, even one that changes.
static MenuNode* add_named_item(MenuNode* parent, const char* label, const char* name) {
    return menu_set_name(menu_add_item(parent, label), name);
}

void build_default_menu() {
    static const char* const LIMIT_FACTORS[] = {"x0.1", "x0.5", "x2", "x10"};
    static const char* const ZOOM_FACTORS[] = {"x2", "x4", "x10", "x100"};
    static const char* const RESOLUTIONS[] = {"320x200", "640x480", "800x600", "1024x768",
                                              "1280x1024"};

    MenuNode* root = menu_new_root("Main Menu");
    MenuNode* iterations = menu_add_submenu(root, "Iterations");
    MenuNode* zoom_out = menu_add_submenu(root, "Zoom Out");
    MenuNode* position = menu_add_submenu(root, "Position");
    MenuNode* resolution = menu_add_submenu(root, "Resolution");
    MenuNode* menus = menu_add_submenu(root, "Menus");

    char limit[16];
    std::snprintf(limit, sizeof limit, "%d", view_params.maxit);
    // view_loop finds this item by its name, rewrites its text when the limit changes and reads
    // typed text back as the new limit.
    add_named_item(iterations, limit, "maxit");
    // The label is also the data: the view loop reads it as "x%f", so choosing "x0.5" at a limit
    // of 1000 gives 500.
    for (const char* f : LIMIT_FACTORS) add_named_item(iterations, f, "ix");
    for (const char* f : ZOOM_FACTORS) add_named_item(zoom_out, f, "zx");

    // The panel the view loop writes the plot time into; closed until opened.
    MenuNode stats = {};
    stats.flags = Frame;
    text_dup_into(&stats.s, "");
    text_dup_into(&stats.a, "stats");
    stats.w = 200;
    stats.h = 100;
    stats.parent = position;
    stats.style = menu_default_style();
    stats.shown = 0;
    menu_insert_node(&stats);

    // Each item is created as "resolution", which the view loop tests for, then shows its size as
    // text; "640x480" is parsed back into 640 and 480.
    for (const char* r : RESOLUTIONS) menu_set_text(menu_add_item(resolution, "resolution"), r);
    menu_add_item(menus, "Menu Style");
    menu_add_item(menus, "Menu Colour");
    menu_add_item(root, "Reset View");
    add_named_item(root, "Mandelbrot/Julia Set", "m/j");
    menu_add_item(root, "Quit");
}

int program_main() {
    raster_attach();   // the drawing tables follow the display's pixel format
    create_main_window(800, 600, WINDOW_TITLE);
    display_init();
    create_buffers();
    font_load(FONT_PATH, FONT_KEY);   // before the menus: their default style names this font
    screens_follow_frame();           // the menu file is in the menus' units
    if (menu_load(MENU_PATH) == 0) build_default_menu();
    else menu_keep_roots_on_screen();   // saved on a larger screen, or at another scale
    plot_alloc(screen.screen_w, screen.screen_h);
    std::string error;
    if (!history_load(HISTORY_PATH, &error)) view_say(error, true, 0);
    do {
        // Every place a command took the view to is kept (a replot of the
        // same place, or a step through the history, adds nothing).
        history_record(view_step);
        plot_picture();
        view_loop();
    } while (plot_state != PLOT_NONE);
    help_show_menus();   // menus hidden with Tab are kept as shown
    menu_save(MENU_PATH);
    if (!history_save(HISTORY_PATH, &error)) std::fprintf(stderr, "vremble: %s\n", error.c_str());
    return 0;
}
