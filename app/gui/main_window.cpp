#include "main_window.h"

#include <QMdiArea>

namespace vardo::gui {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent) {
    setObjectName("frmMain");
    setWindowTitle("VardoCD");
    setCentralWidget(new QMdiArea(this));
}

}  // namespace vardo::gui
