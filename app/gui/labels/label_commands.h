// The main window's label commands: the label editor (one at a time), the print position
// dialog, the label printer's choice, printing alone and the active job's label file.
#pragma once
#include <filesystem>
#include <functional>
#include <vector>

#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

class QWidget;

namespace vardo::app {
class Program;
class RobotController;
struct DriveRecord;
}  // namespace vardo::app

namespace vardo::gui {

struct LabelCommandScope {
    app::Settings& settings;
    app::Prompter& prompter;
    // The active job's record, null without one.
    std::function<app::JobRecord*()> activeJob = [] { return nullptr; };
    // After the label files changed: the job windows' label lists.
    std::function<void()> labelListsChanged = [] {};
    // The robot for printing alone; null without a connected robot.
    std::function<app::RobotController*()> robot = [] { return nullptr; };
    std::function<std::vector<app::DriveRecord>()> drives = [] { return std::vector<app::DriveRecord>{}; };
    std::function<std::vector<std::string>()> robotSets = [] { return std::vector<std::string>{}; };
};

// Connects "mnuFaceEditor", "mnuPrintPosition", "mnuPrintSettings", "mnuPrintFace" and
struct LabelCommandHandles {
    // Asks the open label editor about its unsaved changes before the program closes:
    // false keeps the program open.
    std::function<bool()> mayClose;
    // A label file (of the command line) opened in the editor.
    std::function<void(const std::filesystem::path&)> openLabel;
};
// "mnuSelectFaceFile" of the main window's menus.
LabelCommandHandles connectLabelCommands(QWidget& mainWindow, LabelCommandScope scope);

// Labels printed while jobs run, as the robot takes discs to its printer: on the label
// printer of the options, with frmPrintJob showing the printing.
void connectJobLabelPrinting(app::Program& program, app::Prompter& prompter);

}  // namespace vardo::gui
