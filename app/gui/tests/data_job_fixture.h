// What the data job's window tests share: the tree an operator composes a disc of, and the
// picker, drop and wait an operator's hand stands in for.
#pragma once
#include <QApplication>
#include <QDropEvent>
#include <QFileDialog>
#include <QMimeData>
#include <QThread>
#include <QTimer>
#include <QUrl>
#include <QWidget>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include "modal_helpers.h"

namespace vardo::gui::test {

// A tree as an operator would add it: Japanese names, deep folders, an empty folder, and a
// file of 3 MB beside it.
inline std::filesystem::path makeDataTree(const std::filesystem::path& root) {
    namespace fs = std::filesystem;
    const fs::path t = root / "素材";
    fs::create_directories(t / "深い" / "さらに深い" / "最下層");
    fs::create_directories(t / "空のフォルダ");
    std::ofstream(t / "説明.txt") << "データディスクの説明\n";
    std::ofstream(t / "深い" / "さらに深い" / "最下層" / "記録.log") << std::string(5000, 'k');
    std::string big(3 * 1024 * 1024, '\0');
    for (size_t i = 0; i < big.size(); ++i) big[i] = char(i * 31 + i / 4099);
    std::ofstream(root / "大きな画像.bin", std::ios::binary) << big;
    return t;
}

inline QByteArray fileUri(const std::filesystem::path& p) {
    return QUrl::fromLocalFile(QString::fromStdString(p.string())).toEncoded();
}

// A drag of `uriList` entering the view and dropped on it; true when the drag was welcome.
inline bool dropOn(QWidget* viewport, const QByteArray& uriList) {
    QMimeData data;
    data.setData("text/uri-list", uriList);
    const QPoint at = viewport->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    QDropEvent drop(QPointF(at), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &drop);
    return enter.isAccepted();
}

// Answers the next file or folder picker with `path`, as the operator would pick it.
inline void answerPicker(const std::filesystem::path& path) {
    onNextModal([chosen = QString::fromStdString(path.string())](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        if (!dialog) return;
        dialog->selectFile(chosen);
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept, as its OK button runs it
    });
}

// Runs the event loop until `done` or `seconds` have passed.
inline bool waitUntil(const std::function<bool()>& done, int seconds) {
    for (int i = 0; i < seconds * 100; ++i) {
        if (done()) return true;
        QApplication::processEvents();
        QThread::msleep(10);
    }
    return done();
}

}  // namespace vardo::gui::test
