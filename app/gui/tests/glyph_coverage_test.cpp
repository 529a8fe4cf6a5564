// Japanese that renders: the font the program picks draws every character of every text it
// shows: the menus, toolbars, status bar and windows as built, and every text literal of
// the program's sources (the messages live there, each in one place).
#include <QAction>
#include <QDirIterator>
#include <QFileInfo>
#include <QFile>
#include <QFontMetrics>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRegularExpression>
#include <QAbstractButton>
#include <QGroupBox>
#include <QTreeWidget>

#include "log/log_model.h"
#include "log/log_note_dialog.h"
#include "log/log_window.h"
#include "shell/app_font.h"
#include "shell/help_windows.h"
#include "tools/small_drive_windows.h"
#include "shell_fixture.h"
#include "vardo/app/message_style.h"
#include "vardo/app/shell_texts.h"

namespace vardo::gui::test {
namespace {

// Each test collects every missing character into one list and reports the whole list at the end,
// instead of failing at the first gap.
class GlyphCoverage : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        font = japaneseFont();
        // Without font merging, Qt cannot borrow glyphs from fallback fonts, so a character counts
        // as covered only if the chosen font has it.
        font.setStyleStrategy(QFont::NoFontMerging);
    }
    // Every character of `text` that the font lacks, with where it was found.
    void check(const QString& text, const QString& where) {
        const QFontMetrics m(font);
        for (char32_t c : text.toUcs4()) {
            // Control characters and DEL are skipped, so line breaks inside texts are not
            // reported.
            if (c < 0x20 || c == 0x7F) continue;
            // Reports the code point as at least four hex digits, with the text and the object it
            // came from.
            if (!m.inFontUcs4(c)) missing << QString("U+%1 in \"%2\" (%3)").arg(uint(c), 4, 16, QChar('0')).arg(text, where);
        }
        // Every checked text is counted, including empty ones; the counts are compared with lower
        // bounds at the end of each test.
        ++texts;
    }
    // Covers action texts and tooltips, labels, buttons, group-box titles, tree headers and the
    // window title, for every matching child of the given widget.
    void walk(QWidget* root) {
        for (QAction* a : root->findChildren<QAction*>()) {
            check(a->text(), a->objectName());
            check(a->toolTip(), a->objectName());
        }
        for (QLabel* l : root->findChildren<QLabel*>()) check(l->text(), l->objectName());
        for (QAbstractButton* b : root->findChildren<QAbstractButton*>()) check(b->text(), b->objectName());
        for (QGroupBox* g : root->findChildren<QGroupBox*>()) check(g->title(), g->objectName());
        for (QTreeWidget* t : root->findChildren<QTreeWidget*>())
            for (int c = 0; c < t->columnCount(); ++c) check(t->headerItem()->text(c), t->objectName());
        check(root->windowTitle(), root->objectName());
    }
    QFont font;
    QStringList missing;
    int texts = 0;
};

TEST_F(GlyphCoverage, TheChosenFontIsAJapaneseFamily) {
    const QFontMetrics m(font);
    // One sample each of hiragana, full-width and half-width katakana, a kanji and the middle dot.
    for (char32_t c : {U'あ', U'ア', U'ｱ', U'漢', U'・'}) EXPECT_TRUE(m.inFontUcs4(c)) << font.family().toStdString();
}

TEST_F(GlyphCoverage, EveryWindowTextHasItsGlyphs) {
    useJobs();
    fillDrives({drive(0, 0, 0x7, "PLEXTOR PX-W8432T")});
    commands->refresh();
    walk(window.get());
    app::EventLog log;
    LogWindow logWindow(log, "unused", nullptr);
    walk(&logWindow);
    for (int c = 0; c < 2; ++c) check(logWindow.model()->headerData(c, Qt::Horizontal, Qt::DisplayRole).toString(), "lvwLog");
    LogNoteDialog note(nullptr);
    walk(&note);
    DiscColorsWindow colours(nullptr);
    walk(&colours);
    AboutWindow about(nullptr, true);
    walk(&about);
    TipWindow tip(nullptr, 0, false);
    walk(&tip);
    // The tips of the day are not shown by the window just built, so they are checked from the
    // list itself.
    for (std::string_view t : app::tipsOfTheDay()) check(QString::fromUtf8(t.data(), qsizetype(t.size())), "frmTip");
    // Message styles 0 to 6 each have their button captions checked.
    for (uint32_t style = 0; style <= 6; ++style)
        for (const auto& b : app::decodeMessageStyle(style).buttons) check(QString::fromStdString(b.caption), "frmMyMsgBox");
    // The count guards against the walk silently finding almost no texts.
    EXPECT_GT(texts, 300);
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
}

TEST_F(GlyphCoverage, EveryTextOfTheProgramsSourcesHasItsGlyphs) {
    // String literals of the program, its windows and its libraries' messages.
    const QRegularExpression literal(R"re("((?:[^"\\\n]|\\.)*)")re");
    int files = 0;
    for (const char* folder : {"app/core/src", "app/core/include", "app/gui", "services"}) {
        QDirIterator it(QString(VARDO_SOURCE_DIR) + "/" + folder, {"*.cpp", "*.h"}, QDir::Files,
                        QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString path = it.next();
            // Test sources are skipped, so only texts the program can show are checked.
            if (path.contains("/tests/")) continue;
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
            ++files;
            const QString text = QString::fromUtf8(f.readAll());
            for (auto m = literal.globalMatch(text); m.hasNext();) {
                const QString s = m.next().captured(1);
                bool wide = false;
                // Only literals with some non-ASCII character are checked; plain ASCII literals
                // are skipped.
                for (QChar c : s) wide = wide || c.unicode() >= 0x80;
                if (wide) check(s, QFileInfo(path).fileName());
            }
        }
    }
    // More than 50 files must be found, so a wrong source path fails instead of passing with
    // nothing checked.
    EXPECT_GT(files, 50);
    EXPECT_TRUE(missing.isEmpty()) << missing.join("\n").toStdString();
}

}  // namespace
}  // namespace vardo::gui::test
