// frmMain: the frame of the program: menus, the main and robot toolbars, the drive pane with
// the job list below it, the MDI area of the job and explorer windows (with the logo while no
// job is open) and the status bar. It shows state and hands commands on; what a command does
// is connected by ShellCommands.
#pragma once
#include <QMainWindow>
#include <functional>
#include <string>
#include <vector>

#include "vardo/app/command_states.h"
#include "vardo/app/settings.h"

class QLabel;
class QMdiArea;
class QMdiSubWindow;
class QSplitter;
class QStackedWidget;
class QTreeWidget;

namespace vardo::gui {

class DrivePane;
class LogoWindow;
class StatusPanels;

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
    ~MainWindow() override;

    // Asked before the window closes (false keeps it open), then told once it closes.
    void setCloseHandlers(std::function<bool()> query, std::function<void()> closed);

    DrivePane* drivePane() const { return drives_; }
    QTreeWidget* jobList() const { return jobs_; }
    QMdiArea* mdi() const { return mdi_; }
    StatusPanels* statusPanels() const { return panels_; }
    LogoWindow* logo() const { return logo_; }

    // With drives the list shows; without, lblNoDrives says so and the view commands and
    // drive tuning are off.
    void showDriveListOrText(bool anyDrive, const QString& emptyText);
    // Each command of `states` takes its state; only what differs from the shown state changes.
    void applyCommandStates(const app::CommandStates& states);
    // Without a robot its menu, toolbar and commands are hidden.
    void showRobotControls(bool connected, const QString& robotName = {});
    bool robotControlsShown() const { return robotShown_; }

    // ShowLogo / HideLogo: the logo (when `picture`) and the Window menu and arrangement buttons off.
    void showLogo(bool picture);
    void hideLogo();
    void centreLogo();
    bool logoShown() const;

    // The job list and its splitter.
    void setJobListVisible(bool visible);
    // A job window with its caption (until the job windows' own owner takes this over).
    void showJobWindow(int slot, const QString& caption);
    void closeJobWindow(int slot);
    int jobWindowCount() const;

    // The Window menu: arrangement commands and the list of open child windows.
    void updateWindowMenu();

    // Places: the stored main window rectangle and pane sizes (twips), and back.
    void restorePlace(const app::Settings& s);
    void storePlace(app::Settings& s) const;
    int drivePaneWidth() const;
    int jobListHeight() const;

    // The busy flag: commands that must not overlap (trays, the rescan) hold it.
    bool busy() const { return busy_ > 0; }
    void setBusy(bool on) { busy_ += on ? 1 : -1; }

signals:
    void mdiDoubleClicked();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QMdiArea* mdi_;
    QStackedWidget* drivePaneStack_;
    DrivePane* drives_;
    QLabel* noDrives_;
    QTreeWidget* jobs_;
    QSplitter* splitV_;
    QSplitter* splitJobs_;
    StatusPanels* panels_;
    LogoWindow* logo_ = nullptr;
    QMdiSubWindow* logoWindow_ = nullptr;
    bool robotShown_ = false;
    int busy_ = 0;
    std::function<bool()> queryClose_;
    std::function<void()> closed_;
};

}  // namespace vardo::gui
