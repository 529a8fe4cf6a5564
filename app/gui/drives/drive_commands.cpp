/*
 * Carries out the drive pane's commands for the active job, working on the shared DriveScope, the
 * main window and its DrivePane. The pane's selection, double-click, popup and header-click
 * signals arrive through the constructor's connections. Each command hands the decision to an app
 * function (toggleRecorders, driveCommandStates, trayCommand and the like) and shows the result
 * back in the pane. After a role change, refreshRoles redraws the role pictures and statesChanged
 * is emitted so that the command states are recomputed. Commands that wait on drives set the main
 * window busy and pump events meanwhile.
 */
#include "drives/drive_commands.h"

#include <QAction>
#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QSplitter>

#include "drives/drive_pane.h"
#include "qosub.h"
#include "vardo/app/device_access.h"
#include "shell/job_commands.h"
#include "shell/main_window.h"
#include "shell/menu_builder.h"

namespace vardo::gui {

namespace {

// Layout sizes here are given in twips; dividing by 15 gives pixels, so 5000 twips become 333
// pixels.
constexpr int kTwipsPerPixel = 15;
constexpr std::string_view kMsgSeeStatus = "選択したドライブの情報はステータス欄をご覧ください。";

void beep() { QApplication::beep(); }

// A zero or negative wait processes pending events once; any longer wait goes to GoEvents.
void pump(int ms) {
    if (ms <= 0) QCoreApplication::processEvents();
    else GoEvents(ms);
}

}  // namespace

DriveCommands::DriveCommands(DriveScope scope, MainWindow& main)
    : s_(std::move(scope)), main_(main), pane_(*main.drivePane()) {
    connect(&pane_, &DrivePane::selectionTouched, this, &DriveCommands::statesChanged);
    connect(&pane_, &DrivePane::driveDoubleClicked, this, &DriveCommands::doubleClicked);
    connect(&pane_, &DrivePane::popupRequested, this, &DriveCommands::popup);
    connect(&pane_, &DrivePane::orderToggled, this, &DriveCommands::reverseOrder);
}

int DriveCommands::activeSlot() const {
    // A slot counts only when JobCommands is set and its active slot lies within the table and is
    // in use; otherwise the result is -1, which callers treat as no job.
    const int slot = jobs_ ? jobs_->active() : -1;
    return slot > 0 && slot <= s_.jobs.slotCount() && s_.jobs.inUse(slot) ? slot : -1;
}

const app::JobRecord* DriveCommands::activeJob() const {
    const int slot = activeSlot();
    return slot > 0 ? &s_.jobs.record(slot) : nullptr;
}

void DriveCommands::fill() {
    pane_.fill(s_.drives.drives, s_.settings.largeIcons != app::kOff, s_.settings.driveOrderReversed != app::kOff);
    // An empty list says which drive nodes this user may not open (not in the drives' group).
    const bool any = !s_.drives.drives.empty();
    main_.showDriveListOrText(any, any ? QString() : QString::fromStdString(app::noDrivesText(app::closedDriveNodes())));
    // Roles are redrawn after every refill, because fill draws each icon with offset 0.
    refreshRoles();
    emit statesChanged();
}

void DriveCommands::refreshRoles() {
    const app::JobRecord* active = activeJob();
    std::vector<const app::JobRecord*> others;
    // Collects the record of every open slot, without leaving out the active one.
    for (int slot : s_.jobs.openSlots()) others.push_back(&s_.jobs.record(slot));
    std::vector<int32_t> offsets;
    // One offset per drive number, in drive order, which is the index setRoleOffsets looks up.
    for (int d = 0; d < s_.drives.count(); ++d) offsets.push_back(app::driveRoleOffset(d, active, others));
    pane_.setRoleOffsets(offsets);
}

void DriveCommands::showStatuses() {
    // The pane finds items by drive number, so the display order does not matter here.
    for (int d = 0; d < s_.drives.count(); ++d) pane_.showStatus(s_.drives.drives[size_t(d)], d);
}

void DriveCommands::setStatus(int drive, std::string_view text) {
    if (drive < 0 || drive >= s_.drives.count()) return;
    // The pane is redrawn only when setDriveStatus reports a change.
    if (app::setDriveStatus(s_.drives.drives[size_t(drive)], text)) pane_.showStatus(s_.drives.drives[size_t(drive)], drive);
}

app::CommandStates DriveCommands::states() const {
    const std::vector<int> selected = pane_.selectedDrives();
    const app::JobRecord* job = activeJob();
    app::DriveCommandInput in;
    in.drives = s_.drives.drives;
    in.selected = selected;
    // The details view is exactly the view without large icons.
    in.detailsView = !pane_.largeIcons();
    in.jobOpen = job != nullptr;
    // Lets the app logic tell whether a reader can be chosen at all.
    in.activeJobIsCopy = job && job->kind == int32_t(app::JobKind::Copy);
    return app::driveCommandStates(in);
}

void DriveCommands::chosen(int slot, const app::SelectionResult& r, bool reader) {
    // A refused selection beeps. An unchanged one returns silently, without marking the job or
    // emitting.
    if (r.refused) {
        beep();
        return;
    }
    if (!r.changed) return;
    // A nonempty label is remembered as the last reader or the last recorder, depending on which
    // command chose it.
    if (!r.lastLabel.empty()) (reader ? s_.settings.lastReaderLabel : s_.settings.lastRecorderLabel) = r.lastLabel;
    s_.jobs.markChanged(slot);
    refreshRoles();
    // JobCommands hears of the choice only after the roles have been redrawn.
    if (jobs_) jobs_->drivesChosen(slot, r);
    emit statesChanged();
}

void DriveCommands::toggleRecorders() {
    const int slot = activeSlot();
    const std::vector<int> selected = pane_.selectedDrives();
    if (slot < 0 || selected.empty()) {
        beep();
        return;
    }
    // The run status goes along so the app logic can refuse a job that is queued or running.
    const auto r = app::toggleRecorders(s_.jobs.record(slot), s_.jobs.run(slot).runStatus, s_.drives.drives, selected,
                                        app::DriveMix(s_.settings.driveMix), s_.prompter);
    chosen(slot, r, false);
}

void DriveCommands::toggleReader() {
    const int slot = activeSlot();
    const std::vector<int> selected = pane_.selectedDrives();
    // Only a copy job takes a source drive.
    if (slot < 0 || selected.empty() || s_.jobs.record(slot).kind != int32_t(app::JobKind::Copy)) {
        beep();
        return;
    }
    const auto r =
        app::toggleReader(s_.jobs.record(slot), s_.jobs.run(slot).runStatus, s_.drives.drives, selected.front());
    chosen(slot, r, true);
}

void DriveCommands::tray(bool eject) {
    app::DriveEngine* engine = s_.engine();
    const std::vector<int> selected = pane_.selectedDrives();
    // Beeps without an engine, or when none of the selected drives is idle.
    if (!engine || app::idleDrives(s_.drives.drives, selected).empty()) {
        beep();
        return;
    }
    main_.setBusy(true);
    app::TrayUi ui;
    // The text argument is ignored: the pane redraws from the drive record's statusText, which
    // trayCommand is left to set.
    ui.showStatus = [this](int drive, std::string_view) { pane_.showStatus(s_.drives.drives[size_t(drive)], drive); };
    ui.pause = pump;
    app::trayCommand(*engine, s_.context(), s_.drives.drives, selected, eject, ui);
    main_.setBusy(false);
}

void DriveCommands::quickCheck() {
    app::DriveEngine* engine = s_.engine();
    const std::vector<int> chosenDrives = app::idleDrives(s_.drives.drives, pane_.selectedDrives());
    // The check writes into the status column, which only the details view shows.
    if (!engine || chosenDrives.empty() || pane_.largeIcons()) {
        beep();
        return;
    }
    // The status column gets room for the descriptions, and the pane for the first two columns.
    const int oldColumn = pane_.columnWidth(1);
    auto* split = main_.findChild<QSplitter*>("imgSplitV");
    const QList<int> oldSizes = split ? split->sizes() : QList<int>();
    // The status column becomes at least 333 pixels (5000 twips) wide, and never narrower than it
    // was.
    pane_.setColumnWidth(1, std::max(oldColumn, 5000 / kTwipsPerPixel));
    if (split && split->sizes().size() == 2) {
        // The wanted width is the first two columns plus 10 pixels (150 twips). The left pane only
        // ever grows, taking from the right one, which keeps at least 100 pixels.
        const int want = pane_.columnWidth(0) + pane_.columnWidth(1) + 150 / kTwipsPerPixel;
        if (want > oldSizes[0]) split->setSizes({want, std::max(100, oldSizes[0] + oldSizes[1] - want)});
    }
    pane_.setStatusEmphasis(true);
    main_.setBusy(true);
    // Each round marks every drive as analysing, pumps once so the mark shows, then replaces the
    // mark with the check's text. Retry starts another round; any other answer ends it, and Cancel
    // is the default.
    for (;;) {
        for (int d : chosenDrives) {
            setStatus(d, "(アナライズ中)");
            pump(0);
            setStatus(d, app::quickCheckText(*engine, s_.context(), s_.drives.drives[size_t(d)],
                                             s_.settings.sizesInSectors != app::kOff));
        }
        if (s_.prompter.ask(kMsgSeeStatus, app::Buttons::RetryCancel, app::MessageIcon::Information,
                            app::Answer::Cancel) != app::Answer::Retry)
            break;
    }
    main_.setBusy(false);
    // Status texts are cleared before the column and the splitter go back to their old sizes.
    for (int d : chosenDrives) setStatus(d, "");
    pane_.setStatusEmphasis(false);
    pane_.setColumnWidth(1, oldColumn);
    if (split && !oldSizes.isEmpty()) split->setSizes(oldSizes);
}

void DriveCommands::robotMove(int32_t code) {
    const std::vector<int> drives = app::idleDrives(s_.drives.drives, pane_.selectedDrives());
    if (!s_.robot || !s_.robot->connected() || drives.empty()) {
        beep();
        return;
    }
    // Code 100 and code 201 have texts of their own; any other code shows the refusal text.
    const char* text = code == 100 ? "ロード中" : code == 201 ? "アンロード中" : "拒否中";
    for (int d : drives) {
        const app::DriveRecord& rec = s_.drives.drives[size_t(d)];
        // Drives the robot does not manage are skipped.
        if (!rec.robotManaged()) continue;
        // A drive whose move is under way is left to it.
        if (s_.robot->checkMoveDisc(rec.engineDrive) == 2) continue;
        // Only a post that returns 1 goes on to show the status and wait.
        if (s_.robot->postMoveDisc(rec.engineDrive, code, 0, app::RobotMoveMode::Manual) != 1) continue;
        setStatus(d, text);
        int32_t state = 2;
        while ((state = s_.robot->checkMoveDisc(rec.engineDrive)) == 2) GoEvents(250);
        setStatus(d, "");
        // A failed load ends the command.
        if (state == 4 && code == 100) break;
    }
}

void DriveCommands::robotServices() {
    const std::vector<int> sel = pane_.selectedDrives();
    // Services and movements act only on the first selected drive's engine drive.
    if (!s_.robot || !s_.robot->connected() || sel.empty()) return beep();
    s_.robot->services(s_.drives.drives[size_t(sel.front())].engineDrive);
}

void DriveCommands::robotMovements() {
    const std::vector<int> sel = pane_.selectedDrives();
    if (!s_.robot || !s_.robot->connected() || sel.empty()) return beep();
    s_.robot->movements(s_.drives.drives[size_t(sel.front())].engineDrive);
}

void DriveCommands::setLargeIcons(bool large) {
    const std::vector<int> selected = pane_.selectedDrives();
    s_.settings.largeIcons = large ? app::kOn : app::kOff;
    // fill rebuilds every item and loses the selection, so the selection is taken before it and
    // restored by drive number after.
    fill();
    pane_.selectDrives(selected);
}

void DriveCommands::reverseOrder() {
    const std::vector<int> selected = pane_.selectedDrives();
    // Any value other than kOff counts as on, so the toggle always ends in kOff or kOn.
    s_.settings.driveOrderReversed = s_.settings.driveOrderReversed != app::kOff ? app::kOff : app::kOn;
    fill();
    pane_.selectDrives(selected);
}

void DriveCommands::doubleClicked(bool shift) {
    const app::CommandStates st = states();
    // The reader is chosen when only its command is enabled or Shift was held at the press;
    // otherwise the recorders are toggled.
    const bool reader = st.at("mnuSelectReader").enabled, recorder = st.at("mnuSelectRecorder").enabled;
    if ((reader && !recorder) || shift) toggleReader();
    else toggleRecorders();
}

void DriveCommands::popup(const QPoint& globalPos) {
    auto* menu = main_.findChild<QMenu*>("mnuDrive");
    if (!menu) return;
    const app::CommandStates st = states();
    const bool reader = st.at("mnuSelectReader").enabled, recorder = st.at("mnuSelectRecorder").enabled;
    QAction* def = nullptr;
    // A default entry is set only when exactly one of the two commands is enabled.
    if (reader && !recorder) def = findAction(&main_, "mnuSelectReader");
    if (recorder && !reader) def = findAction(&main_, "mnuSelectRecorder");
    menu->setDefaultAction(def);
    menu->exec(globalPos);
    // Cleared after the menu closes, so the default does not carry over to its next opening.
    menu->setDefaultAction(nullptr);
}

}  // namespace vardo::gui
