// frmLogNote: the operator's comment for the activity log.
#pragma once
#include <QDialog>

class QPlainTextEdit;
class QPushButton;

namespace vardo::gui {

class LogNoteDialog : public QDialog {
    Q_OBJECT
public:
    explicit LogNoteDialog(QWidget* owner);
    QString comment() const;

private:
    QPlainTextEdit* text_;
    QPushButton* ok_;
};

}  // namespace vardo::gui
