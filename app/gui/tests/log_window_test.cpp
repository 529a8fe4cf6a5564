// The log window over the activity log: ten thousand entries through the model, trimming,
// colours and icons, comments, the menus, and a close that only hides.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QHeaderView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <QTimer>

#include "gui_app.h"
#include "log/log_model.h"
#include "log/log_note_dialog.h"
#include "log/log_window.h"
#include "shell/message_window.h"
#include "test_support.h"

namespace vardo::gui {
namespace {

using test::app;

// Every entry gets the same date and time, so the row texts can be compared exactly.
app::EventLog::Clock fixedClock() {
    return [] { return std::pair<std::string, std::string>{"2026/12/13", "20:00:00"}; };
}

class LogWindowTest : public ::testing::Test {
protected:
    void SetUp() override { app(); }
    app::test::TempDir dir;
    app::EventLog log{fixedClock()};
};

TEST_F(LogWindowTest, TenThousandEntriesFollowTheLogThroughItsTrimming) {
    // With a maximum of 10000, the 10001 entries added next go one over the limit.
    log.setMaxEntries(10000);
    LogWindow w(log, dir / "LogEvnts.dta", nullptr);
    w.resize(540, 395);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTableView* list = w.findChild<QTableView*>("lvwLog");
    ASSERT_NE(list, nullptr);
    // Job numbers cycle from 0 to 19 and every entry has code 105. All 10001 rows show, so
    // trimming has not happened yet.
    for (int i = 0; i < 10001; ++i) log.add(i % 20, 105, "ジョブ " + std::to_string(i));
    EXPECT_EQ(list->model()->rowCount(), 10001);
    // The next entry first drops the oldest 1001.
    log.add(0, 109, "最後");
    ASSERT_EQ(log.entries().size(), 9001u);
    EXPECT_EQ(list->model()->rowCount(), 9001);
    // Entries 0 to 1000 were dropped, so row 0 is now entry 1001: 10001 - 1001 + 1 = 9001 rows.
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "ジョブ 1001");
    // The newest entry is selected and in view.
    EXPECT_EQ(list->currentIndex().row(), 9000);
    EXPECT_EQ(list->verticalScrollBar()->value(), list->verticalScrollBar()->maximum());
    // Rows are of one fixed height, so scrolling never measures ten thousand rows.
    EXPECT_EQ(list->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    // Scrolling to the top and painting must still produce a picture.
    list->verticalScrollBar()->setValue(0);
    QApplication::processEvents();
    EXPECT_FALSE(list->grab().isNull());
}

TEST_F(LogWindowTest, ColoursIconsAndTextsOfTheRows) {
    log.add(0, 101, "開始");
    log.add(1, 105, "ジョブ1");
    log.add(9, 207, "ジョブ9");
    log.add(8, 311, "ジョブ8");
    log.add(0, 401, "コメント");
    LogModel model(log);
    EXPECT_EQ(model.headerData(0, Qt::Horizontal, Qt::DisplayRole).toString(), "ログイベント");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal, Qt::DisplayRole).toString(), "説明");
    // The event column holds the code with a leading space, " - ", the date, two spaces and the
    // time.
    EXPECT_EQ(model.index(0, 0).data().toString(), " 101 - 2026/12/13  20:00:00");
    // Job 0 keeps the window text; jobs 1 and 9 share blue, job 8 purple.
    EXPECT_FALSE(model.index(0, 1).data(Qt::ForegroundRole).isValid());
    const QColor blue(0, 0, 255), purple(128, 0, 128);
    // The comment (code above 400) went after the selected (newest) entry: it is last.
    EXPECT_EQ(model.index(1, 0).data(Qt::ForegroundRole).value<QBrush>().color(), blue);
    EXPECT_EQ(model.index(2, 1).data(Qt::ForegroundRole).value<QBrush>().color(), blue);
    EXPECT_EQ(model.index(3, 1).data(Qt::ForegroundRole).value<QBrush>().color(), purple);
    // One picture per event class: 1, 2, 3 and 4 differ.
    QImage icons[4];
    // Rows 1 to 4 hold the codes 105, 207, 311 and 401, and each row's icon must differ from the
    // other three.
    for (int row = 1; row < 5; ++row)
        icons[row - 1] = model.index(row, 0).data(Qt::DecorationRole).value<QPixmap>().toImage();
    for (int a = 0; a < 4; ++a)
        for (int b = a + 1; b < 4; ++b) EXPECT_NE(icons[a], icons[b]) << a << " " << b;
    // The description column has no icon.
    EXPECT_FALSE(model.index(0, 1).data(Qt::DecorationRole).isValid());
}

TEST_F(LogWindowTest, TheHeaderNeverSortsAndCloseOnlyHides) {
    log.add(0, 311, "b");
    log.add(0, 101, "a");
    LogWindow w(log, dir / "LogEvnts.dta", nullptr);
    // The spy counts shownChanged signals from the first show through the close.
    QSignalSpy shown(&w, &LogWindow::shownChanged);
    w.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&w));
    QTableView* list = w.list();
    const QHeaderView* header = list->horizontalHeader();
    // The click lands just inside the first header section. The rows must keep the order they were
    // added in, with "b" first.
    QTest::mouseClick(list->horizontalHeader()->viewport(), Qt::LeftButton, {},
                      QPoint(header->sectionPosition(0) + 5, header->height() / 2));
    EXPECT_EQ(list->model()->index(0, 1).data().toString(), "b");
    EXPECT_FALSE(list->isSortingEnabled());
    w.close();
    EXPECT_FALSE(w.isVisible());
    // At least one signal for the show and one for the hide are expected, and the last one must
    // carry false.
    ASSERT_GE(shown.size(), 2);
    EXPECT_FALSE(shown.last().at(0).toBool());
    EXPECT_EQ(w.windowTitle(), "Quelto VardoCD Plus Log");
    // "閉じる(&C)" does the same; the window is there to show again.
    w.show();
    w.findChild<QAction*>("mnuLogClose")->trigger();
    EXPECT_FALSE(w.isVisible());
    // The print action exists but is hidden.
    EXPECT_FALSE(w.findChild<QAction*>("mnuLogPrint")->isVisible());
}

TEST_F(LogWindowTest, ACommentGoesAfterTheSelectedEntry) {
    log.add(0, 101, "一");
    log.add(0, 105, "二");
    log.add(0, 109, "三");
    LogWindow w(log, dir / "LogEvnts.dta", nullptr);
    w.show();
    // Selecting row 0 makes the comment land at index 1, between the first and second entries.
    w.list()->setCurrentIndex(w.model()->index(0, 0));
    // The queued callback runs once the note dialog's modal loop is up, so activeModalWidget finds
    // the dialog. A failed assertion inside it only leaves the callback.
    QTimer::singleShot(0, [] {
        auto* note = qobject_cast<LogNoteDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(note, nullptr);
        EXPECT_EQ(note->windowTitle(), "アクティビティログにコメントを追加する");
        auto* ok = note->findChild<QPushButton*>("cmdOK");
        EXPECT_FALSE(ok->isEnabled()) << "OK waits for a text";
        QTest::keyClicks(note->findChild<QPlainTextEdit*>("txtNote"), "check");
        EXPECT_TRUE(ok->isEnabled());
        ok->click();
    });
    w.findChild<QAction*>("mnuLogNote")->trigger();
    ASSERT_EQ(log.entries().size(), 4u);
    // The note is stored with a fixed prefix before the typed text.
    EXPECT_EQ(log.entries()[1].message, "ユーザのコメント - check");
    // After the note is added, the selection moves to the new comment.
    EXPECT_EQ(w.list()->currentIndex().row(), 1);
    // Cancel adds nothing.
    QTimer::singleShot(0, [] { QApplication::activeModalWidget()->close(); });
    w.addNote();
    EXPECT_EQ(log.entries().size(), 4u);
    // Saving keeps that order, in the file's line form.
    w.findChild<QAction*>("mnuLogSave")->trigger();
    const auto bytes = app::test::readBytes(dir / "LogEvnts.dta");
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), log.text());
    w.findChild<QAction*>("mnuLogCopy")->trigger();
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), log.text());
}

TEST_F(LogWindowTest, ClearingAsksWithNoPreselected) {
    log.add(0, 101, "一");
    LogWindow w(log, dir / "LogEvnts.dta", nullptr);
    // Return must leave the one entry in place, since no button is preselected. Y must answer yes
    // and clear the log.
    for (auto [key, left] : {std::pair{Qt::Key_Return, size_t(1)}, std::pair{Qt::Key_Y, size_t(0)}}) {
        QTimer::singleShot(0, [key = key] {
            auto* box = qobject_cast<MessageWindow*>(QApplication::activeModalWidget());
            ASSERT_NE(box, nullptr);
            QTest::keyClick(box, key);
        });
        w.findChild<QAction*>("mnuLogClear")->trigger();
        EXPECT_EQ(log.entries().size(), left);
    }
}

TEST_F(LogWindowTest, APlaceOffTheScreenIsCentred) {
    LogWindow w(log, dir / "LogEvnts.dta", nullptr);
    // Placing from an empty rectangle is expected to give the window its default size of 540 by
    // 395.
    w.placeFrom(app::WindowRect{});  // the first start's far-off left
    EXPECT_EQ(w.size(), QSize(540, 395));
    w.placeFrom(app::WindowRect{1500, 1500, 6000, 4500});
    // Each stored value shows as one fifteenth of itself: 1500 gives 100, 6000 gives 400 and 4500
    // gives 300. place() returns the rectangle in its stored units.
    EXPECT_EQ(w.geometry(), QRect(100, 100, 400, 300));
    EXPECT_EQ(w.place(), (app::WindowRect{1500, 1500, 6000, 4500}));
}

}  // namespace
}  // namespace vardo::gui
