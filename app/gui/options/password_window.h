// The restriction password window: asks for the password, or (to set it) for it twice.
#pragma once
#include <QDialog>
#include <functional>

class QLineEdit;

namespace vardo::gui {

class PasswordWindow : public QDialog {
    Q_OBJECT
public:
    enum class Mode { Ask, Set };
    // Ask: `check` says whether the typed text is the password (a wrong one beeps and the
    // window stays). Set: both boxes must hold the same, non-empty text.
    PasswordWindow(Mode mode, std::function<bool(const QString&)> check, QWidget* parent = nullptr);
    QString password() const;

    void accept() override;

private:
    Mode mode_;
    std::function<bool(const QString&)> check_;
    QLineEdit* first_ = nullptr;
    QLineEdit* second_ = nullptr;
};

}  // namespace vardo::gui
