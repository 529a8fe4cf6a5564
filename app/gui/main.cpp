// VardoCD: the graphical program.
#include <QApplication>

#include "main_window.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    vardo::gui::MainWindow window;
    window.show();
    return app.exec();
}
