// Builds Qt menus from the menu data.
#pragma once
#include <QString>
#include <vector>

#include "shell/main_menu.h"

class QAction;
class QMenuBar;
class QWidget;

namespace vardo::gui {

// Every command starts disabled until the part that carries it out connects it; entries
// without a caption (unused recent-job places) start hidden.
void buildMenuBar(QMenuBar* bar, const std::vector<MenuEntry>& menus);
// The command (not a submenu's own action) of that name.
QAction* findAction(const QWidget* root, const QString& objectName);
// The command's caption without its accelerator and ellipsis, as the title of what it opens.
QString commandCaption(const QWidget* root, const QString& objectName);

}  // namespace vardo::gui
