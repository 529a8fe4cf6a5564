// frmShowSpeed: the confirmation before writing, which accepts by itself after a five-second
// countdown unless the user touches it.
#pragma once
#include <QDialog>
#include <cstdint>

class QLabel;
class QPushButton;
class QTimer;

namespace vardo::gui {

class DiscPicture;

struct SpeedConfirmation {
    QString chosenSpeed;        // the text of the job window's speed list
    int32_t usedSpeed = 0;      // x
    QString underrun;           // app::underrunText
    QString action;
    int64_t estimatedSeconds = 0;
    int32_t medium = 0;
    int64_t sectors = 0;
    QString jobTitle;
    QString createCaption = "作成";  // the main window's write command
};

class ShowSpeedDialog : public QDialog {
    Q_OBJECT
public:
    explicit ShowSpeedDialog(const SpeedConfirmation& c, QWidget* parent = nullptr);
    int remaining() const { return remaining_; }
    // One tick of the countdown (the timer calls it every 1000 ms).
    void countDown();
    // A click anywhere stops the countdown for good.
    void stopCountdown();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QString caption_;
    QPushButton* ok_;
    QTimer* timer_;
    DiscPicture* picture_;
    int remaining_ = 5;
};

}  // namespace vardo::gui
