// SIGTERM and SIGINT (the session ending, Ctrl+C in a terminal) ask the program to end the
// way closing its main window does, with the settings and the log saved.
#pragma once
#include <QObject>
#include <functional>

class QSocketNotifier;

namespace vardo::gui {

class EndRequest : public QObject {
    Q_OBJECT
public:
    // Installs the handlers; `onEnd` runs on the user-interface thread.
    explicit EndRequest(std::function<void()> onEnd, QObject* parent = nullptr);
    ~EndRequest() override;
    bool requested() const { return requested_; }

private:
    std::function<void()> onEnd_;
    QSocketNotifier* notifier_ = nullptr;
    bool requested_ = false;
};

}  // namespace vardo::gui
