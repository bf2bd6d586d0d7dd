// menu/state.cpp: the interaction state shared by the update, the queries and deletion.
#include "menu/menu.h"

MenuState menu_state;
