// The main toolbar tbMain and the robot toolbar tbRobo as data: each button mirrors the menu
// command it runs (enabled and checked state included), so one command has one action.
#pragma once
#include <span>

class QMainWindow;
class QToolBar;

namespace vardo::gui {

struct ToolButtonSpec {
    const char* name;     // objectName, "btb..."
    const char* command;  // the menu command it runs and mirrors
    bool separatorBefore = false;
};

std::span<const ToolButtonSpec> mainToolbarButtons();
std::span<const ToolButtonSpec> robotToolbarButtons();

// Builds both toolbars on `window` (whose menu bar must exist); the robot toolbar starts hidden.
void buildToolbars(QMainWindow* window);

}  // namespace vardo::gui
