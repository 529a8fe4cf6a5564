// The options window: nine tabs over the settings record. OK checks the entries in order
// (app/core options_form) and stores every field; Cancel stores nothing.
#pragma once
#include <QDialog>
#include <functional>
#include <vector>

#include "vardo/app/settings.h"

class QTabWidget;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QLabel;
class QPushButton;
class QGroupBox;
class QCheckBox;
class QRadioButton;

namespace vardo::app {
class Prompter;
}

namespace vardo::gui {

// What the window shows of the drives: the speeds of all recorders and their underrun
// protection (8192 BURN-Proof, 16384 JustLink).
struct OptionsDrives {
    std::vector<int32_t> speeds;
    bool burnProof = false;
    bool justLink = false;
};

// Kept for the program's run: the tab last shown, and whether the restrictions password
// was given (until it is next changed).
struct OptionsRunState {
    int lastTab = 0;
    bool passwordGiven = false;
};

class OptionsWindow : public QDialog {
    Q_OBJECT
public:
    OptionsWindow(app::Settings& settings, const OptionsDrives& drives, OptionsRunState& state, app::Prompter& prompter,
                  QWidget* parent = nullptr);
    void accept() override;
    // A folder picker for the "..." button; tests replace it.
    void setFolderPicker(std::function<QString(const QString& title, const QString& start)> pick) {
        pickFolder_ = std::move(pick);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    void build();
    QWidget* generalTab();
    QWidget* viewTab();
    QWidget* dataTab();
    QWidget* audioTab();
    QWidget* tempTab();
    QWidget* blankTab();
    QWidget* roundsTab();
    QWidget* advancedTab();
    QWidget* restrictionsTab();
    QCheckBox* check(QWidget* parent, const char* name, const char* caption, int16_t app::Settings::*field);
    QCheckBox* check32(QWidget* parent, const char* name, const char* caption, int32_t app::Settings::*field);
    std::vector<QRadioButton*> choice(QWidget* parent, const char* name, std::initializer_list<const char*> captions,
                                      int32_t app::Settings::*field);
    void showSettings(const app::Settings& s);
    void take(app::Settings& s) const;
    void updateEnabling();
    void updateSizeLines();
    void updatePasswordState();
    void tabChosen(int index);

    app::Settings& settings_;
    app::Settings edited_;  // password changes land here until OK
    OptionsDrives drives_;
    OptionsRunState& state_;
    app::Prompter& prompter_;
    std::function<QString(const QString&, const QString&)> pickFolder_;
    std::vector<std::pair<QCheckBox*, std::function<void(app::Settings&, bool)>>> checkSetters_;
    std::vector<std::pair<QCheckBox*, std::function<bool(const app::Settings&)>>> checkGetters_;
    std::vector<std::pair<std::vector<QRadioButton*>, int32_t app::Settings::*>> choices_;
    int shownTab_ = 0;

    QTabWidget* tabs_ = nullptr;
    QComboBox* speed_ = nullptr;
    QComboBox* action_ = nullptr;
    QComboBox* verify_ = nullptr;
    QCheckBox* remember_ = nullptr;
    QGroupBox* burnFrame_ = nullptr;
    std::vector<QRadioButton*> burnProof_;
    QCheckBox* testRead_ = nullptr;
    QComboBox* logMax_ = nullptr;
    QCheckBox* noSessionLink_ = nullptr;
    QCheckBox* flatToolbar_ = nullptr;
    QLineEdit* tempFolder_ = nullptr;
    QLabel* freeSpace_ = nullptr;
    std::vector<QRadioButton*> blankMode_;
    QLineEdit* overburn_ = nullptr;
    QLineEdit* blankSectors_ = nullptr;
    QLabel* overburnSize_ = nullptr;
    QLabel* blankSize_ = nullptr;
    QRadioButton* trayManual_ = nullptr;
    QRadioButton* trayAuto_ = nullptr;
    QLineEdit* traySeconds_ = nullptr;
    QCheckBox* roundEndPause_ = nullptr;
    std::vector<QRadioButton*> roundEndTrays_;
    QComboBox* buffer_ = nullptr;
    std::vector<QRadioButton*> errorReport_;
    QLabel* passwordState_ = nullptr;
    QPushButton* removePassword_ = nullptr;
    QPlainTextEdit* osj_ = nullptr;
};

// The drives part of the window from the program's drive list.
struct OptionsDrivesSource {
    std::vector<std::vector<int32_t>> speeds;
    std::vector<int32_t> underrunProtection;
};
OptionsDrives optionsDrives(const OptionsDrivesSource& source);

}  // namespace vardo::gui
