// The battery window of portable recorders, the drive tuning dialog and the legend of the
// disc colours.
#pragma once
#include <QDialog>

#include "vardo/app/drive_tools.h"

class QButtonGroup;
class QLabel;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTimer;

namespace vardo::app {
struct DriveRecord;
}

namespace vardo::gui {

// frmShowBatteryStatus: reads the drive on opening and every 3000 ms.
class BatteryWindow : public QDialog {
    Q_OBJECT
public:
    BatteryWindow(const app::QoBindings& qo, const app::DriveRecord& drive, QWidget* parent = nullptr);
    ~BatteryWindow() override;
    void refresh();
    const app::BatteryView& view() const { return view_; }

private:
    const app::QoBindings& qo_;
    int32_t drive_, ctx_;
    app::BatteryView view_;
    QLabel *image_, *charging_, *remaining_, *source_, *chargingText_;
    QProgressBar* bar_;
    QTimer* timer_;
};

// frmDrivesSettingNT. The auto-insert notification of this system is no setting of ours to
// change: the choice is kept in the program's own store (DriveSettingNT) and nothing is
// restarted.
class DriveTuningDialog : public QDialog {
    Q_OBJECT
public:
    explicit DriveTuningDialog(QWidget* parent = nullptr);
    QPushButton* applyButton() const { return apply_; }

private:
    QRadioButton *on_, *off_;
    QPushButton* apply_;
};

// frmHelpDiscColors: nine discs, each with a sample written size.
class DiscColorsWindow : public QDialog {
    Q_OBJECT
public:
    explicit DiscColorsWindow(QWidget* parent = nullptr);
};

}  // namespace vardo::gui
