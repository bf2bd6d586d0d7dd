// menu/menu.h: the menu toolkit: node model, file, tree operations, drawing,
// the per-frame update and the queries the application asks.
#pragma once
