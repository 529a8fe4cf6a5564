// The main window's commands that open the tool windows: the disc explorer (one per drive,
// among the job windows), its two image panes, erasing, the battery, drive tuning, the
// supported-drive list and the data job's image builds. The program's state comes in through
// a port, so that the commands open their windows offscreen in tests as in the program.
#pragma once
#include <QObject>
#include <QPointer>
#include <QString>
#include <functional>
#include <map>
#include <optional>
#include <vector>

#include "tools/disc_explorer_window.h"
#include "vardo/app/image_builder.h"

class QMdiSubWindow;

namespace vardo::app {
class JobTable;
class Prompter;
struct DriveList;
struct QoBindings;
struct Settings;
}  // namespace vardo::app

namespace vardo::gui {

class JobWindows;
class LaterWindows;
class MainWindow;

// The active job with its window's fields stored into the record.
struct ActiveJob {
    int slot = 0;
    app::JobRecord record;
};

struct ToolWindowsPort {
    app::DriveList& drives;
    app::Settings& settings;
    // The engine's bindings; null while the engine is down.
    std::function<const app::QoBindings*()> qo;
    // The drive pane's selection, as indices into the drive list.
    std::function<std::vector<int>()> selectedDrives;
    std::function<bool()> jobsBusy;
    std::function<std::optional<ActiveJob>()> activeJob;
    // The image file a build writes; empty: cancelled.
    std::function<QString(bool global, const QString& caption)> pickBuildTarget;
    // Drive usage or status texts changed (an erase ended, an explorer closed).
    std::function<void()> drivesChanged = [] {};
    QString applicationTitle = "VardoCD";
};

class ToolWindows final : public QObject {
    Q_OBJECT
public:
    ToolWindows(MainWindow& main, LaterWindows& later, ToolWindowsPort port, app::Prompter& prompter);
    ~ToolWindows() override;

    // The explorer of drive `drive` (brought to the front when it is open already).
    DiscExplorerWindow* openExplorer(int drive, DiscExplorerWindow::Pane pane = DiscExplorerWindow::Pane::None);
    // Closes every explorer, as a rescan or the program's end needs; false when one is
    // working and stays open.
    bool closeExplorers();
    void erase(int32_t mode);
    void battery();
    void driveTuning();
    void supportedDrives();
    // "トラックイメージの作成(&T)..." and "グローバルイメージの作成(&G)..." of the Edit menu.
    void buildImage(app::BuildKind kind);

private:
    void openExplorerOfSelection(DiscExplorerWindow::Pane pane);

    MainWindow& main_;
    ToolWindowsPort port_;
    app::Prompter& prompter_;
    std::map<int, QPointer<QMdiSubWindow>> explorers_;
};

// The active job of the job windows, its fields stored from its window.
std::optional<ActiveJob> activeJobOf(JobWindows& windows, app::JobTable& jobs);

// The save picker of an image build: global images or track images.
QString pickBuildTarget(QWidget* parent, bool global, const QString& caption);

}  // namespace vardo::gui
