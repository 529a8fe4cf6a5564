// The options that change how open windows look: the flat toolbar style on every toolbar
// (main, robot and the job windows' own) and grid lines with full-row selection on the job
// list, the log, the entry lists of the job editors and the disc explorers.
#pragma once

class QAbstractItemView;

namespace vardo::app {
struct Settings;
}

namespace vardo::gui {

// Grid lines and full-row selection on one list.
void showGridLines(QAbstractItemView* view, bool on);
// Both options on every open window of the program.
void applyViewOptions(const app::Settings& settings);

}  // namespace vardo::gui
