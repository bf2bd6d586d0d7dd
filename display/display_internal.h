// display/display_internal.h: shared by display/*.cpp only.
#pragma once

void window_reset();      // the pump's minimised state
void surfaces_reset();    // releases every buffer and drops the blocks kept by a suspend
