// menu/window.cpp: presses on windows, dragging and snapping.
#include "menu/menu_internal.h"

void menu_left_press(MenuNode*) {}
void menu_left_drag(MenuNode*) {}
void menu_right_drag(MenuNode*) {}
