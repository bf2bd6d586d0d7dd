// menu/node.cpp: menu nodes, styles and the node table.
#include "menu/menu.h"
