// The main window's menu bar as data: captions, shortcuts and control names.
#pragma once
#include <string>
#include <vector>

namespace vardo::gui {

struct MenuEntry {
    std::string name;      // objectName, "mnu..."; empty for a separator
    std::string text;      // caption with its "&" accelerator
    std::string shortcut;  // QKeySequence text, e.g. "Ctrl+F7"
    std::vector<MenuEntry> children;
    bool checkable = false;
    std::string data;  // an internet site's address

    bool isSeparator() const { return name.empty(); }
};

// The menus of the main window, in menu-bar order. `shortTitle` goes after the starter
// item; `sites` are the caption and address pairs of the Help menu's internet sites.
std::vector<MenuEntry> mainMenus(const std::string& shortTitle,
                                 const std::vector<std::pair<std::string, std::string>>& sites);

// "caption|address|caption|address" from the product configuration, at most ten pairs.
std::vector<std::pair<std::string, std::string>> parseInternetSites(const std::string& text);

}  // namespace vardo::gui
