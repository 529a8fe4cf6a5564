/*
 * Keeps the seven status bar labels in step. Job counts, transport, auto-insert and shield texts
 * go to fixed panels, and each change that can alter the LED calls showLed. A non-empty busy text
 * sets the wait cursor, shows panel 7 and hides panels 2 to 6, and an empty text undoes this. The
 * event filter turns double-clicks on panels 4 and 5 into signals.
 */
#include "shell/status_panels.h"

#include <QApplication>
#include <QEvent>
#include <QLabel>
#include <QStatusBar>

#include "shell/tool_icons.h"

namespace vardo::gui {

namespace {

QString qs(const std::string& s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

StatusPanels::StatusPanels(QStatusBar* bar) : QObject(bar), bar_(bar) {
    bar->setObjectName("sbrMain");
    for (int i = 0; i < 7; ++i) {
        auto* p = new QLabel;
        p->setObjectName(QString("sbrPanel%1").arg(i + 1));
        p->setFrameShape(QFrame::Panel);
        p->setFrameShadow(QFrame::Sunken);
        p->setContentsMargins(4, 0, 4, 0);
        panels_[size_t(i)] = p;
        // The busy text takes the room the others leave.
        if (i == 6) bar->addWidget(p, 1);
        else bar->addPermanentWidget(p, i == 1 ? 1 : 0);
    }
    // Panel 7 (index 6) starts hidden, so the bar opens in its non-busy layout.
    panels_[6]->hide();
    panels_[3]->installEventFilter(this);
    panels_[4]->installEventFilter(this);
    showLed();
}

void StatusPanels::setJobCounts(int running, int queued, int open) {
    running_ = running;
    queued_ = queued;
    panels_[1]->setText(qs(app::runningJobsPanel(running, queued)));
    panels_[2]->setText(qs(app::openJobsPanel(open)));
    showLed();
}

void StatusPanels::setTransport(const QString& text) { panels_[3]->setText(text); }
void StatusPanels::setAutoInsert(const QString& text) { panels_[4]->setText(text); }

void StatusPanels::setAutorunShield(const QString& text, bool redirected) {
    panels_[5]->setText(text);
    panels_[5]->setFrameShadow(redirected ? QFrame::Raised : QFrame::Sunken);
}

QString StatusPanels::ledName() const {
    switch (app::statusLed(running_, queued_, busy_)) {
    case app::StatusLed::Busy: return "btbBusy";
    case app::StatusLed::Running: return "btbRunning";
    case app::StatusLed::Idle: break;
    }
    return "btbIdle";
}

void StatusPanels::showLed() {
    const QString name = ledName();
    // The property holds the name last drawn, so repeated calls with an unchanged LED state, such
    // as setJobCounts with the same counts, skip the redraw.
    if (panels_[0]->property("picture").toString() == name) return;
    panels_[0]->setProperty("picture", name);
    panels_[0]->setPixmap(ledPixmap(name));
}

void StatusPanels::showBusyText(const QString& text) {
    const bool busy = !text.isEmpty();
    // The override cursor is set only on the change from idle to busy and restored only on the
    // change back, so repeated busy texts never stack overrides that a single restore could not
    // undo.
    if (busy && !busy_) QApplication::setOverrideCursor(Qt::WaitCursor);
    if (!busy && busy_) QApplication::restoreOverrideCursor();
    busy_ = busy;
    QFont f = panels_[6]->font();
    f.setBold(busy);
    panels_[6]->setFont(f);
    panels_[6]->setText(text);
    panels_[6]->setVisible(busy);
    for (int i = 1; i <= 5; ++i) panels_[size_t(i)]->setVisible(!busy);
    showLed();
    bar_->repaint();
}

bool StatusPanels::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == panels_[3]) emit transportDoubleClicked();
        if (watched == panels_[4]) emit autoInsertDoubleClicked();
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vardo::gui
