// frmPrintOnly: a label or print image printed a number of times, the robot feeding the
// printer when there is one. The loop runs inside "印刷(&P)", the window kept alive.
#pragma once
#include <QDialog>
#include <functional>
#include <memory>
#include <vector>

#include "vardo/app/drive_manager.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QSpinBox;

namespace vardo::app {
class RobotController;
}

namespace vardo::gui {

struct PrintOnlyScope {
    app::Settings& settings;
    app::Prompter& prompter;
    app::RobotController* robot = nullptr;  // null without a connected robot
    std::vector<app::DriveRecord> drives = {};
    std::vector<std::string> robotSets = {};
    // Pauses while the window stays alive; tests put a clock of their own here.
    std::function<void(int ms)> pause = nullptr;
};

class PrintOnlyDialog : public QDialog {
    Q_OBJECT
public:
    explicit PrintOnlyDialog(PrintOnlyScope scope, QWidget* parent = nullptr);
    void print();
    QString statusText() const;

private:
    void refreshPrintButton();
    void setInputsEnabled(bool on);
    PrintOnlyScope s_;
    QComboBox* file_;
    QSpinBox* copies_;
    QCheckBox* pause_;
    QCheckBox* useRobot_ = nullptr;
    QComboBox* sets_ = nullptr;
    QPushButton* print_;
    QPushButton* cancel_;
    QLabel* status_;
    bool running_ = false;
    bool stop_ = false;
};

}  // namespace vardo::gui
