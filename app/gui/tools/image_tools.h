// The Tools menu's image commands: the file finder (browse and delete), the description of a
// global image, and the post-gap check of a track image.
#pragma once

class QWidget;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

// Connects "mnuFileFinder", "mnuImageInfo" and "mnuPostgap" of the main window's menus.
void connectImageTools(QWidget& mainWindow, app::Prompter& prompter);

}  // namespace vardo::gui
