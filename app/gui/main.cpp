// VardoCD: the graphical program.
#include <QApplication>

#include "main_window.h"
#include "qosub.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // The utility library's pauses and long file services keep the windows alive.
    QoSub_SetEventPump([] { QCoreApplication::processEvents(); });
    vardo::gui::MainWindow window;
    window.show();
    return app.exec();
}
