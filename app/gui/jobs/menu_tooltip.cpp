/*
 * Looks a menu item up by name anywhere in the main menu tree, depth first. Its caption is then
 * turned into tooltip text, and an unknown name gives an empty string.
 */
#include "jobs/menu_tooltip.h"

#include <string>
#include <vector>

#include "shell/main_menu.h"
#include "vardo/app/data_layout.h"

namespace vardo::gui {

namespace {

const MenuEntry* findMenu(const std::vector<MenuEntry>& entries, const std::string& name) {
    for (const auto& e : entries) {
        if (e.name == name) return &e;
        if (const MenuEntry* c = findMenu(e.children, name)) return c;
    }
    return nullptr;
}

}  // namespace

QString menuToolTip(const char* menuName) {
    // The menu tree is built once, on the first call, and reused after that.
    static const std::vector<MenuEntry> menus = mainMenus("", {});
    const MenuEntry* e = findMenu(menus, menuName);
    if (!e) return {};
    const std::string tip = app::toolTipFromCaption(e->text);
    return QString::fromUtf8(tip.data(), qsizetype(tip.size()));
}

}  // namespace vardo::gui
