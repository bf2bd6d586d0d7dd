// display/display.cpp: the global input record, and the reset of the display.
#include "display/display.h"

#include "display/display_internal.h"

InputState input_state;

void display_reset() {
    surfaces_reset();
    window_reset();
    typed_text_reset();
    screen = Screen{};
    input_state = InputState{};
}
