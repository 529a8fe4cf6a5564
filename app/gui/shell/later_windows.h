// Commands whose windows belong to other parts of the program (the disc explorer, erasing,
// image building, labels, options, tape, the file finder, the starter, drive tools) route
// here by command name. A part registers its opener; until it has, the command tells the
// operator plainly that the function is not available, never pretends to act.
#pragma once
#include <QString>
#include <functional>
#include <map>

class QWidget;

namespace vardo::gui {

class LaterWindows {
public:
    explicit LaterWindows(QWidget* owner) : owner_(owner) {}
    // `open` carries out the command `name` ("mnuDiscExplorer", "mnuOptions", ...).
    void provide(const QString& name, std::function<void()> open) { openers_[name] = std::move(open); }
    bool provided(const QString& name) const { return openers_.count(name) != 0; }
    void open(const QString& name);

private:
    QWidget* owner_;
    std::map<QString, std::function<void()>> openers_;
};

inline constexpr std::string_view kMsgNotAvailable = "この機能は、このバージョンではまだ使用できません。";

}  // namespace vardo::gui
