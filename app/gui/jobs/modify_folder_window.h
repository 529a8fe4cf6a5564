// frmModifyFolder: where selected entries go on the disc (and, for one entry, its source).
// In adding mode it also offers the add modes of the options.
#pragma once
#include <QDialog>
#include <string>
#include <vector>

#include "vardo/app/data_layout.h"

class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QRadioButton;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

class ModifyFolderWindow : public QDialog {
    Q_OBJECT
public:
    ModifyFolderWindow(const std::string& discPath, const std::vector<std::string>& sources, bool adding,
                       int32_t addMode, app::Prompter& prompter, QWidget* parent = nullptr);
    // After OK: the normalised answer; empty discPath after Cancel.
    const app::Destination& answer() const { return answer_; }
    int32_t addMode() const;
    void accept() override;
    // How long the normalised text stays in view before the window closes (ms).
    void setShowResultFor(int ms) { showResultMs_ = ms; }

private:
    void fillChoices();
    app::Prompter& prompter_;
    app::Destination answer_;
    int showResultMs_ = 500;
    bool closing_ = false;
    QLineEdit* destination_;
    QPlainTextEdit* sources_;
    QPushButton* root_;
    QPushButton* selected_;
    QPushButton* full_;
    QRadioButton* addSelected_;
    QRadioButton* addFull_;
    QRadioButton* addAsk_;
};

}  // namespace vardo::gui
