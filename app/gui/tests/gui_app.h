// The one QApplication of the window tests, offscreen unless the caller chose a platform.
#pragma once
#include <QApplication>

namespace vardo::gui::test {

inline QApplication& app() {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vardo_gui_tests";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

}  // namespace vardo::gui::test
