/*
 * Wraps the data job editor in the common job window frame and connects it to the program. The
 * constructor builds a set of hooks that let the editor reach the status bar, the engine, the
 * drive list and the settings without holding the program, then creates the editor inside the
 * frame's body. Edit-menu commands and their enabled states are forwarded to the editor, and drive
 * refreshes pass the recorder kinds on to it. refreshFromDrives and enableEditing test the editor
 * pointer because they can run before the editor exists.
 */
#include "jobs/data_job_window.h"

#include <QFont>
#include <QMainWindow>
#include <QMdiSubWindow>
#include <QMenu>
#include <QStatusBar>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include "jobs/data_job_editor.h"
#include "qosub.h"
#include "vardo/app/data_size.h"
#include "vardo/app/disc_compare.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/image_builder.h"
#include "vardo/app/program.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {

// Error code that openDisc writes to its out-parameter when the program has no engine.
constexpr int32_t kEngineMissing = -28;

// A folder entry's source without its "/*.*", as the file manager names the folder.
std::string sourceWithoutPattern(const std::string& source) {
    constexpr std::string_view kAll = "/*.*";
    if (source.size() >= kAll.size() && source.compare(source.size() - kAll.size(), kAll.size(), kAll) == 0)
        return source.substr(0, source.size() - kAll.size());
    return source;
}

}  // namespace

DataJobWindow::DataJobWindow(int slot, app::Program& program, QWidget* parent) : JobWindow(slot, program, parent) {
    DataEditorHooks hooks;
    // Empty text clears the main window's status bar; see showStatusBarText.
    hooks.status = [this](const QString& text) { showStatusBarText(text); };
    // The editor marks the record itself; the window shows the mark in its caption.
    hooks.changed = [this] { emit changed(); };
    // Menu changes raise the same signal as record changes, so one listener refreshes both the
    // caption and the menus.
    hooks.menusChanged = [this] { emit changed(); };
    // Yields null when the program has no engine, so the editor must handle a missing target.
    hooks.masteringTarget = [this]() -> std::unique_ptr<app::MasteringTarget> {
        if (!this->program().engine()) return nullptr;
        return app::makeQoMasteringTarget(this->program().runnerParts().qo, 0);
    };
    // Reads editor_, which is assigned only after these hooks are built, so this hook must not run
    // before the constructor has finished.
    hooks.mediumKind = [this] {
        const auto& drives = this->program().drives().drives;
        return app::jobMediumKind(record(), drives, app::dataSizeSectors(editor_->totals()));
    };
    hooks.compareDrives = [this] {
        // No drive has a letter here: every drive of the list can hold the written disc.
        std::vector<FileVerifyWindow::Drive> out;
        // One entry per drive, in drive-list order, so an index into this list is also an index
        // into the program's drives.
        for (const auto& d : this->program().drives().drives)
            out.push_back({QString::fromStdString(app::letterLabel(d)), d.engineDrive});
        return out;
    };
    // Index of the drive whose full label equals the last recorder label in the settings. It falls
    // back to 0 when the setting is empty or nothing matches, and also when the list is empty.
    hooks.preselectedCompareDrive = [this] {
        const auto& drives = this->program().drives().drives;
        const std::string& last = this->program().settings().lastRecorderLabel;
        for (size_t i = 0; i < drives.size(); ++i)
            if (!last.empty() && app::fullLabel(drives[i]) == last) return int(i);
        return 0;
    };
    // Without an engine it reports kEngineMissing and returns null. Otherwise DiscFiles::open
    // fills error itself, using the settings' temp folder.
    hooks.openDisc = [this](int32_t engineDrive, int32_t& error) -> std::unique_ptr<app::DiscFiles> {
        if (!this->program().engine()) {
            error = kEngineMissing;
            return nullptr;
        }
        return app::DiscFiles::open(this->program().runnerParts().qo, engineDrive, this->program().settings().tempFolder,
                                    error);
    };
    // The editor is parented to this window, so Qt deletes it with the window. That is why the
    // destructor can be defaulted.
    editor_ = new DataJobEditor(record(), run(), program.settings(), program.prompter(), std::move(hooks),
                                editToolbar(), this);
    // The close is posted with a zero delay so that it runs only after the current editor call has
    // unwound.
    editor_->setCloseWhenIdle([this] {
        // From the event loop: the walk that ended is still on the stack.
        QTimer::singleShot(0, this, [this] {
            // The window closes its MDI sub-window when it is hosted in one. Otherwise it closes
            // itself.
            if (auto* sub = qobject_cast<QMdiSubWindow*>(parentWidget())) sub->close();
            else close();
        });
    });
    // A stretch factor of 1 gives the editor all spare height in the body.
    body()->addWidget(editor_, 1);

    // The right button opens the main window's Edit menu, the destination command in bold.
    if (auto* list = editor_->findChild<QTreeView*>("lvwDList")) {
        list->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(list, &QTreeView::customContextMenuRequested, this,
                [this, list](const QPoint& p) { showEditMenu(list->viewport()->mapToGlobal(p)); });
    }
    // Runs again now that the editor exists, because the base frame's earlier call skipped the
    // editor part.
    refreshFromDrives();
}

DataJobWindow::~DataJobWindow() = default;

void DataJobWindow::showStatusBarText(const QString& text) {
    // Does nothing unless the top-level window is a QMainWindow.
    auto* main = qobject_cast<QMainWindow*>(window());
    if (!main) return;
    if (text.isEmpty()) main->statusBar()->clearMessage();
    else main->statusBar()->showMessage(text);
}

void DataJobWindow::showEditMenu(const QPoint& at) {
    // The menu only opens while editing is enabled and the toolbar is in the Ready state.
    if (!editor_->editingEnabled() || toolbarState() != app::JobToolbar::Ready) return;
    auto* edit = window()->findChild<QMenu*>("mnuEdit");
    if (!edit) return;
    QAction* modify = nullptr;
    for (QAction* a : edit->actions())
        if (a->objectName() == "mnuModify") modify = a;
    QAction* before = edit->defaultAction();
    // The default action is shown in bold. The previous default is restored once exec returns, so
    // the menu bar's Edit menu is left as it was.
    edit->setDefaultAction(modify);
    edit->exec(at);
    edit->setDefaultAction(before);
}

void DataJobWindow::refreshFromDrives() {
    JobWindow::refreshFromDrives();
    if (!editor_) return;  // the frame fills itself before the editor exists
    const auto& counters = program().drives().counters;
    // The DVD flag is true when any DVD-R or DVD-RW recorder is counted, and the DDCD flag is true
    // when any DDCD recorder is counted. settingsChanged then lets the editor apply them.
    editor_->setRecorderKinds(counters[app::kDvdR] + counters[app::kDvdRw] > 0, counters[app::kDdcd] > 0);
    editor_->settingsChanged();
}

void DataJobWindow::storeFields() {
    // The frame's fields are stored before the editor's.
    JobWindow::storeFields();
    editor_->storeFields();
}

void DataJobWindow::enableEditing(bool on) {
    JobWindow::enableEditing(on);
    if (editor_) editor_->enableEditing(on);
}

// Whether the window may close is decided wholly by the editor's prepareClose.
bool DataJobWindow::readyToClose() { return editor_->prepareClose(); }

bool DataJobWindow::commandEnabled(EditCommand command) const {
    // Every command is disabled while editing is off or a walk is running.
    if (!editor_->editingEnabled() || editor_->walking()) return false;
    // A job with 0 entries still enables Paste, Add, AddFolder and Options, but disables
    // DeleteAll, Refresh, FileVerify and CheckNames.
    const bool entries = program().jobs().record(slot()).entryCount > 0;
    switch (command) {
        case EditCommand::Paste:
        case EditCommand::AddFolder:
        case EditCommand::Add:
        case EditCommand::Options: return true;
        case EditCommand::Delete:
        case EditCommand::Modify:
        case EditCommand::Properties: return editor_->hasSelection();
        case EditCommand::DeleteAll:
        case EditCommand::Refresh:
        case EditCommand::FileVerify:
        case EditCommand::CheckNames: return entries;
        // Commands not listed here are never enabled for a data job.
        default: return false;
    }
}

// Each command below is handed straight to the editor's command of the same name.
void DataJobWindow::Command_Paste() { editor_->Command_Paste(); }
void DataJobWindow::Command_AddFolder() { editor_->Command_AddFolder(); }
void DataJobWindow::Command_Add() { editor_->Command_Add(); }
void DataJobWindow::Command_Delete() { editor_->Command_Delete(); }
void DataJobWindow::Command_DeleteAll() { editor_->Command_DeleteAll(); }
void DataJobWindow::Command_Modify() { editor_->Command_Modify(); }
void DataJobWindow::Command_Options() { editor_->Command_Options(); }
void DataJobWindow::Command_Refresh() { editor_->Command_Refresh(); }
void DataJobWindow::Command_FileVerify() { editor_->Command_FileVerify(); }
void DataJobWindow::Command_CheckNames() { editor_->Command_CheckNames(); }

void DataJobWindow::Command_Properties() {
    const std::string source = editor_->selectedSource();
    // Nothing happens when nothing is selected. A folder's source is passed without its pattern.
    if (!source.empty()) InvokeShellProperties(sourceWithoutPattern(source).c_str());
}

}  // namespace vardo::gui
