// menu/model_internal.h: helpers shared by the model, tree and file code of menu/.
#pragma once
#include "menu/menu.h"

// The one kind whose payload `data` holds: Variable, Icon, Filesystem, or 0.
// A node with several of those bits uses the first of that order.
int  menu_data_kind(int flags);
// True when the node frees its `data` (everything but an external Variable's).
bool menu_owns_data(const MenuNode* node);
// Frees the node's texts, its owned data and the record itself.
void menu_free_node(MenuNode* node);
// Takes a heap style (new MenuStyle) into the set freed by menu_reset and menu_load.
void menu_adopt_style(MenuStyle* style);
// Frees every node and every style, empties the pending-deletion list and
// clears the interaction state's node pointers. The table no longer exists.
void menu_release_tree();

// tree.cpp
void menu_forget_node(const MenuNode* node);   // null every menu_state pointer to it
void menu_clear_pending();                     // empty the pending-deletion list
