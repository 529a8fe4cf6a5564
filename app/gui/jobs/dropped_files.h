// The local file names of a drop or of the clipboard (a file manager's copied files or a
// uri-list), with the editors' messages: nothing to paste, or names that are not local files.
#pragma once
#include <string>
#include <vector>

class QMimeData;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

std::vector<std::string> droppedFiles(const QMimeData* data, bool paste, app::Prompter& prompter);

}  // namespace vardo::gui
