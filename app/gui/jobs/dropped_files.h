// The local file names of a drop or of the clipboard (a file manager's copied files or a
// uri-list), with the editors' messages: nothing to paste, or names that are not local files;
// and the drag and drop of file names onto an editor's list.
#pragma once
#include <functional>
#include <string>
#include <vector>

class QEvent;
class QMimeData;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

std::vector<std::string> droppedFiles(const QMimeData* data, bool paste, app::Prompter& prompter);

// A drag over an editor's list: file names are taken while editing, and a drag shows no drop
// effect while the job runs. True when `event` was a drag or a drop (handled here).
bool takeFileDrag(QEvent* event, bool editing, const std::function<void(const QMimeData*)>& dropped);

}  // namespace vardo::gui
