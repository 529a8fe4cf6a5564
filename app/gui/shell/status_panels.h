// sbrMain's seven panels: the LED, running and queued jobs, open jobs, the transport, the
// auto-insert state, the autorun shield, and the busy text that hides panels 2 to 6.
#pragma once
#include <QObject>
#include <QString>
#include <array>

#include "vardo/app/shell_texts.h"

class QLabel;
class QStatusBar;

namespace vardo::gui {

class StatusPanels : public QObject {
    Q_OBJECT
public:
    explicit StatusPanels(QStatusBar* bar);

    void setJobCounts(int running, int queued, int open);
    void setTransport(const QString& text);
    void setAutoInsert(const QString& text);
    // Raised while the audio-CD play command is redirected, sunken otherwise.
    void setAutorunShield(const QString& text, bool redirected);
    // ShowBusyText: a non-empty text sets the hourglass, the busy LED and hides panels 2 to 6.
    void showBusyText(const QString& text);
    bool busyTextShown() const { return busy_; }
    QLabel* panel(int number) const { return panels_[size_t(number - 1)]; }
    QString ledName() const;

signals:
    void transportDoubleClicked();
    void autoInsertDoubleClicked();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showLed();
    QStatusBar* bar_;
    std::array<QLabel*, 7> panels_{};
    int running_ = 0, queued_ = 0;
    bool busy_ = false;
};

}  // namespace vardo::gui
