/*
 * Turns clipboard or drag-and-drop data into local paths for a job, and filters drag events for
 * job windows. droppedFiles prefers the GNOME copied-files format, falls back to a URI list,
 * reports refused entries in a warning and returns the accepted paths. takeFileDrag accepts only
 * URI-list drags while editing and hands the dropped data to a callback.
 */
#include "jobs/dropped_files.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

#include "vardo/app/data_layout.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

std::vector<std::string> droppedFiles(const QMimeData* data, bool paste, app::Prompter& prompter) {
    QByteArray list;
    if (data && data->hasFormat("x-special/gnome-copied-files")) {
        // "copy" or "cut", then the names as URIs.
        list = data->data("x-special/gnome-copied-files");
        // The first line holds the operation. Without a newline nothing is taken, and the list is
        // empty.
        const qsizetype nl = list.indexOf('\n');
        list = nl < 0 ? QByteArray() : list.mid(nl + 1);
    } else if (data && data->hasFormat("text/uri-list")) {
        list = data->data("text/uri-list");
    }
    app::UriList names = app::parseUriList(std::string_view(list.constData(), size_t(list.size())));
    // Empty data gives a message only when pasting; an empty drop stays silent.
    if (names.paths.empty() && names.refused.empty()) {
        if (paste) prompter.tell(app::kMsgNothingToPaste, app::MessageIcon::Information);
        return {};
    }
    if (!names.refused.empty()) {
        std::string lines;
        // Refused entries are joined with newlines, for example two entries become "a\nb".
        for (const auto& l : names.refused) lines += (lines.empty() ? "" : "\n") + l;
        prompter.tell(formatMessage(app::kMsgRefusedUris, {lines}), app::MessageIcon::Warning);
    }
    // Accepted paths are returned even when some entries were refused.
    return std::move(names.paths);
}

bool takeFileDrag(QEvent* event, bool editing, const std::function<void(const QMimeData*)>& dropped) {
    switch (event->type()) {
        case QEvent::DragEnter:
        case QEvent::DragMove: {
            auto* e = static_cast<QDragMoveEvent*>(event);
            // DragEnter and DragMove are handled alike. The event is reported as handled even when
            // it is ignored.
            if (editing && e->mimeData()->hasFormat("text/uri-list")) {
                e->setDropAction(Qt::CopyAction);
                e->accept();
            } else {
                e->ignore();
            }
            return true;
        }
        case QEvent::Drop: {
            auto* e = static_cast<QDropEvent*>(event);
            // A drop is refused while editing is off. The format is not checked here; droppedFiles
            // deals with any data it cannot use.
            if (!editing) {
                e->ignore();
                return true;
            }
            e->setDropAction(Qt::CopyAction);
            e->accept();
            dropped(e->mimeData());
            return true;
        }
        // Other events return false so that the caller's normal handling runs.
        default: return false;
    }
}

}  // namespace vardo::gui
