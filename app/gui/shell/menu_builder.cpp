/*
 * Turns the menu description into a Qt menu bar and finds commands in it again by object name.
 * buildMenuBar adds each top-level entry as a menu and passes its children to fill, which recurses
 * into submenus. A submenu and its menu action both carry the entry's name, so findAction skips
 * any action that owns a menu. commandCaption then strips the accelerator and the trailing
 * ellipsis from a command's text.
 */
#include "shell/menu_builder.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QRegularExpression>

namespace vardo::gui {
namespace {

QString qt(const std::string& s) { return QString::fromStdString(s); }

void fill(QMenu* menu, const std::vector<MenuEntry>& entries) {
    for (const auto& e : entries) {
        if (e.isSeparator()) {
            menu->addSeparator();
            continue;
        }
        if (!e.children.empty()) {
            QMenu* sub = menu->addMenu(qt(e.text));
            sub->setObjectName(qt(e.name));
            sub->menuAction()->setObjectName(qt(e.name));
            fill(sub, e.children);
            continue;
        }
        QAction* a = menu->addAction(qt(e.text));
        a->setObjectName(qt(e.name));
        if (!e.shortcut.empty()) a->setShortcut(QKeySequence(qt(e.shortcut)));
        a->setCheckable(e.checkable);
        if (!e.data.empty()) a->setData(qt(e.data));
        a->setEnabled(false);
        // A leaf with empty text still gets an action, so refresh can later give it a caption and
        // show it.
        a->setVisible(!e.text.empty());
    }
}

}  // namespace

void buildMenuBar(QMenuBar* bar, const std::vector<MenuEntry>& menus) {
    for (const auto& m : menus) {
        QMenu* menu = bar->addMenu(qt(m.text));
        menu->setObjectName(qt(m.name));
        menu->menuAction()->setObjectName(qt(m.name));
        fill(menu, m.children);
    }
}

QAction* findAction(const QWidget* root, const QString& objectName) {
    for (QAction* a : root->findChildren<QAction*>(objectName))
        if (a->menu() == nullptr) return a;
    return nullptr;
}

QString commandCaption(const QWidget* root, const QString& objectName) {
    QAction* item = findAction(root, objectName);
    // The pattern removes a bracketed accelerator such as "(&O)" anywhere in the text and a final
    // "...". For example, "Open(&O)..." becomes "Open". A missing command gives an empty string.
    return item ? item->text().remove(QRegularExpression("\\(&.\\)|\\.\\.\\.$")) : QString();
}

}  // namespace vardo::gui
