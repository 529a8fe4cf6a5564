/*
 * Connects the main window's tool actions to ToolWindows, which reads the program's state through
 * a ToolWindowsPort and opens each tool window. Disc explorers are MDI subwindows kept in
 * explorers_ by drive index, at most one live window per drive. Asking for a drive whose explorer
 * is open brings that window forward instead of making a second one. Opening an explorer calls
 * drivesChanged, and so does each explorer's destruction, so the drive pane redraws.
 * closeExplorers closes and deletes the explorers in turn and stops at the first that refuses. An
 * image build needs the active data job, a picked target file, and a new engine context that
 * BuildContext holds for the length of the modal build.
 */
#include "tools/tool_windows.h"

#include <QAction>
#include <QApplication>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "jobs/check_names_window.h"
#include "jobs/job_window.h"
#include "jobs/job_windows.h"
#include "shell/later_windows.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"
#include "tools/build_image_dialog.h"
#include "tools/drive_support_window.h"
#include "tools/small_drive_windows.h"
#include "tools/tool_commands.h"
#include "vardo/app/disc_explorer.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/prompter.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/settings.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

// An engine context made for one build and given back after it.
class BuildContext {
public:
    // The context is -1 when the bindings cannot make one; callers treat a value of 0 or below
    // from get() as unusable.
    explicit BuildContext(const app::QoBindings& qo) : qo_(qo), ctx_(qo.Qo_NewContext ? qo.Qo_NewContext() : -1) {}
    ~BuildContext() {
        // Only a positive context is given back, mirroring BatteryWindow.
        if (ctx_ > 0 && qo_.Qo_FreeContext) qo_.Qo_FreeContext(ctx_);
    }
    int32_t get() const { return ctx_; }

private:
    const app::QoBindings& qo_;
    int32_t ctx_;
};

}  // namespace

ToolWindows::ToolWindows(MainWindow& main, LaterWindows& later, ToolWindowsPort port, app::Prompter& prompter)
    : QObject(&main), main_(main), port_(std::move(port)), prompter_(prompter) {
    auto on = [this](const char* name, auto run) {
        // An action that is not found is skipped, so that menu item stays unconnected.
        if (QAction* a = findAction(&main_, name)) connect(a, &QAction::triggered, this, run);
    };
    using Pane = DiscExplorerWindow::Pane;
    on("mnuDiscExplorer", [this] { openExplorerOfSelection(Pane::None); });
    on("mnuDriveGlobalImage", [this] { openExplorerOfSelection(Pane::GlobalImage); });
    on("mnuDriveTrackImage", [this] { openExplorerOfSelection(Pane::TrackImage); });
    on("mnuEraseQuick", [this] { erase(1); });
    on("mnuEraseFull", [this] { erase(2); });
    on("mnuBattery", [this] { battery(); });
    on("mnuJobTrackImage", [this] { buildImage(app::BuildKind::TrackImage); });
    on("mnuJobGlobalImage", [this] { buildImage(app::BuildKind::GlobalImage); });
    // The shell refuses drive tuning while jobs run before it gets here.
    later.provide("mnuDriveTuning", [this] { driveTuning(); });
    later.provide("mnuSupportedDrives", [this] { supportedDrives(); });
}

ToolWindows::~ToolWindows() = default;

void ToolWindows::openExplorerOfSelection(DiscExplorerWindow::Pane pane) {
    const std::vector<int> selected = port_.selectedDrives();
    // A selection of zero drives, or of more than one, only beeps.
    if (selected.size() != 1) {
        QApplication::beep();
        return;
    }
    openExplorer(selected.front(), pane);
}

DiscExplorerWindow* ToolWindows::openExplorer(int drive, DiscExplorerWindow::Pane pane) {
    const app::QoBindings* qo = port_.qo();
    auto& drives = port_.drives.drives;
    // A missing engine or a drive index outside the list beeps and returns null.
    if (!qo || drive < 0 || size_t(drive) >= drives.size()) {
        QApplication::beep();
        return nullptr;
    }
    QMdiArea* area = main_.mdi();
    // The QPointer becomes null once its subwindow is deleted, so the stale entry of a closed
    // explorer falls through and is replaced below.
    if (auto it = explorers_.find(drive); it != explorers_.end() && it->second) {
        // The cast gives null if the subwindow holds something other than an explorer. That
        // subwindow is still brought forward, but null is returned and no pane is shown.
        auto* open = qobject_cast<DiscExplorerWindow*>(it->second->widget());
        if (it->second->isMinimized()) it->second->showNormal();
        area->setActiveSubWindow(it->second);
        if (open && pane != DiscExplorerWindow::Pane::None) open->showPane(pane);
        return open;
    }
    auto* window = new DiscExplorerWindow(*qo, drives[size_t(drive)], port_.settings, prompter_, port_.applicationTitle);
    QMdiSubWindow* sub = area->addSubWindow(window);
    // Closing the subwindow deletes it together with its explorer. That nulls the QPointer in
    // explorers_ and emits destroyed.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setObjectName(QString("frmDiscDriveExplorer%1").arg(drive));
    sub->setWindowTitle(window->windowTitle());
    sub->setMinimumSize(440, 295);
    // The drive's mark went with the window: the pane shows it free again.
    connect(sub, &QObject::destroyed, this, [this] { port_.drivesChanged(); });
    explorers_[drive] = sub;
    if (pane != DiscExplorerWindow::Pane::None) window->showPane(pane);
    sub->show();
    // Wide enough for its row of buttons and pane boxes, whatever the font, and inside the
    // area from its top left corner.
    sub->resize(sub->sizeHint().expandedTo(QSize(640, 560)).boundedTo(area->viewport()->size()));
    sub->move(0, 0);
    area->setActiveSubWindow(sub);
    // drivesChanged is called after the window is registered, so the drive pane can show the drive
    // as held.
    port_.drivesChanged();
    return window;
}

bool ToolWindows::closeExplorers() {
    for (auto it = explorers_.begin(); it != explorers_.end();) {
        // The pointer is copied into a local first, because deleting the window below nulls the
        // QPointer in the map.
        QPointer<QMdiSubWindow> sub = it->second;
        // A refusal returns false at once. This entry and every later one stay in the map; the
        // entries before it are already removed.
        if (sub && !sub->close()) return false;
        // Closed: the window goes now, so that its drive and engine context are given back
        // before the engine they belong to ends.
        if (sub) delete sub.data();
        // The entry is removed whether its window was alive or already gone, and erase hands back
        // the next iterator.
        it = explorers_.erase(it);
    }
    return true;
}

void ToolWindows::erase(int32_t mode) {
    const app::QoBindings* qo = port_.qo();
    const std::vector<int> selected = port_.selectedDrives();
    // A missing engine or an empty selection only beeps.
    if (!qo || selected.empty()) {
        QApplication::beep();
        return;
    }
    eraseSelectedDrives(*qo, port_.drives.drives, selected, mode, prompter_, &main_);
    // drivesChanged is called after the dialog whatever its result, since drive usage or status
    // may have changed.
    port_.drivesChanged();
}

void ToolWindows::battery() {
    const app::QoBindings* qo = port_.qo();
    // Without the engine this command does nothing, and it does not beep.
    if (!qo) return;
    showBatteryStatus(*qo, port_.drives.drives, port_.selectedDrives(), &main_);
}

void ToolWindows::driveTuning() { showDriveTuning(port_.jobsBusy(), prompter_, &main_); }

void ToolWindows::supportedDrives() {
    const app::QoBindings* qo = port_.qo();
    if (!qo) return;
    // The drive list draws grid lines when settings.gridLines is nonzero.
    DriveSupportWindow window(*qo, port_.settings.gridLines != 0, &main_);
    window.exec();
}

void ToolWindows::buildImage(app::BuildKind kind) {
    const app::QoBindings* qo = port_.qo();
    std::optional<ActiveJob> job = port_.activeJob();
    // A build needs the engine and an active job whose kind is Data; anything else beeps.
    if (!qo || !job || job->record.kind != int32_t(app::JobKind::Data)) {
        QApplication::beep();
        return;
    }
    const bool global = app::buildsGlobalImage(kind);
    const QString caption = commandCaption(&main_, global ? "mnuJobGlobalImage" : "mnuJobTrackImage");
    const QString picked = port_.pickBuildTarget(global, caption);
    if (picked.isEmpty()) return;
    // A name without an extension gets the one of its kind, as the explorer's images do.
    const std::string target = global ? app::globalImageName(picked.toStdString())
                                      : app::trackImageName(picked.toStdString(), false, app::OutputKind::Wave);
    BuildContext context(*qo);
    // When no context can be made, the error message shows the context number, for example -1, and
    // nothing is built.
    if (context.get() <= 0) {
        prompter_.tell(formatMessage(app::kMsgEngineError, {std::to_string(context.get())}), app::MessageIcon::Error);
        return;
    }
    auto engine = app::makeQoBuildEngine(*qo);
    app::BuildEnvironment env(*engine, context.get(), prompter_);
    env.drives = port_.drives.drives;
    env.masteringTarget = [qo](int32_t tree) { return app::makeQoMasteringTarget(*qo, tree); };
    const app::Settings& s = port_.settings;
    env.tempFolder = s.tempFolder;
    env.masteringOptions = {s.stopOnUnreadable != 0, s.checkDvdVideo != 0};
    env.checkReadable = s.checkReadable != 0;
    // keepGoing processes pending events and always returns true.
    env.keepGoing = [] {
        QCoreApplication::processEvents();
        return true;
    };
    // The name errors are shown in a modal window, and the build goes on only if that window is
    // accepted.
    env.confirmNameErrors = [this](const std::string& list, bool truncated) {
        CheckNamesWindow names(list, truncated, CheckNamesWindow::Use::Building, &main_);
        return names.exec() == QDialog::Accepted;
    };
    // env.history points into the port's settings, so the settings must outlive the build.
    env.history = &port_.settings.imageFiles;
    env.applicationTitle = port_.applicationTitle.toStdString();
    const auto& product = app::productConfiguration();
    env.versionMajor = product.versionMajor;
    env.versionMinor = product.versionMinor;
    env.versionRevision = product.versionRevision;
    // The environment is moved into the dialog, together with the kind, the job's slot, the target
    // name and 0.
    BuildImageDialog dialog(std::move(env), job->record, {kind, job->slot, target, 0}, caption, &main_);
    dialog.run();
}

std::optional<ActiveJob> activeJobOf(JobWindows& windows, app::JobTable& jobs) {
    const int slot = windows.active();
    JobWindow* window = windows.window(slot);
    if (!window) return std::nullopt;
    // The window's fields are stored first, so the returned record includes edits that have not
    // been saved yet.
    window->storeFields();
    return ActiveJob{slot, jobs.record(slot)};
}

QString pickBuildTarget(QWidget* parent, bool global, const QString& caption) {
    // Global images get a *.gi filter and track images an *.iso filter, and both pickers also
    // offer all files.
    return QFileDialog::getSaveFileName(parent, caption, {},
                                        global ? "グローバルイメージ (*.gi);;すべてのファイル (*)"
                                               : "ISOイメージ (*.iso);;すべてのファイル (*)");
}

}  // namespace vardo::gui
