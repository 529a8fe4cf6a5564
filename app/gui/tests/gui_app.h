// The one QApplication of the window tests, offscreen unless the caller chose a platform.
#pragma once
#include <QApplication>
#include <cstdio>
#include <string>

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

// What a shell command printed (for outside tools such as pdftotext).
inline std::string commandOutput(const std::string& command) {
    std::string out;
    FILE* f = popen(command.c_str(), "r");
    if (!f) return out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
    pclose(f);
    return out;
}

}  // namespace vardo::gui::test
