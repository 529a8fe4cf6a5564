/*
 * Connects the main window's menu commands to the job windows, the drive commands, the log window
 * and the program's settings, and keeps command states in step through refresh. connectAll looks
 * each action up by object name once, in the constructor, so an action missing from the menu bar
 * then stays unconnected. Handlers reach JobCommands through jobs_, which is null until
 * setJobCommands. refresh rebuilds the job list and applies enabled and checked states computed by
 * the app layer, and most handlers call it afterwards. Commands whose windows other parts provide
 * are opened through later_.
 */
#include "shell/shell_commands.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QHeaderView>
#include <QDir>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QMenu>
#include <QProcess>
#include <QStatusBar>
#include <QToolBar>
#include <QTreeWidget>
#include <QUrl>

#include "drives/drive_commands.h"
#include "drives/drive_pane.h"
#include "log/log_window.h"
#include "qosub.h"
#include "shell/help_windows.h"
#include "shell/job_commands.h"
#include "shell/logo_window.h"
#include "shell/main_window.h"
#include "shell/mdi_arrange.h"
#include "shell/menu_builder.h"
#include "shell/message_window.h"
#include "shell/status_panels.h"
#include "shell/tool_icons.h"
#include "tools/small_drive_windows.h"
#include "vardo/app/shell_texts.h"
#include "vardo/app/startup.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The Edit menu's items and the job window commands they run.
constexpr std::pair<const char*, const char*> kEditCommands[] = {
    {"mnuPaste", "Command_Paste"},       {"mnuAddFolder", "Command_AddFolder"}, {"mnuAddFile", "Command_Add"},
    {"mnuAddFinder", "Command_AddFinder"}, {"mnuAddFromCD", "Command_AddFromCD"}, {"mnuEntryUp", "Command_Up"},
    {"mnuEntryDown", "Command_Down"},    {"mnuDelete", "Command_Delete"},       {"mnuDeleteAll", "Command_DeleteAll"},
    {"mnuModify", "Command_Modify"},     {"mnuProperties", "Command_Properties"}, {"mnuPregap", "Command_Pregap"},
    {"mnuPlay", "Command_Play"},         {"mnuJobOptions", "Command_Options"},  {"mnuCDText", "Command_CDText"},
    {"mnuRefresh", "Command_Refresh"},   {"mnuFileVerify", "Command_FileVerify"},
    {"mnuCheckNames", "Command_CheckNames"}};

// Commands whose windows other parts of the program bring. (The tape drive's commands, the
// image tools and the drive tools with the disc explorer are connected by the tools themselves.)
// (The label commands are connected by the labels' own module.)
constexpr const char* kLaterCommands[] = {
    "mnuSendRemote",
    "mnuDltDataJob"};

// Each New job command and the job kind it creates. refresh also uses this table to enable stream
// and server jobs only while the robot is connected.
constexpr std::pair<const char*, app::JobKind> kNewJobCommands[] = {
    {"mnuNewCopyJob", app::JobKind::Copy},   {"mnuNewStreamJob", app::JobKind::Stream},
    {"mnuNewImageJob", app::JobKind::Image}, {"mnuNewDataJob", app::JobKind::Data},
    {"mnuNewAudioJob", app::JobKind::Audio}, {"mnuNewVideoCDJob", app::JobKind::VideoCd},
    {"mnuNewServerJob", app::JobKind::Server}};

// Job commands that only need the job windows to exist.
constexpr const char* kJobWindowCommands[] = {"mnuOpenJob"};

// In column 0, UserRole holds the slot, UserRole + 1 the list key and UserRole + 2 the job kind
// last shown, so the icon is reset only when the kind changes.
constexpr int kSlotRole = Qt::UserRole;

// Starts the first program of `candidates` that exists; failures are ignored.
void launchFirst(std::initializer_list<std::pair<const char*, QStringList>> candidates) {
    // startDetached returns false when a program cannot be started, so the next candidate is
    // tried; if all fail, nothing is reported.
    for (const auto& [program, args] : candidates)
        if (QProcess::startDetached(QString::fromLatin1(program), args)) return;
}

QString shortStatus(const app::JobRun& run) {
    // A run status below kQueued leaves the status column empty. Above it, a job with a positive
    // pause counter shows the paused text rather than the running one.
    if (run.runStatus == app::kQueued) return "待機中";
    if (run.runStatus > app::kQueued) return run.pauseCounter > 0 ? "一時停止" : "実行中";
    return {};
}

}  // namespace

ShellCommands::ShellCommands(ShellScope scope, MainWindow& main, DriveCommands& drives, LogWindow* log)
    : QObject(&main), s_(std::move(scope)), main_(main), drives_(drives), log_(log), later_(&main) {
    // connectAll must run only once: each further call would add another connection, and every
    // command would then run twice.
    connectAll();
    refresh();
}

ShellCommands::~ShellCommands() = default;

void ShellCommands::setJobCommands(JobCommands* jobs) {
    jobs_ = jobs;
    drives_.setJobCommands(jobs);
    // Whenever the job windows report a change, drive roles, drive statuses and menu states are
    // brought up to date together.
    if (jobs_) jobs_->changed = [this] {
        drives_.refreshRoles();
        drives_.showStatuses();
        refresh();
    };
    refresh();
}

void ShellCommands::on(const char* name, std::function<void()> run) {
    // A name missing from the menu bar is skipped without notice, and the lookup happens only
    // here, so renaming an entry in the menu data drops its connection.
    if (QAction* a = findAction(&main_, name)) connect(a, &QAction::triggered, this, [run = std::move(run)] { run(); });
}

// True while any job is running or queued; the starter, Close All and drive tuning refuse to open
// then.
bool ShellCommands::jobsRunOrWait() const { return s_.jobs.countRunningJobs() + s_.jobs.countQueuedJobs() > 0; }

void ShellCommands::connectAll() {
    // File.
    on("mnuStarter", [this] { starter(); });
    for (const auto& [name, kind] : kNewJobCommands)
        on(name, [this, kind = kind] {
            if (jobs_) jobs_->newJob(kind);
        });
    on("mnuOpenJob", [this] { if (jobs_) jobs_->open(); });
    on("mnuSaveJob", [this] { if (jobs_) jobs_->save(); });
    on("mnuSaveJobAs", [this] { if (jobs_) jobs_->saveAs(); });
    // Places 1 to 8 for workspaces and recent jobs, the same names refresh updates.
    for (int n = 1; n <= 8; ++n) {
        on(QString("mnuLoadWorkspace%1").arg(n).toLatin1().constData(), [this, n] { if (jobs_) jobs_->loadWorkspace(n); });
        on(QString("mnuSaveWorkspace%1").arg(n).toLatin1().constData(), [this, n] { if (jobs_) jobs_->saveWorkspace(n); });
        on(QString("mnuRecentJob%1").arg(n).toLatin1().constData(), [this, n] { if (jobs_) jobs_->openRecent(n); });
    }
    on("mnuJobUp", [this] { moveJob(-1); });
    on("mnuJobDown", [this] { moveJob(1); });
    on("mnuGo", [this] { if (jobs_) jobs_->go(); });
    // Pause refreshes at once, so the new state shows in the list and the menus.
    on("mnuPause", [this] {
        if (jobs_) jobs_->pause();
        refresh();
    });
    on("mnuStop", [this] { if (jobs_) jobs_->stop(); });
    // Exit goes through the main window's close, the same path as closing the window itself.
    on("mnuExit", [this] { main_.close(); });

    // Edit.
    for (const auto& [name, command] : kEditCommands)
        on(name, [this, command = command] {
            if (jobs_) jobs_->edit(command);
        });

    // Windows of other parts.
    for (const char* name : kLaterCommands) on(name, [this, name] { later_.open(name); });

    // Drive.
    on("mnuQuickCheck", [this] { drives_.quickCheck(); });
    on("mnuEject", [this] { drives_.tray(true); });
    on("mnuCloseTray", [this] { drives_.tray(false); });
    on("mnuRoboLoad", [this] { drives_.robotMove(100); });
    on("mnuRoboUnload", [this] { drives_.robotMove(201); });
    on("mnuRoboReject", [this] { drives_.robotMove(301); });
    on("mnuSelectReader", [this] { drives_.toggleReader(); });
    on("mnuSelectRecorder", [this] { drives_.toggleRecorders(); });
    // No drive has a letter on this system: the file manager opens at the drives' mount places.
    on("mnuDriveExplorer", [] { QDesktopServices::openUrl(QUrl::fromLocalFile("/media")); });
    on("mnuDriveProperties", [this] {
        const auto sel = main_.drivePane()->selectedDrives();
        // With no selection, or when the first selected drive has no letter, a beep takes the
        // place of the properties window.
        if (sel.empty() || !s_.drives.drives[size_t(sel.front())].hasLetter()) return QApplication::beep();
        // The path is the drive letter and a colon, such as "D:".
        const std::string path = std::string(1, char(s_.drives.drives[size_t(sel.front())].letter)) + ":";
        InvokeShellProperties(path.c_str());
    });

    // Robot.
    on("mnuRoboServices", [this] { drives_.robotServices(); });
    on("mnuRoboMovements", [this] { drives_.robotMovements(); });
    on("mnuRoboOptions", [this] { later_.open("mnuRoboOptions"); });

    // View.
    auto toggleBar = [this](const char* action, const char* bar, int16_t app::Settings::*field) {
        // The setting follows the action's check mark. The robot toolbar is shown only while robot
        // controls are shown, even when its setting is on.
        on(action, [this, action, bar, field] {
            // The action exists here, because on connects a handler only when findAction finds it.
            const bool shown = findAction(&main_, action)->isChecked();
            s_.settings.*field = shown ? app::kOn : app::kOff;
            if (QWidget* w = main_.findChild<QWidget*>(bar)) w->setVisible(shown && (QString(bar) != "tbRobo" || main_.robotControlsShown()));
        });
    };
    toggleBar("mnuViewToolbar", "tbMain", &app::Settings::showToolbar);
    toggleBar("mnuViewRobotToolbar", "tbRobo", &app::Settings::showRobotToolbar);
    on("mnuViewStatusBar", [this] {
        const bool shown = findAction(&main_, "mnuViewStatusBar")->isChecked();
        s_.settings.showStatusBar = shown ? app::kOn : app::kOff;
        main_.statusBar()->setVisible(shown);
    });
    on("mnuLargeIcons", [this] {
        drives_.setLargeIcons(true);
        refresh();
    });
    on("mnuDetails", [this] {
        drives_.setLargeIcons(false);
        refresh();
    });
    on("mnuDriveOrder", [this] {
        drives_.reverseOrder();
        refresh();
    });
    on("mnuViewJobList", [this] {
        const bool shown = findAction(&main_, "mnuViewJobList")->isChecked();
        s_.settings.showJobList = shown ? app::kOn : app::kOff;
        main_.setJobListVisible(shown);
    });
    on("mnuViewLog", [this] { toggleLog(); });
    if (log_)
        connect(log_, &LogWindow::shownChanged, this, [this](bool shown) {
            if (QAction* a = findAction(&main_, "mnuViewLog")) a->setChecked(shown);
        });

    // Tools.
    on("mnuDriveTuning", [this] { driveTuning(); });
    on("mnuOptions", [this] { options(); });
    on("mnuRescan", [this] {
        if (!s_.rescan) return;
        // The busy state brackets the rescan, which runs before the call returns; refresh then
        // applies states for the new drive list.
        main_.setBusy(true);
        s_.rescan();
        main_.setBusy(false);
        refresh();
    });
    on("mnuBrowser", [] { QDesktopServices::openUrl(QUrl("about:blank")); });
    on("mnuLaunchExplorer", [] { QDesktopServices::openUrl(QUrl::fromLocalFile(QDir::homePath())); });
    on("mnuLaunchCdPlayer", [] { launchFirst({{"xdg-open", {"cdda://"}}}); });
    on("mnuLaunchMediaPlayer", [] { launchFirst({{"vlc", {}}, {"totem", {}}, {"mpv", {"--player-operation-mode=pseudo-gui"}}}); });
    on("mnuTileExplorer", [this] {
        // Tiling is recorded only when AllineaConExplorer returns 1; untiling clears the flag
        // whatever the call returns.
        if (AllineaConExplorer(reinterpret_cast<void*>(main_.winId()), 1) == 1) explorerTiled_ = true;
        refresh();
    });
    on("mnuUntileExplorer", [this] {
        AllineaConExplorer(reinterpret_cast<void*>(main_.winId()), 0);
        explorerTiled_ = false;
        refresh();
    });

    // Window.
    on("mnuCascade", [this] { main_.mdi()->cascadeSubWindows(); });
    on("mnuTileHorz", [this] { tileHorizontally(main_.mdi()); });
    on("mnuTileVert", [this] { tileVertically(main_.mdi()); });
    on("mnuArrangeIcons", [this] { arrangeIcons(main_.mdi()); });
    on("mnuCloseAll", [this] { closeAll(); });

    // Help.
    on("mnuHelpContents", [this] { openHelpPage("Index.htm"); });
    on("mnuHelpTables", [this] { openHelpPage("Tables.htm"); });
    on("mnuDiscColors", [this] {
        DiscColorsWindow w(&main_);
        w.exec();
    });
    for (int i = 1; i <= 10; ++i)
        on(QString("mnuSite%1").arg(i).toLatin1().constData(), [this, i] {
            // The site's address is read from the action's data, which fill set from the menu
            // entry.
            if (QAction* a = findAction(&main_, QString("mnuSite%1").arg(i)))
                QDesktopServices::openUrl(QUrl(a->data().toString()));
        });
    on("mnuTips", [this] { showTip(true); });
    on("mnuAbout", [this] { about(); });

    // Panes, logo and status bar.
    auto* jobs = main_.jobList();
    // A click activates that row's slot and keeps focus in the list.
    connect(jobs, &QTreeWidget::itemClicked, this, [this, jobs](QTreeWidgetItem* item) {
        if (jobs_) jobs_->activate(item->data(0, kSlotRole).toInt());
        jobs->setFocus();
        refresh();
    });
    connect(jobs, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item) {
        if (!jobs_) return;
        jobs_->activate(item->data(0, kSlotRole).toInt());
        if (QMdiSubWindow* w = main_.mdi()->activeSubWindow(); w && w->isMinimized()) w->showNormal();
        refresh();
        // A double click then starts the job through the Go command, but only when refresh has
        // left Go enabled.
        if (QAction* go = findAction(&main_, "mnuGo"); go && go->isEnabled()) go->trigger();
    });
    connect(jobs, &QWidget::customContextMenuRequested, this, [this, jobs](const QPoint& p) {
        if (QTreeWidgetItem* item = jobs->itemAt(p)) {
            jobs->setCurrentItem(item);
            if (jobs_) jobs_->activate(item->data(0, kSlotRole).toInt());
            refresh();
        }
        // The File menu reduced to the job list's commands, "作成" as its default.
        QMenu popup;
        // The popup reuses the real menu and actions, so their enabled states and connections are
        // those of the menu bar.
        if (auto* newJob = main_.findChild<QMenu*>("mnuNewJob")) popup.addMenu(newJob);
        popup.addSeparator();
        for (const char* name : std::initializer_list<const char*>{"mnuJobUp", "mnuJobDown", nullptr, "mnuGo", "mnuPause", "mnuStop"}) {
            // A null name in the list stands for a separator.
            if (!name) {
                popup.addSeparator();
                continue;
            }
            if (QAction* a = findAction(&main_, name)) popup.addAction(a);
        }
        popup.setDefaultAction(findAction(&main_, "mnuGo"));
        popup.exec(jobs->viewport()->mapToGlobal(p));
    });
    connect(jobs->header(), &QHeaderView::sectionClicked, this, [jobs](int column) {
        // Clicking the column now sorted ascending sorts it descending; any other click sorts
        // ascending. For example, clicking column 1 twice gives ascending, then descending. The
        // column and direction are kept in the list's dynamic properties.
        const bool flip = jobs->property("sortColumn").toInt() == column && jobs->property("sortAscending").toBool();
        jobs->sortItems(column, flip ? Qt::DescendingOrder : Qt::AscendingOrder);
        jobs->setProperty("sortColumn", column);
        jobs->setProperty("sortAscending", !flip);
    });
    connect(&drives_, &DriveCommands::statesChanged, this, [this] { refresh(); });
    connect(&main_, &MainWindow::mdiDoubleClicked, this, [this] { starter(); });
    connect(main_.statusPanels(), &StatusPanels::transportDoubleClicked, this, [this] { showVersionReport(); });
    connect(main_.statusPanels(), &StatusPanels::autoInsertDoubleClicked, this, [this] {
        // Double-clicking the auto-insert panel opens drive tuning only when drives exist.
        if (!s_.drives.drives.empty()) driveTuning();
    });
}

void ShellCommands::openHelpPage(const char* file) {
    // Help pages are read from the Html folder under the program folder.
    const auto page = s_.programFolder / "Html" / file;
    QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(page.string())));
}

void ShellCommands::refresh() {
    const int active = jobs_ ? jobs_->active() : -1;
    // Slots count from 1: the active slot must lie in 1..slotCount and be in use to count as open,
    // and -1 without job windows never does.
    const bool activeOpen = active > 0 && active <= s_.jobs.slotCount() && s_.jobs.inUse(active);
    // The job list is brought up to date first, because the row count and index below are read
    // from it.
    updateJobList();

    app::JobCommandInput job;
    if (activeOpen) {
        job.activeSlot = active;
        job.toolbar = jobs_->toolbarState(active);
        QTreeWidget* list = main_.jobList();
        job.listCount = list->topLevelItemCount();
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            if (list->topLevelItem(i)->data(0, kSlotRole).toInt() == active) job.listIndex = i;
    }
    // Three state sets are applied in turn: job commands, drive commands, then the Edit menu.
    main_.applyCommandStates(app::jobCommandStates(job));
    main_.applyCommandStates(drives_.states());

    app::EditMenuInput edit;
    if (activeOpen) {
        const auto& run = s_.jobs.run(active);
        const JobEditFacts facts = jobs_->editFacts(active);
        edit.kind = s_.jobs.record(active).kind;
        // Queued and running both count, since statuses at or above kQueued mean the job is
        // waiting or active.
        edit.runningOrQueued = run.runStatus >= app::kQueued;
        edit.hasSelection = facts.hasSelection;
        edit.hasEntries = facts.hasEntries;
        edit.optionsEnabled = facts.optionsEnabled;
    }
    edit.robotHasPrinter = s_.robotHasPrinter();
    edit.cdTextWriterPresent = s_.drives.cdTextWriterPresent;
    main_.applyCommandStates(app::editMenuStates(edit));

    // Commands that need the job windows, and the robot for stream and server jobs.
    const bool robot = s_.robotConnected();
    for (const auto& [name, kind] : kNewJobCommands)
        if (QAction* a = findAction(&main_, name))
            a->setEnabled(jobs_ && (robot || (kind != app::JobKind::Stream && kind != app::JobKind::Server)));
    for (const char* name : kJobWindowCommands)
        if (QAction* a = findAction(&main_, name)) a->setEnabled(jobs_ != nullptr);
    for (int n = 1; n <= 8; ++n) {
        if (QAction* a = findAction(&main_, QString("mnuLoadWorkspace%1").arg(n))) a->setEnabled(jobs_ != nullptr);
        if (QAction* a = findAction(&main_, QString("mnuSaveWorkspace%1").arg(n))) a->setEnabled(activeOpen);
        // recentJobs is indexed 0..7 for places 1..8, and an empty place hides its command.
        const std::string& recent = s_.settings.recentJobs[size_t(n - 1)];
        if (QAction* a = findAction(&main_, QString("mnuRecentJob%1").arg(n))) {
            // The caption uses the place number as its accelerator: for example, "&3 " followed by
            // the path for the third place.
            a->setText(QString("&%1 %2").arg(n).arg(qs(recent)));
            a->setVisible(!recent.empty());
            a->setEnabled(jobs_ != nullptr);
        }
    }
    if (auto* recentMenu = main_.findChild<QMenu*>("mnuRecentJobs"))
        recentMenu->menuAction()->setEnabled(!s_.settings.recentJobs[0].empty());

    // Commands always at hand.
    for (const char* name : {"mnuStarter", "mnuExit", "mnuViewToolbar", "mnuViewStatusBar", "mnuViewJobList",
                             "mnuViewLog", "mnuRescan", "mnuImageInfo", "mnuFileFinder", "mnuDltDetect",
                             "mnuDltTrackImage", "mnuPostgap", "mnuFaceEditor", "mnuBrowser", "mnuLaunchExplorer",
                             "mnuLaunchCdPlayer", "mnuLaunchMediaPlayer", "mnuTileExplorer", "mnuOptions",
                             "mnuArrangeIcons", "mnuCloseAll", "mnuHelpContents", "mnuHelpTables", "mnuDiscColors",
                             "mnuTips", "mnuAbout", "mnuPrintSettings", "mnuPrintPosition", "mnuPrintFace"})
        if (QAction* a = findAction(&main_, name)) a->setEnabled(true);
    for (int i = 1; i <= 10; ++i)
        if (QAction* a = findAction(&main_, QString("mnuSite%1").arg(i))) a->setEnabled(true);
    if (QAction* a = findAction(&main_, "mnuUntileExplorer")) a->setEnabled(explorerTiled_);
    if (QAction* a = findAction(&main_, "mnuViewRobotToolbar")) a->setEnabled(robot);
    if (QAction* a = findAction(&main_, "mnuRoboOptions")) a->setEnabled(robot);
    const bool anyDrive = !s_.drives.drives.empty();
    for (const char* name : {"mnuLargeIcons", "mnuDetails", "mnuDriveOrder", "mnuDriveTuning"})
        if (QAction* a = findAction(&main_, name)) a->setEnabled(anyDrive);

    // Check marks follow the settings and the windows.
    auto check = [this](const char* name, bool on) {
        // setChecked does not emit triggered, so the View handlers do not run again when refresh
        // moves a check mark.
        if (QAction* a = findAction(&main_, name); a && a->isChecked() != on) a->setChecked(on);
    };
    check("mnuViewToolbar", s_.settings.showToolbar != app::kOff);
    check("mnuViewRobotToolbar", s_.settings.showRobotToolbar != app::kOff);
    check("mnuViewStatusBar", s_.settings.showStatusBar != app::kOff);
    check("mnuViewJobList", s_.settings.showJobList != app::kOff);
    check("mnuLargeIcons", main_.drivePane()->largeIcons());
    check("mnuDetails", !main_.drivePane()->largeIcons());
    check("mnuDriveOrder", main_.drivePane()->reversed());
    check("mnuViewLog", log_ && log_->isVisible());

    // The status bar shows the counts of running, queued and all jobs.
    main_.statusPanels()->setJobCounts(s_.jobs.countRunningJobs(), s_.jobs.countQueuedJobs(), s_.jobs.countJobs());
    // The Edit menu is off without jobs; the logo stands in for them.
    if (s_.jobs.countJobs() == 0) main_.showLogo(s_.settings.showLogo != app::kOff);
    else main_.hideLogo();
    main_.updateWindowMenu();
}

// Removes rows whose slot is no longer open, then adds or updates one row per open slot. Rows
// change only where text, status or kind differ, and existing rows keep their order, so an order
// set by moveJob survives refresh.
void ShellCommands::updateJobList() {
    QTreeWidget* list = main_.jobList();
    const std::vector<int> open = s_.jobs.openSlots();
    // Walks backwards, so taking a row does not shift the rows still to be checked.
    for (int i = list->topLevelItemCount() - 1; i >= 0; --i) {
        const int slot = list->topLevelItem(i)->data(0, kSlotRole).toInt();
        // takeTopLevelItem hands the item back to the caller, so it is deleted here.
        if (std::find(open.begin(), open.end(), slot) == open.end()) delete list->takeTopLevelItem(i);
    }
    for (int slot : open) {
        QTreeWidgetItem* item = nullptr;
        for (int i = 0; i < list->topLevelItemCount() && !item; ++i)
            if (list->topLevelItem(i)->data(0, kSlotRole).toInt() == slot) item = list->topLevelItem(i);
        if (!item) {
            // Rows for newly opened slots are appended at the end.
            item = new QTreeWidgetItem(list);
            item->setData(0, kSlotRole, slot);
            item->setData(0, Qt::UserRole + 1, qs(app::jobListKey(slot)));
        }
        const auto& run = s_.jobs.run(slot);
        const QString text = qs(app::jobListText(run, slot));
        if (item->text(0) != text) item->setText(0, text);
        if (item->text(1) != shortStatus(run)) item->setText(1, shortStatus(run));
        if (item->data(0, Qt::UserRole + 2).toInt() != s_.jobs.record(slot).kind) {
            item->setData(0, Qt::UserRole + 2, s_.jobs.record(slot).kind);
            item->setIcon(0, QIcon(jobKindPixmap(s_.jobs.record(slot).kind)));
        }
        // The current row follows the active job and is set only when it differs.
        if (jobs_ && slot == jobs_->active() && list->currentItem() != item) list->setCurrentItem(item);
    }
}

void ShellCommands::moveJob(int by) {
    QTreeWidget* list = main_.jobList();
    QTreeWidgetItem* item = list->currentItem();
    if (!item) return;
    // Moves the current row by one place; at either end nothing moves. For example, from row 0
    // with by = -1, to is -1 and the call returns.
    const int from = list->indexOfTopLevelItem(item), to = from + by;
    if (to < 0 || to >= list->topLevelItemCount()) return;
    // The same item is taken out and put back, keeping its slot data; only the list order changes.
    list->takeTopLevelItem(from);
    list->insertTopLevelItem(to, item);
    list->setCurrentItem(item);
    refresh();
}

void ShellCommands::starter() {
    // The starter needs a recorder and no running or queued jobs. Open jobs must be closed first
    // after a Yes; a No stops it.
    if (!s_.drives.anyRecorder()) {
        s_.prompter.tell(app::kMsgNoRecorder, app::MessageIcon::Information);
        return;
    }
    if (jobsRunOrWait()) {
        s_.prompter.tell(app::kMsgStopJobsFirst, app::MessageIcon::Information);
        return;
    }
    if (s_.jobs.countJobs() > 0) {
        if (s_.prompter.ask(app::kMsgCloseJobsForRescan, app::Buttons::YesNo, app::MessageIcon::Question,
                            app::Answer::Yes) != app::Answer::Yes)
            return;
        if (jobs_) jobs_->closeAll();
        // If any job is still open after closeAll, the starter does not open.
        if (s_.jobs.countJobs() > 0) return;
    }
    later_.open("mnuStarter");
}

void ShellCommands::closeAll() {
    if (jobsRunOrWait()) {
        s_.prompter.tell(app::kMsgStopJobsFirst, app::MessageIcon::Information);
        return;
    }
    // A false return from closeAll ends here without a message.
    if (!jobs_ || !jobs_->closeAll()) return;
    if (s_.jobs.countJobs() > 0) {
        // Jobs still open after closeAll reported success are shown as an error with the code
        // 1211.
        s_.prompter.tell(formatMessage(app::kMsgTrap, {"1211"}), app::MessageIcon::Error);
        return;
    }
    refresh();
}

// Shows the log and raises it when hidden, hides it otherwise; refresh then moves the check mark.
void ShellCommands::toggleLog() {
    if (!log_) return;
    if (log_->isVisible()) {
        log_->hide();
    } else {
        log_->show();
        log_->raise();
    }
    refresh();
}

void ShellCommands::driveTuning() {
    // Drive tuning waits until no job runs or waits.
    if (jobsRunOrWait()) {
        s_.prompter.tell(app::kMsgStopJobsFirst, app::MessageIcon::Information);
        return;
    }
    later_.open("mnuDriveTuning");
}

void ShellCommands::showVersionReport() {
    // Nothing is shown unless a report function was given in the scope.
    if (s_.versionReport) s_.prompter.tell(s_.versionReport(), app::MessageIcon::Information);
}

void ShellCommands::showTip(bool) {
    // The tip index is the clock's milliseconds modulo 26, giving 0 to 25.
    TipWindow tip(&main_, int(QDateTime::currentMSecsSinceEpoch() % 26), s_.settings.showTips != app::kOff);
    tip.exec();
    // The dialog's show-at-start choice is written back to the setting, whichever way the dialog
    // was closed.
    s_.settings.showTips = tip.showAtStart() ? app::kOn : app::kOff;
}

void ShellCommands::about() {
    // Holding Ctrl opens the supported-drives window instead; holding Shift shows the about window
    // without playing the tune.
    const auto mods = QGuiApplication::queryKeyboardModifiers();
    if (mods & Qt::ControlModifier) {
        later_.open("mnuSupportedDrives");
        return;
    }
    if (!(mods & Qt::ShiftModifier)) {
        const auto tune = s_.programFolder / "Tune.dta";
        SoundAFile(tune.c_str());
    }
    AboutWindow w(&main_, true);
    w.exec();
}

}  // namespace vardo::gui
