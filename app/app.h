// app/app.h: the explorer: the view and command loop between plots, start-up
// and the default menu tree. The picture itself comes from plot/plot.h.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include <mpfr.h>

// Runs frames between plots until a command asks for a new plot (plot_state
// non-zero on return) or the user quits (plot_state PLOT_NONE).
void view_loop();
void view_loop_reset();              // forgets the mouse press the loop last saw
void invert_pixel(int x, int y);     // XOR 0xFFFFFF through the draw buffer; off screen: nothing
bool key_held(int vk);
bool key_went_down(int vk);          // held now, not in the frame before
bool view_editing();                 // a line of the Position panel is being edited
// The Position panel (app/panel.cpp), in the menus' units, once per frame
// while the menus are drawn: the plot time and the place, one option to a
// line, wrapped to keep every digit on the screen (the middle of very long
// ones left out); a right press on a line edits it, Return or a left press
// takes the view to the place it then says, Escape gives up. True when it
// took the frame's new press, which then does nothing more.
bool panel_frame();
void panel_reset();

// Keeping and sharing places (app/keep.cpp): once per frame of the view
// loop, S saves the picture with its place, Ctrl+C and Ctrl+V copy and paste
// the place, a picture dropped on the window goes to its place, Backspace
// and Ctrl+Z go back, Shift+Backspace and Ctrl+Y forward.
void keep_commands();
// The colouring's keys (app/colour_keys.cpp), once per frame of the view
// loop: P, Shift+P, K, A, D, Shift+D, O, Shift+O, L and C (colour cycling);
// after a plot, the hint for a picture the specified map leaves flat.
void colour_keys_frame();
void colour_hint_after_plot();
bool colour_cycling();               // the colours turn with the clock: frames keep coming
void colour_keys_reset();

// Moving around (app/moves.cpp), once per frame of the view loop: the wheel
// zooms about the pointer (a notch: twice as narrow or wide), a middle drag
// moves the picture with the pointer and the view when let go, the arrow
// keys move the view a quarter of the screen, N goes to the nearest
// minibrot, I turns the automatic limit on and off. moves_after_plot, as
// the loop starts: the limit the picture asks for, when that is on.
void moves_frame();
void moves_after_plot();
void moves_reset();
bool auto_limit_on();
bool over_menus(int x, int y);       // frame pixel (x, y) lies on a shown menu node
// Help on the screen (app/help.cpp), once per frame of the view loop before
// the menus: F1 shows and hides the help window (made the first time; one the
// menu file kept takes the current lines at the first frame), and outside text
// editing Tab hides every shown menu window and shows the same ones again.
void help_commands();
void help_show_menus();              // what Tab hid is shown again: before the menus are saved
void help_reset();
// The line at the bottom of the screen (app/said.cpp) says what happened,
// for ms (0: five seconds); an error goes to standard error too.
void said_reset();
void view_say(const std::string& text, bool error, uint32_t ms);
bool view_saying(const char* text);
const char* view_said();             // the line showing now, or ""
void view_unsay();
void draw_said();                    // in the view loop, over the picture

// The frame and the menus' scale (app/screens.cpp). Once per frame of the view
// loop: F11 toggles the full screen and a window, F9 the chosen resolution and
// the output's own size, F8 steps the menus' scale; a frame of a new size
// (a key, or the window resized) is made at once and asks for a full plot.
void screens_frame();
// The resolution menu's choice: the frame takes it in the mode in use.
void screens_choose_resolution(int w, int h);
void screens_follow_frame();         // the menus' scale for the frame as it is
void screens_reset();

// The view commands (app/commands.cpp), the only movers of the view's place:
// the plane point under the pointer, as the view loop computes it; zoom into
// the box of box_width (box_ratio times the view's width) centred there;
// scale the width; the start view's centre and width; switch between the
// Mandelbrot and Julia formulas at the pointer (the old seed becomes the
// centre, the point under the pointer, or 0, the seed).
void view_mouse_plane(int mouse_x, int mouse_y, double* mx, double* my);
void view_zoom_box(int mouse_x, int mouse_y, double box_width, double box_ratio);
void view_scale_width(float factor);
void view_reset_location();
void view_switch_formula(int mouse_x, int mouse_y, bool seed_zero, double min_width_back);
// Zoom by factor (below 1: in) about the point under pixel (px, py), which
// stays there; move the view so that the picture follows a drag of dx, dy
// pixels; go to a centre and width given exactly.
void view_zoom_about(int px, int py, double factor);
void view_pan(int dx, int dy);
void view_go_to(mpfr_srcptr centre_x, mpfr_srcptr centre_y, mpfr_srcptr width);
// The Iterations menu's first item (node; view_show_limit: wherever the tree
// holds it) shows the limit, after a command or the automatic limit set it.
struct MenuNode;
void view_limit_text(MenuNode* node);
void view_show_limit();

// The places the view has been (app/history.cpp), at most HISTORY_MAX, kept
// in a text file of at most HISTORY_FILE_MAX bytes. history_record adds the
// view's place after the current one (dropping those ahead), unless it is
// the current one; back and forward take the view there and say so in
// *said (or why not). load: false with a one-line *error for a file that is
// not read (then it is never written over) or has lines that are not places
// (left out).
constexpr int    HISTORY_MAX = 4000;
constexpr size_t HISTORY_FILE_MAX = size_t(64) << 20;
// view_step names the command that asked for the next plot, for the history.
extern const char* view_step;
void history_reset();
void history_record(const char* step);
bool history_back(std::string* said);
bool history_forward(std::string* said);
int  history_size();
int  history_at();
bool history_load(const char* path, std::string* error);
bool history_save(const char* path, std::string* error);

void build_default_menu();
// The whole program: window, display, font, menus, then plot and view until the
// user quits; writes the menu file at the end. Returns 0.
int  program_main();
