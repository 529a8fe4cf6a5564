/*
 * A tool window kept above the others. showStatus fills its three lines and places the window at
 * the screen's top right only when it becomes visible, so later updates leave it where it is.
 */
#include "labels/print_job_window.h"

#include <QGuiApplication>
#include <QLabel>
#include <QScreen>
#include <QVBoxLayout>

namespace vardo::gui {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
}  // namespace

PrintJobWindow::PrintJobWindow() : QWidget(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint) {
    setObjectName("frmPrintJob");
    setWindowTitle(QString::fromUtf8("印刷中"));
    auto* lines = new QVBoxLayout(this);
    job_ = new QLabel(this);
    job_->setObjectName("lblJob");
    file_ = new QLabel(this);
    file_->setObjectName("lblFile");
    status_ = new QLabel(this);
    status_->setObjectName("lblStatus");
    for (QLabel* l : {job_, file_, status_}) lines->addWidget(l);
    setMinimumWidth(360);
}

void PrintJobWindow::showStatus(std::string_view job, std::string_view labelFile, std::string_view status) {
    // An empty status hides the window and leaves the old text in place.
    if (status.empty()) {
        hide();
        return;
    }
    job_->setText(qs(job));
    file_->setText(qs(labelFile));
    status_->setText(qs(status));
    if (!isVisible()) {
        // Sizing to the new text before placing makes the window's right edge land 2 pixels from
        // the screen's edge.
        adjustSize();
        // 30 twips (2 pixels) from the screen's top right corner.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            const QRect area = screen->availableGeometry();
            move(area.right() - frameGeometry().width() - 2, area.top() + 2);
        }
        show();
    }
}

}  // namespace vardo::gui
