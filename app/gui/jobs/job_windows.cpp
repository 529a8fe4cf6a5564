/*
 * Keeps the job windows of the MDI area, one sub-window per job slot in windows_, and routes the
 * File and Edit commands to them. makeWindow wires each window's tick, Go/Pause/Stop buttons and
 * changed signal back to its slot. Those reach the JobHost, which is made lazily once the engine
 * exists and borrows the windows' timers, progress bars and disc prompt through Views. Every close
 * of a sub-window passes the event filter, which asks queryClose and releases the job; remove
 * skips that question. After each run step, afterRunStep copies the host's toolbar state and
 * status line into the window.
 */
#include "jobs/job_windows.h"

#include <QApplication>
#include <QCloseEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QMdiArea>
#include <QMdiSubWindow>

#include "jobs/disc_prompt.h"
#include "jobs/job_window.h"
#include "jobs/job_window_factory.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_host.h"
#include "vardo/app/program.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"
#include "vardo/app/workspace.h"

namespace vardo::gui {

namespace {

// The length is passed explicitly, so the view need not end in a null character.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

// Window places in workspaces are kept in twips, as the settings keep every window.
constexpr int kTwipsPerPixel = 15;

const QString kJobFileFilter = QStringLiteral("ジョブファイル (*.qoj);;すべてのファイル (*)");

// Milliseconds are counted from the clock's construction on a monotonic QElapsedTimer.
class GuiClock final : public app::RunClock {
public:
    GuiClock() { clock_.start(); }
    int64_t nowMs() override { return clock_.elapsed(); }
    // The runner's short waits keep the windows alive.
    void pause(int32_t ms) override {
        // Events are pumped with a limit of the time still left, at least 1 ms, until ms have
        // passed. A ms of zero or less returns at once.
        QElapsedTimer t;
        t.start();
        while (t.elapsed() < ms) QApplication::processEvents(QEventLoop::AllEvents, int(std::max<int64_t>(1, ms - t.elapsed())));
    }

private:
    QElapsedTimer clock_;
};

class GuiBeeper final : public app::Beeper {
public:
    // Frequency and duration are ignored; only the system beep sounds.
    void beep(int32_t, int32_t) override { QApplication::beep(); }
};

// The codes are 0 normal, 1 minimized and 2 maximized, the same codes loadWorkspace reads back
// from job.state. Minimized is tested first, so a minimized window that was maximized reports 1.
int32_t windowStateOf(const QMdiSubWindow* w) { return w->isMinimized() ? 1 : w->isMaximized() ? 2 : 0; }

}  // namespace

// The job windows lend the runner their timers, progress bars and the disc prompt.
class JobWindows::Views final : public app::JobViews {
public:
    explicit Views(JobWindows& owner) : owner_(owner) {}
    app::JobTimer& timer(int32_t slot) override { return *windowOrSpare(slot); }
    // Without a window, a sink that drops every call stands in, so the runner never needs a null
    // check.
    app::ProgressSink& progress(int32_t slot) override {
        JobWindow* w = owner_.window(slot);
        return w ? w->progress() : spareProgress_;
    }
    bool askForDisc(int32_t ctx, const app::DriveRecord& drive, std::string_view prompt, int32_t wanted) override {
        app::DriveEngine* engine = owner_.program_.engine();
        // With no engine, the answer is false and no prompt is shown.
        if (!engine) return false;
        return DiscPrompt::ask(owner_.area_.window(), *engine, ctx, drive, prompt, wanted);
    }
    bool confirmNameErrors(const std::string& list, bool truncated) override {
        std::string text = "次のファイルは書き込まれません。続けますか?\n\n" + list;
        if (truncated) text += " ...";
        // Only OK continues; Cancel or a closed box gives false, and OK is the default button.
        return owner_.prompter_.ask(text, app::Buttons::OkCancel, app::MessageIcon::Warning, app::Answer::Ok) ==
               app::Answer::Ok;
    }

private:
    // A job whose window went while it waited still gets a timer that never fires.
    app::JobTimer* windowOrSpare(int32_t slot) {
        JobWindow* w = owner_.window(slot);
        if (w) return w;
        return &spareTimer_;
    }
    // Its start arms nothing, so a job whose window is gone receives no ticks from it.
    struct SpareTimer final : app::JobTimer {
        void start(int32_t) override {}
        void stop() override {}
    };
    struct SpareProgress final : app::ProgressSink {
        void reset(std::string_view, app::Rgb) override {}
        void show(std::string_view, int64_t, int64_t) override {}
        void clear() override {}
    };
    JobWindows& owner_;
    SpareTimer spareTimer_;
    SpareProgress spareProgress_;
};

JobWindows::JobWindows(QMdiArea& area, app::Program& program, app::Prompter& prompter, QObject* parent)
    : QObject(parent), area_(area), program_(program), prompter_(prompter), views_(std::make_unique<Views>(*this)),
      clock_(std::make_unique<GuiClock>()), beeper_(std::make_unique<GuiBeeper>()) {
    // Activating another sub-window changes the active job, so the main window recomputes its
    // command states.
    connect(&area_, &QMdiArea::subWindowActivated, this, [this] { emit jobsChanged(); });
    // A job left open by the shutdown's close-all is saved the way the menu saves it.
    program_.setJobSaver([this](int slot) { return save(slot); });
}

JobWindows::~JobWindows() {
    // The saver is cleared so the program no longer calls save on a destroyed object. The filter
    // is removed from the sub-windows still open, so their later closes no longer reach this
    // object.
    program_.setJobSaver({});
    for (auto& [slot, sub] : windows_) sub->removeEventFilter(this);
}

app::JobHost* JobWindows::host() {
    // The host is built on the first call after the engine exists and is kept from then on. Before
    // that, every caller gets null and its run command is a no-op.
    if (!host_ && program_.engine())
        host_ = std::make_unique<app::JobHost>(program_.runnerParts(), *views_, prompter_, *clock_, *beeper_);
    return host_.get();
}

JobWindow* JobWindows::window(int slot) const {
    auto it = windows_.find(slot);
    // The qobject_cast gives null when the sub-window holds something other than a JobWindow.
    return it == windows_.end() ? nullptr : qobject_cast<JobWindow*>(it->second->widget());
}

int JobWindows::active() const {
    QMdiSubWindow* sub = area_.activeSubWindow();
    // currentSubWindow is the fallback, because Qt keeps it even while the main window itself is
    // inactive. A sub-window not in the map yields 0.
    if (!sub) sub = area_.currentSubWindow();
    for (const auto& [slot, w] : windows_)
        if (w == sub) return slot;
    return 0;
}

JobWindow* JobWindows::activeWindow() const { return window(active()); }

std::vector<int> JobWindows::openSlots() const {
    std::vector<int> out;
    for (const auto& [slot, w] : windows_) out.push_back(slot);
    return out;
}

void JobWindows::activate(int slot) {
    auto it = windows_.find(slot);
    if (it == windows_.end()) return;
    // A minimized window is restored first, or activating it would leave it as an icon.
    if (it->second->isMinimized()) it->second->showNormal();
    area_.setActiveSubWindow(it->second);
}

JobWindow* JobWindows::makeWindow(int slot) {
    JobWindow* w = makeJobWindow(slot, program_);
    QMdiSubWindow* sub = area_.addSubWindow(w);
    // With WA_DeleteOnClose, the sub-window deletes itself once a close passes the event filter.
    // The filter is installed before the first show, so every close is asked through queryClose.
    sub->setAttribute(Qt::WA_DeleteOnClose);
    sub->setObjectName(QString("frmJob%1").arg(slot));
    sub->installEventFilter(this);
    windows_[slot] = sub;
    w->setWindowTitle(w->caption());
    sub->setWindowTitle(w->caption());
    // Each timer tick first lets the host advance the job, then copies the new state into the
    // window.
    w->setTickHandler([this, slot] {
        if (app::JobHost* h = host()) h->tick(slot);
        afterRunStep(slot);
    });
    connect(w, &JobWindow::goClicked, this, [this, slot] { go(slot); });
    connect(w, &JobWindow::pauseClicked, this, [this, slot] { pause(slot); });
    connect(w, &JobWindow::stopClicked, this, [this, slot] { stop(slot); });
    connect(w, &JobWindow::changed, this, [this, slot] {
        showCaption(slot);
        emit jobsChanged();
    });
    // Only the very first open window is maximized, and only when the setting is not off. Windows
    // opened later keep their normal size.
    const bool maximise = windows_.size() == 1 && program_.settings().maximizeFirstJob != app::kOff;
    maximise ? sub->showMaximized() : sub->show();
    return w;
}

void JobWindows::showCaption(int slot) {
    auto it = windows_.find(slot);
    if (it == windows_.end()) return;
    // The sub-window's frame title and the inner widget's title are both set, so either one can be
    // shown or searched.
    const QString caption = window(slot)->caption();
    it->second->setWindowTitle(caption);
    it->second->widget()->setWindowTitle(caption);
}

void JobWindows::show(int slot) {
    // An unused slot is ignored. A slot that already has a window is only brought to the front.
    if (!program_.jobs().inUse(slot)) return;
    if (!windows_.count(slot)) makeWindow(slot);
    activate(slot);
    emit jobsChanged();
}

void JobWindows::remove(int slot) {
    auto it = windows_.find(slot);
    if (it == windows_.end()) return;
    QMdiSubWindow* sub = it->second;
    // The entry is erased and the filter removed before the sub-window goes. That way, closing it
    // does not ask queryClose or call releaseJob for a job the program has already closed.
    windows_.erase(it);
    sub->removeEventFilter(this);
    if (auto* w = qobject_cast<JobWindow*>(sub->widget())) {
        // The window's timer is stopped so no tick arrives for the removed slot.
        w->stop();
        // Its walks are told to stop: the job they read is gone.
        w->readyToClose();
    }
    area_.removeSubWindow(sub);
    sub->deleteLater();
    emit jobsChanged();
}

int JobWindows::newJob(app::JobKind kind) { return program_.newJob(kind); }

int JobWindows::open(const std::filesystem::path& path) { return program_.openJobFile(path); }

int JobWindows::openWithDialog() {
    const QString file = QFileDialog::getOpenFileName(area_.window(), qs("ジョブを開く"), QString(), kJobFileFilter);
    // An empty name means the dialog was cancelled, and 0 is returned.
    if (file.isEmpty()) return 0;
    return open(file.toStdString());
}

bool JobWindows::save(int slot) {
    if (!program_.jobs().inUse(slot)) return false;
    // A job never saved has no file yet, so the Save As dialog is asked instead.
    if (program_.jobs().run(slot).neverSaved) return saveAs(slot);
    // The controls are copied into the record first, or edits not yet stored would be lost from
    // the file.
    if (JobWindow* w = window(slot)) w->storeFields();
    auto it = windows_.find(slot);
    // With no window, the window state is saved as 0, meaning normal.
    const bool ok = program_.saveJob(slot, it == windows_.end() ? 0 : windowStateOf(it->second));
    showCaption(slot);
    emit jobsChanged();
    return ok;
}

bool JobWindows::saveAs(int slot) {
    if (!program_.jobs().inUse(slot)) return false;
    const std::string current = program_.jobs().run(slot).jobFile;
    // The dialog proposes the job's current file name with ".qoj" added.
    QString file = QFileDialog::getSaveFileName(area_.window(), qs("名前を付けて保存"), qs(current + ".qoj"),
                                                kJobFileFilter);
    if (file.isEmpty()) return false;
    return saveAs(slot, file.toStdString());
}

bool JobWindows::saveAs(int slot, const std::filesystem::path& chosen) {
    std::filesystem::path path = chosen;
    // Any other extension is kept and ".qoj" is appended: "disc" becomes "disc.qoj", and
    // "disc.txt" becomes "disc.txt.qoj".
    if (path.extension() != ".qoj") path += ".qoj";
    if (JobWindow* w = window(slot)) w->storeFields();
    auto it = windows_.find(slot);
    const bool ok = program_.saveJobAs(slot, path, it == windows_.end() ? 0 : windowStateOf(it->second));
    showCaption(slot);
    emit jobsChanged();
    return ok;
}

bool JobWindows::queryClose(int slot) {
    JobWindow* w = window(slot);
    // A window still winding down its own work stays open and closes itself later.
    if (w && !w->readyToClose()) return false;
    // Fields are stored first so the close query sees the latest edits when it judges whether the
    // job changed. The result of the save callback is not used.
    if (w) w->storeFields();
    // True from the query keeps the window: the job runs, or the operator cancelled.
    return !app::closeJobQuery(program_.jobs(), slot, false, prompter_, [this](int s) { save(s); });
}

bool JobWindows::close(int slot) {
    auto it = windows_.find(slot);
    if (it == windows_.end()) return true;
    // The close goes through eventFilter. Success is read back from whether the filter erased the
    // slot; a slot without a window counts as closed.
    it->second->close();
    return !windows_.count(slot);
}

bool JobWindows::eventFilter(QObject* watched, QEvent* event) {
    // Only Close events of watched sub-windows are handled here; everything else goes to QObject.
    if (event->type() != QEvent::Close) return QObject::eventFilter(watched, event);
    for (auto it = windows_.begin(); it != windows_.end(); ++it) {
        if (it->second != watched) continue;
        const int slot = it->first;
        if (!queryClose(slot)) {
            // Ignoring the event and returning true stops Qt from closing the sub-window.
            event->ignore();
            return true;
        }
        // The iterator is erased only after the timer is stopped, and it is never used again
        // because the function returns at once.
        if (JobWindow* w = window(slot)) w->stop();
        windows_.erase(it);
        program_.releaseJob(slot);
        emit jobsChanged();
        return false;  // the sub-window closes and deletes itself
    }
    return QObject::eventFilter(watched, event);
}

bool JobWindows::closeAll() {
    // The whole command is refused while any job runs or waits in the queue.
    if (anyRunning()) {
        prompter_.tell("この操作の前に実行中のジョブを停止してください。", app::MessageIcon::Information);
        return false;
    }
    // The program's own list of open slots is walked, so a slot without a window counts as closed.
    // The walk stops at the first job that stays open, and the later jobs stay open too.
    for (int slot : program_.jobs().openSlots())
        if (!close(slot)) return false;
    return true;
}

int JobWindows::loadWorkspace(int n) {
    // Workspace numbers outside 1 to kWorkspaceCount open nothing.
    if (n < 1 || n > app::kWorkspaceCount) return 0;
    const app::WorkspaceLoad load =
        app::loadWorkspace(n, program_.settings().workspaces[size_t(n - 1)], [this](const app::WorkspaceJob& job) {
            const int slot = program_.openJobFile(job.path);
            auto it = windows_.find(slot);
            if (slot > 0 && it != windows_.end()) {
                QMdiSubWindow* sub = it->second;
                // Twips become pixels by dividing by 15, so 4500 twips give 300 px. The geometry
                // is set only when width and height are both positive.
                if (job.width > 0 && job.height > 0)
                    sub->setGeometry(job.left / kTwipsPerPixel, job.top / kTwipsPerPixel, job.width / kTwipsPerPixel,
                                     job.height / kTwipsPerPixel);
                // State 1 minimizes and state 2 maximizes; any other value leaves the window as it
                // was opened.
                if (job.state == 1) sub->showMinimized();
                if (job.state == 2) sub->showMaximized();
            }
            return slot;
        });
    // The message from the load is shown, and then the job that was active when the workspace was
    // saved is brought to the front.
    if (!load.message.empty()) prompter_.tell(load.message, app::MessageIcon::Information);
    if (load.activeSlot > 0) activate(load.activeSlot);
    emit jobsChanged();
    return load.opened;
}

bool JobWindows::saveWorkspace(int n) {
    if (n < 1 || n > app::kWorkspaceCount) return false;
    std::vector<app::WorkspaceJob> jobs;
    for (const auto& [slot, sub] : windows_) {
        app::WorkspaceJob j;
        j.slot = slot;
        j.path = program_.jobs().run(slot).jobFile;
        j.state = windowStateOf(sub);
        // normalGeometry keeps the restored size of a minimized or maximized window. The current
        // geometry is used when Qt has none.
        const QRect g = sub->normalGeometry().isValid() ? sub->normalGeometry() : sub->geometry();
        // Pixels become twips by multiplying by 15, so 300 px are stored as 4500.
        j.left = g.x() * kTwipsPerPixel;
        j.top = g.y() * kTwipsPerPixel;
        j.width = g.width() * kTwipsPerPixel;
        j.height = g.height() * kTwipsPerPixel;
        jobs.push_back(j);
    }
    auto& stored = program_.settings().workspaces[size_t(n - 1)];
    // Never-saved jobs are detected by the first callback. The second runs Save As on them and
    // returns the path they were saved to, or false when the operator cancels.
    auto text = app::saveWorkspace(
        n, stored, active(), jobs, [this](int slot) { return program_.jobs().run(slot).neverSaved != 0; },
        [this](int slot, std::string& path) {
            if (!saveAs(slot)) return false;
            path = program_.jobs().run(slot).jobFile;
            return true;
        },
        prompter_);
    // No text means the save was abandoned, and the stored workspace keeps its old contents.
    if (!text) return false;
    stored = *text;
    emit jobsChanged();
    return true;
}

std::vector<std::string> JobWindows::workspaceMenuTexts() const {
    std::vector<std::string> out;
    for (int i = 1; i <= app::kWorkspaceCount; ++i)
        out.push_back(app::workspaceMenuText(i, !program_.settings().workspaces[size_t(i - 1)].empty()));
    return out;
}

std::vector<std::string> JobWindows::recentMenuTexts() const {
    return app::recentJobMenuTexts(program_.settings().recentJobs);
}

int JobWindows::openRecent(int index) {
    const auto& list = program_.settings().recentJobs;
    // An index out of range or an empty entry opens nothing and returns 0.
    if (index < 0 || index >= int(list.size()) || list[size_t(index)].empty()) return 0;
    return open(list[size_t(index)]);
}

// With no active job, active() is 0, the window lookup fails and each command does nothing.
void JobWindows::go() { go(active()); }
void JobWindows::pause() { pause(active()); }
void JobWindows::stop() { stop(active()); }

void JobWindows::go(int slot) {
    JobWindow* w = window(slot);
    app::JobHost* h = host();
    if (!w || !h) return;
    // Go acts only from the Ready state, so a running, paused or queued job is not started twice.
    if (h->toolbarState(slot) != app::JobToolbar::Ready) return;
    w->storeFields();
    h->start(slot);
    // The start checks may have changed the job (copies, the via-hard-disk box).
    w->refreshFromDrives();
    afterRunStep(slot);
}

void JobWindows::pause(int slot) {
    app::JobHost* h = host();
    if (!h || !window(slot)) return;
    h->pause(slot);
    afterRunStep(slot);
}

void JobWindows::stop(int slot) {
    app::JobHost* h = host();
    if (!h || !window(slot)) return;
    h->stop(slot);
    afterRunStep(slot);
}

void JobWindows::afterRunStep(int slot) {
    JobWindow* w = window(slot);
    app::JobHost* h = host();
    if (!w || !h) return;
    const app::JobToolbar state = h->toolbarState(slot);
    // The state is compared before it is shown, because showToolbarState replaces the value
    // compared against.
    const bool stateChanged = state != w->toolbarState();
    w->showToolbarState(state);
    w->showStatus(qs(h->statusLine(slot)));
    if (stateChanged) showCaption(slot);
    // runStateChanged is emitted on every step, including each tick. The caption and jobsChanged
    // follow only when the toolbar state actually changed.
    emit runStateChanged(slot);
    if (stateChanged) emit jobsChanged();
}

void JobWindows::runCommand(EditCommand command) {
    if (JobWindow* w = activeWindow()) w->runCommand(command);
}

bool JobWindows::commandEnabled(EditCommand command) const {
    JobWindow* w = activeWindow();
    // Every Edit command is disabled while the active job is not Ready, whatever its kind allows.
    return w && w->toolbarState() == app::JobToolbar::Ready && w->commandEnabled(command);
}

void JobWindows::drivesChanged() {
    for (const auto& [slot, sub] : windows_)
        if (JobWindow* w = window(slot)) w->refreshFromDrives();
}

bool JobWindows::anyRunning() const {
    const app::JobTable& jobs = program_.jobs();
    // Queued jobs count too, because they will start without further action.
    return jobs.countRunningJobs() + jobs.countQueuedJobs() > 0;
}

}  // namespace vardo::gui
