// display/display_internal.h: shared by display/*.cpp only.
#pragma once
#include <cstdint>

void window_reset();      // the pump's minimised state
void surfaces_reset();    // releases every buffer and drops the blocks kept by a suspend
void typed_text_reset();  // empties it
void typed_text_append(uint8_t c);   // the pump's side: one typed character (0 and the 100th dropped)
