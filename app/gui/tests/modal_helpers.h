// Driving modal windows from a test: act on the next one once the event loop shows it, and
// keep a window's picture beside the build for people to look at.
#pragma once
#include <QApplication>
#include <QDir>
#include <QTimer>
#include <QWidget>
#include <functional>

namespace vardo::gui::test {

// Runs `action` on the next modal window that opens (a message box or a dialog).
inline void onNextModal(std::function<void(QWidget*)> action) {
    QTimer::singleShot(0, [action] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal) return onNextModal(action);
        action(modal);
    });
}

// Keeps the window's picture under the build's artefacts folder.
inline void keepPicture(QWidget* w, const char* name) {
    const QString folder = QString::fromUtf8(VARDO_BIN_DIR) + "/../artefacts";
    QDir().mkpath(folder);
    w->grab().save(folder + "/" + name);
}

}  // namespace vardo::gui::test
