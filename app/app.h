// app/app.h: the explorer: the view and command loop between plots, start-up
// and the default menu tree. The picture itself comes from plot/plot.h.
#pragma once

// Runs frames between plots until a command asks for a new plot (plot_state
// non-zero on return) or the user quits (plot_state PLOT_NONE).
void view_loop();
void view_loop_reset();              // forgets the mouse press the loop last saw
void invert_pixel(int x, int y);     // XOR 0xFFFFFF through the draw buffer; off screen: nothing

// The frame and the menus' scale (app/screens.cpp). Once per frame of the view
// loop: F11 toggles the full screen and a window, F9 the chosen resolution and
// the output's own size, F8 steps the menus' scale; a frame of a new size
// (a key, or the window resized) is made at once and asks for a full plot.
void screens_frame();
// The resolution menu's choice: the frame takes it in the mode in use.
void screens_choose_resolution(int w, int h);
void screens_follow_frame();         // the menus' scale for the frame as it is
void screens_reset();

void build_default_menu();
// The whole program: window, display, font, menus, then plot and view until the
// user quits; writes the menu file at the end. Returns 0.
int  program_main();
