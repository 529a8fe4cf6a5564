/*
 * Drives the options dialog, which edits a Settings value in place. Fields must come back
 * unchanged when only shown, each control must write only its own field on accept, and a failed
 * check must keep the dialog open on its tab with one message. Controls enable and disable one
 * another as choices change, and the restrictions tab sits behind a password. Each test builds the
 * window from a copy of the fixture's settings, drive info, run state and a ScriptedPrompter whose
 * told list records the messages shown. accept() validates and stores; reject() stores nothing.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTimer>
#include <functional>

#include "gui_app.h"
#include "options/options_window.h"
#include "options/password_window.h"
#include "vardo/app/options_form.h"
#include "test_support.h"

using namespace vardo::gui;
using vardo::app::Settings;

namespace {

using test::app;

// Finds a control by object name. When it is missing, this records a non-fatal failure naming the
// control and returns null.
template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) ADD_FAILURE() << "no control " << name;
    return c;
}

// Answers the next modal window (the password window) once the event loop reaches it.
void onNextModal(std::function<void(QWidget*)> act) {
    // Deferred with a zero timer so it runs inside the modal loop that the next call opens. If no
    // modal window is up on that first tick, it records a failure instead of waiting.
    QTimer::singleShot(0, [act] {
        QWidget* w = QApplication::activeModalWidget();
        if (!w) {
            ADD_FAILURE() << "no modal window";
            return;
        }
        act(w);
    });
}

class OptionsWindowTest : public ::testing::Test {
protected:
    // The temp folder points at a fresh temporary directory so the folder check on accept can
    // pass. The three speeds fill cmbSpeed, with 24 as its second item, and burnProof keeps
    // fraBurnProof shown.
    void SetUp() override {
        app();
        settings = vardo::app::defaultSettings();
        settings.tempFolder = dir.path().string();
        drives.speeds = {24, 16, 8};
        drives.burnProof = true;
    }
    vardo::app::test::TempDir dir;
    Settings settings;
    OptionsDrives drives;
    OptionsRunState state;
    vardo::app::test::ScriptedPrompter prompter;
};

// Every field of the window with a value other than its default.
Settings everyFieldChanged(const std::string& temp) {
    // Starts from the defaults, so fields the window does not hold keep their default values.
    Settings s = vardo::app::defaultSettings();
    s.tempFolder = temp;
    s.showStarter = 0, s.rememberLastSettings = 0, s.newJobSpeed = 16, s.newJobAction = 4, s.newJobVerify = 3;
    s.newJobDrives = 2, s.maximizeFirstJob = 0, s.newJobSessionLink = -1, s.countOnlyGood = -1, s.addMode = 2;
    s.blankSizeMode = 2, s.overburnSectors = 7000, s.blankSectors = 400000, s.driveMix = 0, s.readErrorMode = 1;
    s.trayCloseSeconds = 45, s.roundEndTrays = 2, s.roundEndPause = 1, s.checkReadable = 0, s.stopOnUnreadable = -1;
    s.checkDvdVideo = 0, s.burnProofMode = 0, s.testReadSpeed = 0, s.playSounds = 0, s.autorunShield = 0;
    s.bufferUnits = 2048, s.showConfirmation = 0, s.showResult = 0, s.toolbarStyle = 0, s.gridLines = 0, s.showLogo = 0;
    s.sizesInSectors = 0, s.showUpcIsrc = -1, s.copyUpcIsrc = 0, s.showPregaps = -1, s.copyPregaps = 0;
    s.logMaxEntries = 10000, s.fullErrorReport = -1, s.restrictCopy = -1, s.restrictExtract = -1;
    s.restrictCompilation = -1, s.allowedOsj = "972701\r\n972803\r\n";
    // Set through the helper because the stored field does not hold the plain text, as the
    // password test checks.
    vardo::app::setRestrictionPassword(s, "SECRET");
    return s;
}

TEST_F(OptionsWindowTest, EveryFieldRoundTripsThroughTheWindow) {
    // Runs twice, once with the defaults and once with the changed fields, so a control that loses
    // or rewrites any value shows up as a difference.
    for (const Settings& start : {settings, everyFieldChanged(dir.path().string())}) {
        Settings s = start;
        state.passwordGiven = true;
        OptionsWindow w(s, drives, state, prompter);
        w.accept();
        EXPECT_EQ(w.result(), QDialog::Accepted);
        // Settings are compared whole with ==, so a change to any field, shown or not, fails this
        // check.
        EXPECT_TRUE(s == start) << "the window changed a field it only showed";
        EXPECT_TRUE(prompter.told.empty());
    }
}

TEST_F(OptionsWindowTest, EachControlStoresItsOwnField) {
    const Settings before = settings;
    Settings s = settings;
    OptionsWindow w(s, drives, state, prompter);
    // Every box flipped, every last choice taken, every list at its last item.
    for (auto* c : w.findChildren<QCheckBox*>()) c->setChecked(!c->isChecked());
    // Taking the last item of each list gives newJobSpeed 8, the slowest of the fixture's speeds,
    // newJobAction 5 and newJobVerify 4.
    for (auto* c : w.findChildren<QComboBox*>()) c->setCurrentIndex(c->count() - 1);
    // The radio buttons are named by field and choice number. For example, optBlankSize1 stores
    // blankSizeMode 1 and optDriveMix0 stores driveMix 0.
    for (const char* last : {"optNewJobDrives2", "optBurnProof1", "optAddMode2", "optBlankSize1", "optTrayClose1",
                             "optRoundEndTrays2", "optErrorReport1", "optDriveMix0", "optReadError1"})
        child<QRadioButton>(w, last)->setChecked(true);
    child<QLineEdit>(w, "txtTraySeconds")->setText("12");
    child<QLineEdit>(w, "txtOverburn")->setText("6000");
    // Spaces are trimmed and empty lines are dropped, so the text is stored as one code with a CR
    // LF ending, "972701\r\n".
    child<QPlainTextEdit>(w, "txtOsj")->setPlainText(" 972701 \n\n");
    w.accept();
    // If accept was refused, the last message from the prompter is printed, naming the check that
    // stopped it.
    ASSERT_EQ(w.result(), QDialog::Accepted) << (prompter.told.empty() ? "" : prompter.told.back());
    EXPECT_EQ(s.rememberLastSettings, 0);
    EXPECT_EQ(s.newJobSpeed, 8);
    EXPECT_EQ(s.newJobAction, 5);
    EXPECT_EQ(s.newJobVerify, 4);
    EXPECT_EQ(s.newJobDrives, 2);
    EXPECT_EQ(s.burnProofMode, 1);
    // The expected value is the opposite of the starting value because the toggle loop flipped the
    // box.
    EXPECT_EQ(s.testReadSpeed, before.testReadSpeed == 0 ? 1 : 0);
    EXPECT_EQ(s.showStarter, 0);
    EXPECT_EQ(s.toolbarStyle, 0);
    EXPECT_EQ(s.logMaxEntries, 10000);
    EXPECT_EQ(s.newJobSessionLink, -1);
    EXPECT_EQ(s.addMode, 2);
    EXPECT_EQ(s.checkReadable, 0);
    EXPECT_EQ(s.stopOnUnreadable, -1);
    EXPECT_EQ(s.blankSizeMode, 1);
    EXPECT_EQ(s.overburnSectors, 6000);
    EXPECT_EQ(s.trayCloseSeconds, 12);
    EXPECT_EQ(s.roundEndTrays, 2);
    EXPECT_EQ(s.bufferUnits, 2048);
    EXPECT_EQ(s.fullErrorReport, -1);
    EXPECT_EQ(s.driveMix, 0);
    EXPECT_EQ(s.readErrorMode, 1);
    EXPECT_EQ(s.restrictCopy, -1);
    EXPECT_EQ(s.showPregaps, -1);
    EXPECT_EQ(s.copyUpcIsrc, 0);
    EXPECT_EQ(s.allowedOsj, "972701\r\n");
    // recentJobs has no control in the window, so it must survive accept unchanged.
    EXPECT_EQ(s.recentJobs, before.recentJobs) << "fields the window does not hold stay";
}

TEST_F(OptionsWindowTest, AFailedCheckSelectsItsTabSaysWhyAndKeepsTheWindow) {
    struct Case {
        const char* control;
        const char* text;
        int tab;
    };
    // Each case gives a control, a value its check rejects and the tab that must then be selected.
    // 61 tray seconds fails while 12 and 45 pass; 4999 blank sectors fails while 400000 passes.
    for (auto c : {Case{"txtTempFolder", "C:", 4}, Case{"txtTempFolder", "relative/tmp", 4}, Case{"txtTraySeconds", "61", 6},
                   Case{"txtBlankSectors", "4999", 5}}) {
        Settings s = settings;
        OptionsWindow w(s, drives, state, prompter);
        // The blank-sectors box is enabled only by optBlankSize2, so that choice is made before
        // its value is tested.
        if (std::string(c.control) == "txtBlankSectors") child<QRadioButton>(w, "optBlankSize2")->setChecked(true);
        auto* tabs = child<QTabWidget>(w, "tabOptions");
        // Starting on tab 1 shows that the failing check moves the selection rather than leaving
        // it.
        tabs->setCurrentIndex(1);
        child<QLineEdit>(w, c.control)->setText(c.text);
        // Cleared so the count below covers only the message from this accept.
        prompter.told.clear();
        w.accept();
        EXPECT_NE(w.result(), QDialog::Accepted) << c.control;
        EXPECT_EQ(tabs->currentIndex(), c.tab) << c.control;
        EXPECT_EQ(prompter.told.size(), 1u) << c.control;
        EXPECT_TRUE(s == settings) << "nothing stored";
    }
    Settings s = settings;
    OptionsWindow w(s, drives, state, prompter);
    // The second code has only five digits, so the OSJ check fails, selects tab 8 and reports the
    // invalid code.
    child<QPlainTextEdit>(w, "txtOsj")->setPlainText("972701\n97270");
    w.accept();
    EXPECT_EQ(child<QTabWidget>(w, "tabOptions")->currentIndex(), 8);
    EXPECT_EQ(prompter.told.back(), "無効なOSJコードです。");
}

TEST_F(OptionsWindowTest, EnableRulesFollowTheChoices) {
    Settings s = settings;
    // With burnProofMode 1 the test-read-speed box starts disabled.
    s.burnProofMode = 1;
    OptionsWindow w(s, drives, state, prompter);
    EXPECT_FALSE(child<QCheckBox>(w, "chkTestReadSpeed")->isEnabled()) << "protection always on";
    child<QRadioButton>(w, "optBurnProof0")->click();
    EXPECT_TRUE(child<QCheckBox>(w, "chkTestReadSpeed")->isEnabled());
    child<QCheckBox>(w, "chkTestReadSpeed")->setChecked(true);
    // Moving to choice 2 unticks the box that choice 0 had allowed to be ticked.
    child<QRadioButton>(w, "optBurnProof2")->click();
    EXPECT_FALSE(child<QCheckBox>(w, "chkTestReadSpeed")->isChecked());

    // Ticking remember-last disables the new-job lists; unticking it enables them again.
    child<QCheckBox>(w, "chkRememberLast")->setChecked(true);
    EXPECT_FALSE(child<QComboBox>(w, "cmbSpeed")->isEnabled());
    child<QCheckBox>(w, "chkRememberLast")->setChecked(false);
    EXPECT_TRUE(child<QComboBox>(w, "cmbAction")->isEnabled());

    // Round-end choice 0 forces the pause box on and locks it; choice 1 unlocks it.
    child<QRadioButton>(w, "optRoundEndTrays0")->click();
    EXPECT_TRUE(child<QCheckBox>(w, "chkRoundEndPause")->isChecked());
    EXPECT_FALSE(child<QCheckBox>(w, "chkRoundEndPause")->isEnabled());
    child<QRadioButton>(w, "optRoundEndTrays1")->click();
    EXPECT_TRUE(child<QCheckBox>(w, "chkRoundEndPause")->isEnabled());

    // With the default tray-close choice, the seconds box is disabled and shows 30; choosing
    // optTrayClose1 enables it.
    EXPECT_FALSE(child<QLineEdit>(w, "txtTraySeconds")->isEnabled());
    EXPECT_EQ(child<QLineEdit>(w, "txtTraySeconds")->text(), "30");
    child<QRadioButton>(w, "optTrayClose1")->setChecked(true);
    EXPECT_TRUE(child<QLineEdit>(w, "txtTraySeconds")->isEnabled());
    // optBlankSize2 swaps which size box is editable: blank sectors on, overburn off.
    child<QRadioButton>(w, "optBlankSize2")->setChecked(true);
    EXPECT_TRUE(child<QLineEdit>(w, "txtBlankSectors")->isEnabled());
    EXPECT_FALSE(child<QLineEdit>(w, "txtOverburn")->isEnabled());
    child<QLineEdit>(w, "txtBlankSectors")->setText("360000");
    // 360000 sectors are shown as 703.13MB and 80:00, that is 360000 × 2048 / 1048576 = 703.125 MB
    // and 360000 / 75 / 60 = 80 minutes.
    EXPECT_EQ(child<QLabel>(w, "lblBlankSize")->text(), "703.13MB - 80:00");
    EXPECT_EQ(child<QComboBox>(w, "cmbBuffer")->currentText(), "512   (18.8MB)");
    EXPECT_EQ(child<QComboBox>(w, "cmbSpeed")->itemText(1), "24x");
    EXPECT_EQ(child<QWidget>(w, "fraBurnProof")->isHidden(), false);

    // The default button restores the text from defaultTempFolderText and refreshes the free-space
    // label, whose text ends in a closing bracket.
    child<QPushButton>(w, "btnDefaultTemp")->click();
    EXPECT_EQ(child<QLineEdit>(w, "txtTempFolder")->text().toStdString(), vardo::app::defaultTempFolderText());
    EXPECT_TRUE(child<QLabel>(w, "lblFreeSpace")->text().endsWith(")"));

}

TEST_F(OptionsWindowTest, TheRestrictionsTabAsksForThePasswordInAnyCase) {
    vardo::app::setRestrictionPassword(settings, "Secret");
    Settings s = settings;
    OptionsWindow w(s, drives, state, prompter);
    auto* tabs = child<QTabWidget>(w, "tabOptions");
    // The answer is queued before the tab change, because selecting tab 8 opens the password
    // window modally and blocks until it closes.
    onNextModal([](QWidget* m) { m->findChild<QPushButton*>("btnCancel")->click(); });
    tabs->setCurrentIndex(8);
    // Cancelling falls back to tab 0 and leaves passwordGiven false.
    EXPECT_EQ(tabs->currentIndex(), 0) << "Cancel selects the first tab";
    EXPECT_FALSE(state.passwordGiven);

    onNextModal([](QWidget* m) {
        EXPECT_EQ(m->objectName(), "frmPassword");
        auto* box = m->findChild<QLineEdit*>("txtPassword");
        // The password box takes at most 12 characters.
        EXPECT_EQ(box->maxLength(), 12);
        box->setText("wrong");
        m->findChild<QPushButton*>("btnOK")->click();
        EXPECT_TRUE(m->isVisible()) << "a wrong password keeps the window";
        // The password was set as Secret and sEcReT is accepted, so the check ignores letter case.
        box->setText("sEcReT");
        m->findChild<QPushButton*>("btnOK")->click();
    });
    tabs->setCurrentIndex(8);
    EXPECT_EQ(tabs->currentIndex(), 8);
    EXPECT_TRUE(state.passwordGiven);
    EXPECT_EQ(child<QLabel>(w, "lblPasswordState")->text(), "(Password)");

    // Setting a new one takes two equal boxes; removing shows "(No password)".
    onNextModal([](QWidget* m) {
        m->findChild<QLineEdit*>("txtPassword")->setText("abc");
        // A mismatched confirmation keeps the window open; the matching one then closes it.
        m->findChild<QLineEdit*>("txtPasswordAgain")->setText("abd");
        m->findChild<QPushButton*>("btnOK")->click();
        EXPECT_TRUE(m->isVisible());
        m->findChild<QLineEdit*>("txtPasswordAgain")->setText("abc");
        m->findChild<QPushButton*>("btnOK")->click();
    });
    child<QPushButton>(w, "btnSetPassword")->click();
    w.accept();
    // Set as abc and matched with ABC, so this check also ignores case.
    EXPECT_TRUE(vardo::app::restrictionPasswordMatches(s, "ABC"));
    EXPECT_EQ(s.restrictionPassword.find("ABC"), std::string::npos) << "never stored in the clear";

    Settings cleared = s;
    OptionsWindow again(cleared, drives, state, prompter);
    // Remove changes the label at once, but reject leaves the password stored in cleared.
    child<QPushButton>(again, "btnRemovePassword")->click();
    EXPECT_EQ(child<QLabel>(again, "lblPasswordState")->text(), "(No password)");
    again.reject();
    EXPECT_TRUE(vardo::app::hasRestrictionPassword(cleared)) << "Cancel stores nothing";
}

}  // namespace
