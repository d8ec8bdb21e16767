// Look-ups in a program's resource table.
#include "desktop/ui/Resource.h"

namespace vexlin::ui {

// The kNoId test keeps a caller asking for -1 from getting the first label without an id of its
// own.
const ControlTemplate* DialogTemplate::control(int controlId) const {
    for (const ControlTemplate& c : controls)
        if (c.id == controlId && controlId != kNoId) return &c;
    return nullptr;
}

// The result points into dialogs_, so adding another dialog later may reallocate the vector and
// leave it dangling.
const DialogTemplate* ResourceTable::dialog(int id) const {
    for (const DialogTemplate& d : dialogs_)
        if (d.id == id) return &d;
    return nullptr;
}

const MenuTemplate* ResourceTable::menu(int id) const {
    for (const MenuTemplate& m : menus_)
        if (m.id == id) return &m;
    return nullptr;
}

namespace {
const MenuItemTemplate* FindIn(const std::vector<MenuItemTemplate>& items, int id) {
    for (const MenuItemTemplate& item : items) {
        // A separator is passed over even when its id matches; a popup can match itself before its
        // children are searched.
        if (item.id == id && !(item.flags & menu::Separator)) return &item;
        if (const MenuItemTemplate* found = FindIn(item.items, id)) return found;
    }
    return nullptr;
}
} // namespace

const MenuItemTemplate* FindMenuItem(const MenuTemplate& menu, int id) { return FindIn(menu.items, id); }

} // namespace vexlin::ui
