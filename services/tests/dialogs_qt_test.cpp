#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QTimer>
#include <QTreeWidget>

#include "qosub.h"
#include "test_folder.h"

namespace {

QApplication& app() {
    // Tests have no display; the offscreen platform runs the same widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "qosub_tests";
    static char* argv[] = {name, nullptr};
    static QApplication a(argc, argv);
    return a;
}

}  // namespace

TEST(FileDialogs, MultipleSelectionGivesCountAndCrLfPaths) {
    app();
    qosub_test::TestFolder dir;
    for (const char* n : {"a.wav", "b.wav", "c.wav", "d.mp3"}) dir.file(n, 4);
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                d->selectFile("\"a.wav\" \"b.wav\" \"c.wav\"");
                QMetaObject::invokeMethod(d, "accept");
            }
    });
    std::vector<char> buffer(kQoSubPathListBuffer, 0);
    std::string start = dir.path().string();
    std::copy(start.begin(), start.end(), buffer.begin());
    int32_t n = GetFilenameForOpenOrSave(nullptr, 2, "追加", "Wave|*.wav|All|*.*", buffer.data());
    EXPECT_EQ(n, 3);
    auto p = dir.path().string();
    EXPECT_STREQ(buffer.data(), (p + "/a.wav\r\n" + p + "/b.wav\r\n" + p + "/c.wav\r\n").c_str());
    EXPECT_EQ(GetFilenameForOpenOrSave(nullptr, 3, "", "", buffer.data()), 0);
}

TEST(ListViewCells, ReadWriteAndFocus) {
    app();
    QTreeWidget tree;
    tree.setColumnCount(2);
    auto* row = new QTreeWidgetItem(&tree, QStringList{"ドライブ", "CD-R"});
    tree.setCurrentItem(row);
    char text[kQoSubCellBuffer];
    EXPECT_GT(GetLVItemText(&tree, 0, 0, text), 0);
    EXPECT_STREQ(text, "ドライブ");
    EXPECT_EQ(SetLVItemText(&tree, 0, 1, "DVD-R"), 1);
    EXPECT_EQ(row->text(1), "DVD-R");
    EXPECT_EQ(GetLVItemText(&tree, 1, 0, text), 0);
    EXPECT_EQ(SetLVItemText(&tree, 0, 2, "x"), 0);
    std::string longText(3000, 'x');
    EXPECT_EQ(SetLVItemText(&tree, 0, 0, longText.c_str()), 1);
    EXPECT_EQ(row->text(0).size(), 1024);
    EXPECT_EQ(RemoveLVFocus(&tree), 1);
    EXPECT_EQ(tree.currentItem(), nullptr);
}
