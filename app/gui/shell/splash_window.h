// The start-up splash: the About window's picture and title without its button and
// disclaimer, with the running text of the start.
#pragma once
#include <QWidget>

class QLabel;

namespace vardo::gui {

class SplashWindow : public QWidget {
    Q_OBJECT
public:
    SplashWindow();
    void setRunningText(const QString& text);
    QString runningText() const;

private:
    QLabel* running_;
};

}  // namespace vardo::gui
