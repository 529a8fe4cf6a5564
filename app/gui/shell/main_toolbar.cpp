/*
 * Builds the main and robot toolbars from two constant tables of button specs. Each button is a
 * new action that copies the enabled and checked state of an existing menu command, found by
 * object name, and triggers that command when clicked. fill walks a table and adds one mirror per
 * entry whose command exists. buildToolbars therefore needs the menu bar built first. It also
 * gives the erase button a quick/full drop-down and ends the robot toolbar with a name label,
 * leaving that toolbar hidden.
 */
#include "shell/main_toolbar.h"

#include <QAction>
#include <QLabel>
#include <QMainWindow>
#include <QMenu>
#include <QRegularExpression>
#include <QToolBar>
#include <QToolButton>

#include "shell/menu_builder.h"
#include "shell/tool_icons.h"

namespace vardo::gui {

namespace {

// Button order on tbMain; a true third field puts a separator before that button, so btbCopyJob
// starts the group after the starter button.
constexpr ToolButtonSpec kMain[] = {
    {"btbWizard", "mnuStarter"},
    {"btbCopyJob", "mnuNewCopyJob", true},
    {"btbStreamJob", "mnuNewStreamJob"},
    {"btbGCDJob", "mnuNewImageJob"},
    {"btbDataJob", "mnuNewDataJob"},
    {"btbAudioJob", "mnuNewAudioJob"},
    {"btbVideoJob", "mnuNewVideoCDJob"},
    {"btbServerJob", "mnuNewServerJob"},
    {"btbOpen", "mnuOpenJob", true},
    {"btbSave", "mnuSaveJob"},
    {"btbDiscInfo", "mnuDiscExplorer", true},
    {"btbEject", "mnuEject"},
    {"btbCloseTray", "mnuCloseTray"},
    {"btbErase", "mnuEraseQuick"},
    {"btbSelRead", "mnuSelectReader", true},
    {"btbSelRec", "mnuSelectRecorder"},
    {"btbLargeIcons", "mnuLargeIcons", true},
    {"btbDetails", "mnuDetails"},
    {"btbLogPanel", "mnuViewLog"},
    {"btbDiscFaceEditor", "mnuFaceEditor", true},
    {"btbBrowser", "mnuBrowser"},
    {"btbOptions", "mnuOptions"},
    {"btbCascade", "mnuCascade", true},
    {"btbTileHorz", "mnuTileHorz"},
    {"btbTileVert", "mnuTileVert"},
    {"btbContents", "mnuHelpContents", true},
};

// The same scheme for tbRobo: two groups, the second starting at the services button.
constexpr ToolButtonSpec kRobot[] = {
    {"btbRoboLoad", "mnuRoboLoad"},         {"btbRoboUnload", "mnuRoboUnload"},
    {"btbRoboReject", "mnuRoboReject"},     {"btbRoboServices", "mnuRoboServices", true},
    {"btbRoboMovements", "mnuRoboMovements"}, {"btbRoboOptions", "mnuRoboOptions"},
};

// The menu caption without its accelerator and dots, as the button's tip.
QString tipOf(const QString& caption) {
    QString t = caption;
    // Removes a parenthesised accelerator first, so "ジョブ(&J)..." loses "(&J)" whole; removing the
    // lone '&' first would leave "(J)". With the dots then gone, that caption gives "ジョブ" and
    // "&Open..." gives "Open".
    t.remove(QRegularExpression("\\(&.\\)"));
    t.remove(QRegularExpression("\\.\\.\\.$"));
    t.remove('&');
    return t.trimmed();
}

// The button's action runs the command and follows its enabled, checked and visible state.
QAction* mirror(QToolBar* bar, QAction* command, const char* name) {
    // The toolbar owns the action, so it goes with the bar; the tip is taken once from the
    // command's caption at build time.
    auto* a = new QAction(toolIcon(name), tipOf(command->text()), bar);
    a->setObjectName(name);
    a->setCheckable(command->isCheckable());
    // Copies only state that differs; run once now, then on every changed signal of the command.
    auto follow = [a, command] {
        if (a->isEnabled() != command->isEnabled()) a->setEnabled(command->isEnabled());
        if (a->isChecked() != command->isChecked()) a->setChecked(command->isChecked());
    };
    follow();
    // With `a` as context the connection ends when the button's action is destroyed.
    QObject::connect(command, &QAction::changed, a, follow);
    QObject::connect(a, &QAction::triggered, command, [command, a] {
        // The button toggled itself; the command decides the state and the button follows.
        if (command->isCheckable()) a->setChecked(command->isChecked());
        command->trigger();
    });
    return a;
}

// An entry whose command is not found gets no button and loses its separator too, so the next
// group joins the previous one.
void fill(QMainWindow* window, QToolBar* bar, std::span<const ToolButtonSpec> buttons) {
    for (const auto& b : buttons) {
        QAction* command = findAction(window, b.command);
        if (!command) continue;
        if (b.separatorBefore) bar->addSeparator();
        QAction* a = mirror(bar, command, b.name);
        bar->addAction(a);
        // The button widget is named after its action plus "Button", e.g. "btbEraseButton".
        if (QWidget* w = bar->widgetForAction(a)) w->setObjectName(QString(b.name) + "Button");
    }
}

}  // namespace

// Both spans view static tables and stay valid for the whole run.
std::span<const ToolButtonSpec> mainToolbarButtons() { return kMain; }
std::span<const ToolButtonSpec> robotToolbarButtons() { return kRobot; }

void buildToolbars(QMainWindow* window) {
    auto* main = window->addToolBar(QString());
    main->setObjectName("tbMain");
    main->setMovable(false);
    main->setIconSize(QSize(24, 24));
    fill(window, main, kMain);
    // The erase button's drop-down: quick and full erase.
    if (auto* erase = main->findChild<QAction*>("btbErase")) {
        auto* menu = new QMenu(main);
        menu->setObjectName("btbEraseMenu");
        for (auto [name, command, text] : {std::tuple{"btbEraseQuick", "mnuEraseQuick", "&Quick..."},
                                           std::tuple{"btbEraseFull", "mnuEraseFull", "&Full..."}}) {
            QAction* target = findAction(window, command);
            QAction* item = menu->addAction(QString::fromLatin1(text));
            item->setObjectName(name);
            // Each drop-down item runs its erase command and, through `follow`, is enabled only
            // while that command is.
            QObject::connect(item, &QAction::triggered, target, &QAction::trigger);
            auto follow = [item, target] { item->setEnabled(target->isEnabled()); };
            follow();
            QObject::connect(target, &QAction::changed, item, follow);
        }
        erase->setMenu(menu);
        // MenuButtonPopup: a click on the button itself runs the quick erase it mirrors, while its
        // arrow opens the quick/full menu.
        if (auto* tb = qobject_cast<QToolButton*>(main->widgetForAction(erase)))
            tb->setPopupMode(QToolButton::MenuButtonPopup);
    }

    // The break puts the robot toolbar on a row of its own below tbMain.
    window->addToolBarBreak();
    auto* robot = window->addToolBar(QString());
    robot->setObjectName("tbRobo");
    robot->setMovable(false);
    robot->setIconSize(QSize(24, 24));
    fill(window, robot, kRobot);
    robot->addSeparator();
    auto* name = new QLabel;
    name->setObjectName("lblRobo");
    robot->addWidget(name);
    // Stays hidden until showRobotControls reports a connected robot.
    robot->hide();
}

}  // namespace vardo::gui
