// menu/browser.cpp: Filesystem nodes fill themselves with their directory's
// entries, once; directory entries become sub-menus that browse in turn.
#include <cstring>

#include "display/display.h"
#include "menu/menu_internal.h"
#include "util/util.h"

// Composed paths, terminator included, never exceed this.
static constexpr size_t PATH_BUFFER = 1000;
// What the listing adds after the directory: a separator and a wildcard ("/*.*").
static constexpr size_t PATTERN_TAIL = 4;
static constexpr int BROWSER_WINDOW = Document | Popup | Frame | Container;

// The node's data is a path string only when no other payload kind claims it.
static const char* path_of(const MenuNode* n) {
    return menu_data_kind(n->flags) == Filesystem ? static_cast<const char*>(n->data) : nullptr;
}

static void set_path(MenuNode* n, const char* path) {
    char* copy = static_cast<char*>(n->data);
    text_assign(&copy, path);
    n->data = copy;
}

// dir + separator + name into out, or false (out untouched) when it would not fit.
static bool compose(char* out, const char* dir, const char* name) {
    size_t dl = std::strlen(dir), nl = std::strlen(name);
    if (dl + 1 + nl + 1 > PATH_BUFFER) return false;
    std::memcpy(out, dir, dl);
    out[dl] = PATH_SEPARATOR;
    std::memcpy(out + dl + 1, name, nl + 1);
    return true;
}

static void add_entry(MenuNode* browser, const char* dir, const DirEntry& e) {
    char path[PATH_BUFFER];
    if (!compose(path, dir, e.name)) return;   // no entry for a path that does not fit
    MenuNode* entry;
    if (e.is_directory) {
        MenuNode* popup = menu_add_submenu(browser, e.name);
        menu_set_text(popup, browser->s);
        menu_set_name(popup, browser->a);
        entry = popup->link;
        menu_set_name(entry, browser->a);
    } else {
        entry = menu_add_item(browser, e.name);
        menu_set_name(entry, browser->a);
    }
    entry->flags |= Filesystem;
    set_path(entry, path);
}

// Lists the directory; an unreadable one yields nothing and is tried again next frame.
static void list_directory(MenuNode* browser) {
    const char* dir = path_of(browser);
    if (!dir || std::strlen(dir) + PATTERN_TAIL + 1 > PATH_BUFFER) return;
    // An empty path is the root, as its entries' paths ("/name") say.
    const char root[2] = {PATH_SEPARATOR, 0};
    DirEntry e;
    int handle = dir_begin(*dir ? dir : root, &e);
    if (handle < 0) return;
    do add_entry(browser, dir, e);
    while (dir_next(handle, &e));
    dir_end(handle);
}

void menu_browse(MenuNode* n) {
    // A directory item hands its path to its pop-up while the pointer rests on it,
    // before the pop-up opens.
    MenuNode* popup = n->linked_by;
    if ((n->flags & Menu) && n->hover && popup && path_of(n) && (popup->flags & Popup) &&
        (menu_data_kind(popup->flags | Filesystem) == Filesystem)) {
        popup->flags |= Filesystem;
        set_path(popup, path_of(n));
    }
    if (n->flags & BROWSER_WINDOW) {
        n->options |= OPT_CLOSABLE;
        if (!n->first_child) {
            list_directory(n);
            menu_apply_style(n->style);   // the constructors applied the default style
        }
    }
}
