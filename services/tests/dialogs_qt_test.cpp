/*
 * Drives the Qt-backed services through real widgets: a file dialog answered by a timer, a tree
 * widget's cells, a PDF printer built from stored setup blocks, the page-setup text parser and the
 * clipboard's URL list. Each widget test first calls app(), which creates the one QApplication the
 * process may have and keeps it until exit. Results come back the way the services hand them out:
 * counts as return values, text in caller buffers with paths separated by CR LF, and printers
 * through an integer context that must be released.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QUrl>
#include <QFileDialog>
#include <QTimer>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QTreeWidget>
#include <filesystem>

#include "page_setup.h"
#include "qosub.h"
#include "test_folder.h"

namespace {

// The first call fixes the platform and builds the application; later calls only return it, so
// QT_QPA_PLATFORM is set only before that first construction.
QApplication& app() {
    // Tests have no display; the offscreen platform runs the same widgets.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // QApplication keeps references to argc and argv for its whole life, so they are statics
    // rather than locals.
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
    // The dialog blocks inside GetFilenameForOpenOrSave, so the answer is queued beforehand: the
    // zero-delay timer fires once the dialog's event loop runs, finds the visible file dialog
    // among the top-level widgets, selects three names in the quoted multi-file form and accepts.
    QTimer::singleShot(0, [] {
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* d = qobject_cast<QFileDialog*>(w); d && d->isVisible()) {
                d->selectFile("\"a.wav\" \"b.wav\" \"c.wav\"");
                QMetaObject::invokeMethod(d, "accept");
            }
    });
    // The buffer goes in holding the start folder and comes out holding the selection.
    std::vector<char> buffer(kQoSubPathListBuffer, 0);
    std::string start = dir.path().string();
    std::copy(start.begin(), start.end(), buffer.begin());
    int32_t n = GetFilenameForOpenOrSave(nullptr, 2, "追加", "Wave|*.wav|All|*.*", buffer.data());
    EXPECT_EQ(n, 3);
    auto p = dir.path().string();
    // Each path is absolute and each one, the last included, ends in CR LF.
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
    // Row 1 does not exist and column 2 is past the two columns; both are refused with 0.
    EXPECT_EQ(GetLVItemText(&tree, 1, 0, text), 0);
    EXPECT_EQ(SetLVItemText(&tree, 0, 2, "x"), 0);
    std::string longText(3000, 'x');
    // 3000 characters are accepted but stored cut to 1024.
    EXPECT_EQ(SetLVItemText(&tree, 0, 0, longText.c_str()), 1);
    EXPECT_EQ(row->text(0).size(), 1024);
    EXPECT_EQ(RemoveLVFocus(&tree), 1);
    EXPECT_EQ(tree.currentItem(), nullptr);
}

TEST(PrinterSetup, PdfPrinterFromStoredBlocksAndPageSetupText) {
    app();
    qosub_test::TestFolder dir;
    // The "pdf:" prefix asks for PDF output to the named file instead of a system printer.
    std::string names = "pdf:" + (dir.path() / "label.pdf").string();
    std::vector<char> nameBlock(kQoSubPrinterBlock, 0), modeBlock(kQoSubPrinterBlock, 0);
    std::copy(names.begin(), names.end(), nameBlock.begin());
    // Unknown keys, a non-numeric resolution and an out-of-range colour are dropped while the
    // valid pairs still apply; orientation=1 gives landscape.
    std::string mode = "pageSize=" + std::to_string(QPageSize::A4) + ";orientation=1;copies=2;junk;resolution=abc;colour=9;";
    std::copy(mode.begin(), mode.end(), modeBlock.begin());
    int32_t nameLength = static_cast<int32_t>(names.size()), modeLength = static_cast<int32_t>(mode.size());
    int32_t context = 0;
    ASSERT_EQ(PrinterSetup(nullptr, 3, &context, nameBlock.data(), &nameLength, modeBlock.data(), &modeLength), 1);
    auto* printer = static_cast<QPrinter*>(QoSub_PrinterOfContext(context));
    ASSERT_NE(printer, nullptr);
    EXPECT_EQ(printer->outputFormat(), QPrinter::PdfFormat);
    EXPECT_EQ(printer->pageLayout().orientation(), QPageLayout::Landscape);
    EXPECT_EQ(printer->pageLayout().pageSize().id(), QPageSize::A4);
    EXPECT_EQ(printer->copyCount(), 2);
    {
        // Destroying the painter at the end of the block ends the print job, which is when the PDF
        // is written, so the file size is checked after it.
        QPainter painter(printer);
        painter.drawText(100, 100, "VardoCD");
    }
    EXPECT_GT(std::filesystem::file_size(dir.path() / "label.pdf"), 0u);
    // The blocks come back in their stored form.
    EXPECT_EQ(std::string(nameBlock.data()), names);
    auto back = qosub::parsePageSetup(std::string(modeBlock.data(), static_cast<size_t>(modeLength)));
    EXPECT_EQ(back.orientation, 1);
    EXPECT_EQ(back.copies, 2);
    // Releasing a context twice gives -1 the second time, and a released context yields no
    // printer.
    EXPECT_EQ(QoSub_ReleaseContext(context), 1);
    EXPECT_EQ(QoSub_PrinterOfContext(context), nullptr);
    EXPECT_EQ(QoSub_ReleaseContext(context), -1);

    std::string missing = "No Such Printer";
    std::fill(nameBlock.begin(), nameBlock.end(), 0);
    std::copy(missing.begin(), missing.end(), nameBlock.begin());
    nameLength = static_cast<int32_t>(missing.size());
    // A printer name that cannot be found gives -3; mode 7 with the same blocks gives -2.
    EXPECT_EQ(PrinterSetup(nullptr, 3, &context, nameBlock.data(), &nameLength, modeBlock.data(), &modeLength), -3);
    EXPECT_EQ(PrinterSetup(nullptr, 7, &context, nameBlock.data(), &nameLength, modeBlock.data(), &modeLength), -2);
}

// The expected structs hold page size, a field none of these cases sets, then copies, colour,
// duplex and resolution. Out-of-range values (copies 0 or 1000, orientation 2), empty keys and a
// value with trailing junk are dropped, so in "colour=1x;colour=1" only the second pair counts.
TEST(PrinterSetup, PageSetupTextKeepsOnlyValidValues) {
    struct Case {
        const char* text;
        qosub::PageSetup expected;
    } cases[] = {
        {"", {}},
        {"copies=3;", {-1, -1, 3, -1, -1, 0}},
        {"copies=0;copies=1000;orientation=2;", {}},
        {"duplex=1;resolution=600;pageSize=5", {5, -1, 0, -1, 1, 600}},
        {"=;;==;colour=1x;colour=1", {-1, -1, 0, 1, -1, 0}},
    };
    for (const auto& c : cases) {
        auto p = qosub::parsePageSetup(c.text);
        EXPECT_EQ(p, c.expected) << c.text;
        // Formatting and parsing again must give the same struct, so the text form loses nothing
        // the parser kept.
        EXPECT_EQ(qosub::parsePageSetup(qosub::formatPageSetup(p)), p) << c.text;
    }
}

TEST(Clipboard, DropListGivesLocalPathsWithCrLf) {
    app();
    auto* data = new QMimeData;
    // The https URL is not a local file and is skipped; setMimeData gives the clipboard ownership
    // of data.
    data->setUrls({QUrl::fromLocalFile("/media/cd/トラック01.wav"), QUrl("https://example.org/x"),
                   QUrl::fromLocalFile("/home/u/b c.mp3")});
    QGuiApplication::clipboard()->setMimeData(data);
    char text[kQoSubDropBuffer];
    // The count covers local paths only, and the paths keep their spaces and non-ASCII characters
    // as plain text.
    EXPECT_EQ(GetHDrop(nullptr, text), 2);
    EXPECT_STREQ(text, "/media/cd/トラック01.wav\r\n/home/u/b c.mp3\r\n");
    QGuiApplication::clipboard()->clear();
    // An empty clipboard gives 0 and still writes an empty string.
    EXPECT_EQ(GetHDrop(nullptr, text), 0);
    EXPECT_STREQ(text, "");
}
