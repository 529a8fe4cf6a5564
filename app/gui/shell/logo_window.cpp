/*
 * Shows the logo in a fixed-size window and turns drops and double-clicks into signals. A drag is
 * accepted only when its local files lead to some action. dropActionOf decides that action:
 * nothing for no files, opening a job for exactly one .qoj file, and otherwise a new data job from
 * all the files. The drop handler reads the list again and emits the matching signal.
 */
#include "shell/logo_window.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QUrl>

#include "shell/tool_icons.h"

namespace vardo::gui {

namespace {

constexpr int kTwipsPerPixel = 15;

// URLs that are not local files are dropped here, so a drag carrying only remote URLs gives an
// empty list and is refused.
QStringList localFiles(const QMimeData* data) {
    QStringList files;
    if (!data || !data->hasUrls()) return files;
    for (const QUrl& u : data->urls())
        if (u.isLocalFile()) files << u.toLocalFile();
    return files;
}

}  // namespace

LogoWindow::LogoWindow() {
    setObjectName("frmLogoPicture");
    setAcceptDrops(true);
    // The picture sits 60 twips in, 4410 × 2910 twips large; the window adds the margin twice plus 90.
    const int margin = 60 / kTwipsPerPixel;
    // 4410 × 2910 twips gives a 294 × 194 pixel picture, and the 60-twip margin gives 4 pixels.
    const QSize picture(4410 / kTwipsPerPixel, 2910 / kTwipsPerPixel);
    auto* logo = new QLabel(this);
    logo->setObjectName("imgLogo");
    logo->setPixmap(logoPixmap(picture.width(), picture.height()));
    logo->setGeometry(QRect(QPoint(margin, margin), picture));
    // 90 twips is 6 pixels, so the window is 294 + 8 + 6 = 308 by 194 + 8 + 6 = 208 pixels.
    setFixedSize(picture + QSize(2 * margin + 90 / kTwipsPerPixel, 2 * margin + 90 / kTwipsPerPixel));
}

LogoWindow::DropAction LogoWindow::dropActionOf(const QStringList& files) {
    if (files.isEmpty()) return DropAction::None;
    // The test ignores case, so ".QOJ" also counts. A .qoj file dropped together with other files
    // is not opened; the whole set becomes a data job.
    if (files.size() == 1 && files.front().endsWith(".qoj", Qt::CaseInsensitive)) return DropAction::OpenJob;
    return DropAction::NewDataJob;
}

void LogoWindow::dragEnterEvent(QDragEnterEvent* event) {
    // A drag that is not accepted is refused, so unusable drops never reach dropEvent.
    if (dropActionOf(localFiles(event->mimeData())) != DropAction::None) event->acceptProposedAction();
}

void LogoWindow::dropEvent(QDropEvent* event) {
    const QStringList files = localFiles(event->mimeData());
    switch (dropActionOf(files)) {
    case DropAction::OpenJob: emit openJobRequested(files.front()); break;
    case DropAction::NewDataJob: emit newDataJobRequested(files); break;
    // Returning skips acceptProposedAction, so the drag source sees the drop as ignored.
    case DropAction::None: return;
    }
    event->acceptProposedAction();
}

void LogoWindow::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

}  // namespace vardo::gui
