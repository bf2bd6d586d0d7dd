// display/display.cpp: the global screen and input records.
#include "display/display.h"

Screen screen;
InputState input_state;

void display_reset() {
    screen = Screen{};
    input_state = InputState{};
}
