// frmMain: the frame of the program: the title, the menu bar, the drive pane, the job
// windows and the status bar. Commands are connected as the parts that carry them out arrive.
#pragma once
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

class QLabel;
class QMdiArea;
class QStackedWidget;
class QTreeWidget;

namespace vardo::gui {

// One row of the drive pane as the program's logic words it, one text per column.
using DrivePaneRow = std::vector<std::string>;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

    // Asked before the window closes (false keeps it open), then told once it closes.
    void setCloseHandlers(std::function<bool()> query, std::function<void()> closed);
    // Tools, rescan of the bus.
    void setRescanHandler(std::function<void()> rescan);
    // The drive pane: the drives in display order, or the text shown in place of an empty list.
    void showDrives(const std::vector<DrivePaneRow>& rows, const QString& emptyText);
    void setStatusPanels(const QStringList& panels);
    // Without a robot its menu, toolbar item and commands are hidden or off.
    void showRobotControls(bool connected);
    // A job window with its caption (the editors give it its contents).
    void showJobWindow(int slot, const QString& caption);
    void closeJobWindow(int slot);
    int jobWindowCount() const;
    int drivePaneWidth() const;

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void connectCommands();
    void updateWindowMenu();
    QMdiArea* mdi_;
    QStackedWidget* drivePane_;
    QTreeWidget* drives_;
    QLabel* noDrives_;
    std::vector<QLabel*> panels_;
    std::function<bool()> queryClose_;
    std::function<void()> closed_;
    std::function<void()> rescan_;
};

}  // namespace vardo::gui
