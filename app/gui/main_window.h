#pragma once
#include <QMainWindow>

namespace vardo::gui {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace vardo::gui
