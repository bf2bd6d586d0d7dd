// menu/state.cpp: the interaction state shared by the update, the queries and
// deletion, and the scratch of one update shared by its steps.
#include "menu/menu_internal.h"

MenuState menu_state;
MenuFrame menu_frame;
