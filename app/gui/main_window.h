// frmMain: the frame of the program. At this stage it carries the title and the menu bar;
// the commands are connected as the parts that carry them out arrive.
#pragma once
#include <QMainWindow>

class QMdiArea;

namespace vardo::gui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);

private:
    void connectCommands();
    void updateWindowMenu();
    QMdiArea* mdi_;
};

}  // namespace vardo::gui
