/*
 * Asks the operator for a free-text comment, allowing OK only while the text is not empty; the
 * caller runs it modally and reads comment() once it is accepted.
 */
#include "log/log_note_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace vardo::gui {

LogNoteDialog::LogNoteDialog(QWidget* owner) : QDialog(owner), text_(new QPlainTextEdit), ok_(new QPushButton("OK")) {
    setObjectName("frmLogNote");
    setWindowTitle("アクティビティログにコメントを追加する");
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    auto* label = new QLabel("ユーザのコメント(&N):");
    label->setObjectName("lblNote");
    // The buddy lets the &N mnemonic put focus in the text box.
    label->setBuddy(text_);
    text_->setObjectName("txtNote");
    // Tab moves focus on to the buttons instead of inserting a tab character.
    text_->setTabChangesFocus(true);
    ok_->setObjectName("cmdOK");
    ok_->setDefault(true);
    ok_->setEnabled(false);
    auto* cancel = new QPushButton("キャンセル");
    cancel->setObjectName("cmdCancel");
    // Any text, even just spaces or newlines, enables OK; only an empty box disables it.
    connect(text_, &QPlainTextEdit::textChanged, this, [this] { ok_->setEnabled(!text_->toPlainText().isEmpty()); });
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(text_, 1);
    layout->addLayout(buttons);
    resize(420, 220);
}

QString LogNoteDialog::comment() const { return text_->toPlainText(); }

}  // namespace vardo::gui
