/*
 * Base of the job editors. It builds the common frame (an edit toolbar filled by subclasses, the
 * go, pause and stop buttons, the recorder label, the copies, speed, action and verify fields, a
 * body layout for the subclass, the progress bar and a status line) and binds the fields to the
 * job record of its slot in the program's job list. Field edits write straight to the record and
 * call markChanged, except while loading_ is set, which loadFields and refreshFromDrives hold
 * while they fill the fields. showToolbarState mirrors the run state on the three buttons and
 * allows editing only in Ready; runCommand sends edit commands to the virtual Command_ methods
 * when commandEnabled allows.
 */
#include "jobs/job_window.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSpinBox>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "jobs/job_progress_bar.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/runner_decisions.h"
#include "vardo/app/settings.h"

namespace vardo::gui {

namespace {

QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// The verify box's index is stored as the record's verify value, so loadFields clamps it to 0..4.
constexpr std::string_view kVerifyTexts[] = {"毎回ベリファイ", "2枚ごとにベリファイ", "3枚ごとにベリファイ",
                                             "5枚ごとにベリファイ", "10枚ごとにベリファイ"};
// The main menu's captions, without their accelerators, as tbJob's tooltips.
constexpr std::string_view kGoText = "作成", kPauseText = "一時停止", kStopText = "停止";
// Action value left out of the action list for data jobs.
constexpr int kVerifyOnly = 5;
// Actions from this value on enable the verify box.
constexpr int kFirstVerifyingAction = 3;

// Checkable, so the button can show the pressed state of the job.
QToolButton* jobButton(QToolBar* bar, const char* name, std::string_view tip, QStyle::StandardPixmap icon) {
    auto* b = new QToolButton(bar);
    b->setObjectName(name);
    b->setToolTip(qs(tip));
    b->setIcon(bar->style()->standardIcon(icon));
    b->setCheckable(true);
    bar->addWidget(b);
    return b;
}

}  // namespace

JobWindow::JobWindow(int slot, app::Program& program, QWidget* parent)
    : QWidget(parent), slot_(slot), program_(program) {
    // Single-shot: each start() arms one timeout, which calls tick_ when it is set.
    timer_.setSingleShot(true);
    timer_.setObjectName("tmrJob");
    connect(&timer_, &QTimer::timeout, this, [this] {
        if (tick_) tick_();
    });
    buildFrame();
    loadFields();
}

JobWindow::~JobWindow() = default;

app::JobKind JobWindow::kind() const { return app::JobKind(program_.jobs().record(slot_).kind); }
app::JobRecord& JobWindow::record() { return program_.jobs().record(slot_); }
app::JobRun& JobWindow::run() { return program_.jobs().run(slot_); }

QString JobWindow::caption() const { return qs(app::jobWindowCaption(program_.jobs().run(slot_), slot_)); }

void JobWindow::buildFrame() {
    auto* top = new QVBoxLayout(this);
    auto* bars = new QHBoxLayout;
    tbEdit_ = new QToolBar(this);
    tbEdit_->setObjectName("tbEdit");
    tbEdit_->setIconSize({20, 20});
    tbJob_ = new QToolBar(this);
    tbJob_->setObjectName("tbJob");
    tbJob_->setIconSize({20, 20});
    go_ = jobButton(tbJob_, "btbGo", kGoText, QStyle::SP_MediaPlay);
    pause_ = jobButton(tbJob_, "btbPause", kPauseText, QStyle::SP_MediaPause);
    stop_ = jobButton(tbJob_, "btbStop", kStopText, QStyle::SP_MediaStop);
    // The buttons show the job's state; a click only forwards the command.
    connect(go_, &QToolButton::clicked, this, [this] {
        // A click toggles the checked state; it is put back to the job's state before the command
        // is forwarded.
        showToolbarState(toolbarState_);
        emit goClicked();
    });
    connect(pause_, &QToolButton::clicked, this, [this] {
        showToolbarState(toolbarState_);
        emit pauseClicked();
    });
    connect(stop_, &QToolButton::clicked, this, [this] {
        showToolbarState(toolbarState_);
        emit stopClicked();
    });
    bars->addWidget(tbEdit_);
    bars->addStretch();
    bars->addWidget(tbJob_);
    top->addLayout(bars);

    recorders_ = new QLabel(this);
    recorders_->setObjectName("lblRecorders");
    top->addWidget(recorders_);

    auto* form = new QFormLayout;
    copies_ = new QSpinBox(this);
    copies_->setObjectName("txtCopies");
    copies_->setRange(1, 9999);
    form->addRow(qs("作成枚数(&C):"), copies_);
    speed_ = new QComboBox(this);
    speed_->setObjectName("cmbSpeed");
    form->addRow(qs("速度(&S):"), speed_);
    action_ = new QComboBox(this);
    action_->setObjectName("cmbAction");
    form->addRow(qs("動作(&A):"), action_);
    verify_ = new QComboBox(this);
    verify_->setObjectName("cmbVerify");
    form->addRow(qs("ベリファイ(&V):"), verify_);
    top->addLayout(form);

    body_ = new QVBoxLayout;
    top->addLayout(body_, 1);

    bar_ = new JobProgressBar(this);
    top->addWidget(bar_);
    status_ = new QLabel(this);
    status_->setObjectName("lblStatus");
    top->addWidget(status_);

    // Item data is the action value, so for data jobs indices and actions differ and findData is
    // used to select.
    for (int i = 0; i < 6; ++i)
        if (i != kVerifyOnly || kind() != app::JobKind::Data) action_->addItem(qs(app::actionText(i)), i);
    for (auto t : kVerifyTexts) verify_->addItem(qs(t));

    connect(copies_, &QSpinBox::valueChanged, this, [this](int v) {
        if (loading_) return;
        record().copies = v;
        markChanged();
    });
    connect(speed_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (loading_ || i < 0) return;
        // The speed is stored as the item's data, not its index.
        record().writeSpeed = speed_->itemData(i).toUInt();
        markChanged();
    });
    connect(action_, &QComboBox::currentIndexChanged, this, [this](int i) { onActionChosen(i); });
    connect(verify_, &QComboBox::currentIndexChanged, this, [this](int i) {
        if (loading_ || i < 0) return;
        record().verify = i;
        markChanged();
    });
    showToolbarState(app::JobToolbar::Ready);
}

void JobWindow::onActionChosen(int index) {
    // -1 arrives when the box is cleared.
    if (index < 0) return;
    const int action = action_->itemData(index).toInt();
    // Verify is offered only for actions that verify and only while the job is Ready.
    verify_->setEnabled(action >= kFirstVerifyingAction && toolbarState_ == app::JobToolbar::Ready);
    go_->setToolTip(qs(app::actionText(action)) + " (" + qs(kGoText) + ")");
    // The tooltip is updated while loading too; only the record write is skipped.
    if (loading_) return;
    record().action = action;
    markChanged();
}

void JobWindow::loadFields() {
    loading_ = true;
    const app::JobRecord& rec = record();
    // Clamped to the spin box's range.
    copies_->setValue(std::clamp(rec.copies, 1, 9999));
    int a = action_->findData(rec.action);
    // An action not in the list selects the first item.
    action_->setCurrentIndex(a < 0 ? 0 : a);
    onActionChosen(action_->currentIndex());
    verify_->setCurrentIndex(std::clamp(rec.verify, 0, 4));
    loading_ = false;
    // Called after loading_ is cleared; it sets and restores the flag itself.
    refreshFromDrives();
}

void JobWindow::refreshFromDrives() {
    // Restoring the earlier value lets this run both inside loading and after a drive change.
    const bool wasLoading = loading_;
    loading_ = true;
    const app::JobRecord& rec = record();
    // The copies question of a start may have set the copies to the recorders.
    copies_->setValue(std::clamp(rec.copies, 1, 9999));
    recorders_->setText(qs(app::recorderCountText(rec)));
    // More than one recorder is shown in bold red, as the count that matters.
    recorders_->setStyleSheet(rec.recorderCount > 1 ? "QLabel { color: red; font-weight: bold; }" : "");
    std::vector<app::SpeedItem> items;
    if (app::DriveEngine* engine = program_.engine(); engine && rec.recorderCount > 0)
        items = app::speedList(*engine, program_.drives().drives, rec.recorders[0]);
    // A single Max item keeps the box from being empty.
    if (items.empty()) items.push_back({"Max", app::kMaxSpeed});
    // Clearing emits currentIndexChanged with -1, which loading_ and the index check ignore.
    speed_->clear();
    for (const auto& it : items) speed_->addItem(qs(it.text), uint(it.data));
    // selectSpeed picks the index that matches the stored speed.
    speed_->setCurrentIndex(int(app::selectSpeed(items, rec.writeSpeed)));
    loading_ = wasLoading;
}

void JobWindow::storeFields() {
    app::JobRecord& rec = record();
    rec.copies = copies_->value();
    // The speed is kept only when the box has a selection.
    if (speed_->currentIndex() >= 0) rec.writeSpeed = speed_->currentData().toUInt();
    rec.action = action_->currentData().toInt();
    rec.verify = verify_->currentIndex();
}

void JobWindow::enableEditing(bool on) {
    tbEdit_->setEnabled(on);
    copies_->setEnabled(on);
    speed_->setEnabled(on);
    action_->setEnabled(on);
    // Same rule as onActionChosen, without the Ready check, since editing is on only in Ready.
    verify_->setEnabled(on && action_->currentData().toInt() >= kFirstVerifyingAction);
}

void JobWindow::showToolbarState(app::JobToolbar state) {
    // Editing is switched only on a change of state, so repeated calls with the same state leave
    // the fields' enablement alone.
    const bool stateChanged = state != toolbarState_;
    toolbarState_ = state;
    const app::JobButtons b = app::jobButtons(state);
    go_->setChecked(b.go.pressed);
    go_->setEnabled(b.go.enabled);
    pause_->setChecked(b.pause.pressed);
    pause_->setEnabled(b.pause.enabled);
    stop_->setChecked(b.stop.pressed);
    stop_->setEnabled(b.stop.enabled);
    if (stateChanged) enableEditing(state == app::JobToolbar::Ready);
}

void JobWindow::showStatus(const QString& text) {
    // Unchanged text is not set again.
    if (status_->text() != text) status_->setText(text);
}

QString JobWindow::statusText() const { return status_->text(); }

app::ProgressSink& JobWindow::progress() { return *bar_; }

// A negative delay is treated as 0.
void JobWindow::start(int32_t ms) { timer_.start(std::max(ms, 0)); }
void JobWindow::stop() { timer_.stop(); }

// The base enables no command, so runCommand does nothing unless a subclass overrides this.
bool JobWindow::commandEnabled(EditCommand) const { return false; }

void JobWindow::runCommand(EditCommand c) {
    if (!commandEnabled(c)) return;
    switch (c) {
        case EditCommand::Paste: Command_Paste(); break;
        case EditCommand::AddFolder: Command_AddFolder(); break;
        case EditCommand::Add: Command_Add(); break;
        case EditCommand::AddFinder: Command_AddFinder(); break;
        case EditCommand::AddFromCD: Command_AddFromCD(); break;
        case EditCommand::Up: Command_Up(); break;
        case EditCommand::Down: Command_Down(); break;
        case EditCommand::Delete: Command_Delete(); break;
        case EditCommand::DeleteAll: Command_DeleteAll(); break;
        case EditCommand::Modify: Command_Modify(); break;
        case EditCommand::Properties: Command_Properties(); break;
        case EditCommand::Pregap: Command_Pregap(); break;
        case EditCommand::Play: Command_Play(); break;
        case EditCommand::Options: Command_Options(); break;
        case EditCommand::CDText: Command_CDText(); break;
        case EditCommand::Refresh: Command_Refresh(); break;
        case EditCommand::FileVerify: Command_FileVerify(); break;
        case EditCommand::CheckNames: Command_CheckNames(); break;
    }
}

void JobWindow::markChanged() {
    // The job list records the change for the slot before the window signals it.
    program_.jobs().markChanged(slot_);
    emit changed();
}

}  // namespace vardo::gui
