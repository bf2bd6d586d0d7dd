// menu/edit.cpp: in-place editing of a node's text: caret, keys, typed text.
#include "menu/menu_internal.h"

void menu_edit_start(MenuNode*) {}
void menu_edit_frame(MenuNode*) {}
void menu_edit_focus() {}
