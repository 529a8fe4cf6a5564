// The one QApplication of the window tests, offscreen unless the caller chose a platform.
#pragma once
#include <QApplication>

namespace vardo::gui::test {

inline QApplication& app() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vardo_gui_tests";
    static char* argv[] = {name, nullptr};
    // Never destroyed: input devices that QTest's events made would be torn down after the
    // parts of Qt they need at the end of the process.
    static QApplication* a = new QApplication(argc, argv);
    return *a;
}

}  // namespace vardo::gui::test
