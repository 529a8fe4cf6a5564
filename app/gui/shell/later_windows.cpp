/*
 * Runs the opener registered for a command name; with none registered, shows the not-available
 * message as an information box with just OK.
 */
#include "shell/later_windows.h"

#include "shell/message_window.h"

namespace vardo::gui {

void LaterWindows::open(const QString& name) {
    if (auto it = openers_.find(name); it != openers_.end()) {
        it->second();
        return;
    }
    showMessage(owner_, kMsgNotAvailable, app::kStyleOk | app::kIconInformation);
}

}  // namespace vardo::gui
