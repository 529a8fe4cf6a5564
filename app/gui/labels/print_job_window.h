// frmPrintJob: the small window at the top right of the screen while labels print during a
// job: the job, the label file and what the printing does now.
#pragma once
#include <QWidget>
#include <string_view>

class QLabel;

namespace vardo::gui {

class PrintJobWindow : public QWidget {
    Q_OBJECT
public:
    PrintJobWindow();
    // Shows the window with its lines; an empty status closes it.
    void showStatus(std::string_view job, std::string_view labelFile, std::string_view status);

private:
    QLabel *job_, *file_, *status_;
};

}  // namespace vardo::gui
