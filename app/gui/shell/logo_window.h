// frmLogo: the product logo in the MDI area while no job is open. It takes a dropped job
// file, or other files for a new data job, and a double-click opens the starter.
#pragma once
#include <QStringList>
#include <QWidget>

namespace vardo::gui {

class LogoWindow : public QWidget {
    Q_OBJECT
public:
    LogoWindow();

    // What a drop of `files` does: open the one job file, or make a data job of the files.
    enum class DropAction { None, OpenJob, NewDataJob };
    static DropAction dropActionOf(const QStringList& files);

signals:
    void openJobRequested(const QString& file);
    void newDataJobRequested(const QStringList& files);
    void doubleClicked();

protected:
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
};

}  // namespace vardo::gui
