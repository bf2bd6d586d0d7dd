// menu/browser.cpp: Filesystem nodes list their directory as items and sub-menus.
#include "menu/menu_internal.h"

void menu_browse(MenuNode*) {}
