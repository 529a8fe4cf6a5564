/*
 * Builds a modal password dialog with one masked box, or two in Set mode, and passes OK through
 * the overridden accept. Set mode needs non-empty, matching text; Ask mode leaves the verdict to
 * the check callback. A rejected entry beeps, selects the first box's text and keeps the window
 * open. password() returns the first box's text, which callers read after the dialog is accepted.
 */
#include "options/password_window.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardo::gui {

namespace {
// Each box stops taking characters after 12, so a longer password cannot be typed at all.
constexpr int kMaxPassword = 12;

QLineEdit* passwordBox(QWidget* parent, const char* name) {
    auto* box = new QLineEdit(parent);
    box->setObjectName(name);
    // The limit applies to both boxes, so in Set mode the two entries are always compared at equal
    // maximum length.
    box->setMaxLength(kMaxPassword);
    box->setEchoMode(QLineEdit::Password);
    return box;
}
}  // namespace

// second_ stays null in Ask mode, which is safe because accept reads it only in Set mode.
PasswordWindow::PasswordWindow(Mode mode, std::function<bool(const QString&)> check, QWidget* parent)
    : QDialog(parent), mode_(mode), check_(std::move(check)) {
    setObjectName("frmPassword");
    setWindowTitle(QStringLiteral("制限パスワード"));
    auto* form = new QFormLayout;
    first_ = passwordBox(this, "txtPassword");
    auto* firstLabel = new QLabel(QStringLiteral("パスワード(&P):"), this);
    // The buddy link lets the label's & mnemonic move focus to the box.
    firstLabel->setBuddy(first_);
    form->addRow(firstLabel, first_);
    if (mode_ == Mode::Set) {
        second_ = passwordBox(this, "txtPasswordAgain");
        auto* secondLabel = new QLabel(QStringLiteral("同じパスワード(&S):"), this);
        secondLabel->setBuddy(second_);
        form->addRow(secondLabel, second_);
    }
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName("btnOK");
    buttons->button(QDialogButtonBox::Cancel)->setObjectName("btnCancel");
    buttons->button(QDialogButtonBox::Cancel)->setText(QStringLiteral("キャンセル"));
    // QDialog::accept is virtual, so this connection reaches the override below and its checks run
    // before the dialog closes.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(buttons);
}

QString PasswordWindow::password() const { return first_->text(); }

void PasswordWindow::accept() {
    // An Ask window without a check function refuses every entry, because an empty std::function
    // tests false. In Set mode, only the first box is tested for emptiness; equal text means the
    // second box is non-empty as well.
    const bool ok = mode_ == Mode::Set ? !first_->text().isEmpty() && first_->text() == second_->text()
                                       : check_ && check_(first_->text());
    if (!ok) {
        QApplication::beep();
        // Selecting the wrong entry lets the next keystrokes replace it.
        first_->selectAll();
        first_->setFocus();
        return;
    }
    QDialog::accept();
}

}  // namespace vardo::gui
