// The Help menu's windows: the tip of the day and the About window.
#pragma once
#include <QDialog>
#include <functional>

class QCheckBox;
class QLabel;
class QTimer;

namespace vardo::gui {

// frmTip: one of the 26 tips, "次へ(&N)" moving on cyclically; the check box is the
// show-tips option.
class TipWindow : public QDialog {
    Q_OBJECT
public:
    TipWindow(QWidget* owner, int firstTip, bool showAtStart);
    int tip() const { return tip_; }
    bool showAtStart() const;
    void next();

private:
    QLabel* text_;
    QLabel* bulb_;
    QCheckBox* showAtStart_;
    int tip_ = 0;
    bool bulbOn_ = false;
};

// frmAbout: the title, the build, the company and the logo; from the Help menu with the
// notices and an OK button, during start-up without them.
class AboutWindow : public QDialog {
    Q_OBJECT
public:
    AboutWindow(QWidget* owner, bool withNotices);
    // "Build %1.%2.%3 (Japanese)".
    static QString buildText();
};

}  // namespace vardo::gui
