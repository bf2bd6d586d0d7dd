// display/display.cpp: the global screen and input records, and their reset.
#include "display/display.h"

#include "display/display_internal.h"

Screen screen;
InputState input_state;

void display_reset() {
    surfaces_reset();
    window_reset();
    screen = Screen{};
    input_state = InputState{};
}
