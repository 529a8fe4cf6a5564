/*
 * Drives the disc label editor and two label print dialogs through their own controls and checks
 * the records, files and printouts they produce. EditorRig builds the editor with every outside
 * dialog replaced by a hook: file and picture pickers return whatever path the test set, colour
 * and font pickers return fixed answers, and the printer writes numbered PDFs into the test
 * folder. Saved labels are reopened in a second editor on the same settings, and printed PDFs are
 * read back with pdftotext and rendered with pdftoppm for a pixel comparison against a stored
 * reference image.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QComboBox>
#include <QImage>
#include <QPlainTextEdit>
#include <QPrinter>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTest>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "gui_app.h"
#include "labels/disc_face_canvas.h"
#include "labels/disc_face_editor.h"
#include "labels/print_only_dialog.h"
#include "labels/print_position_dialog.h"
#include "test_support.h"
#include "vardo/app/label_printer.h"

namespace vardo::gui {
namespace {

using app::test::ScriptedPrompter;
using app::test::TempDir;

// A missing control records a failure naming it and still returns null.
template <class T>
T* child(QWidget& w, const char* name) {
    T* c = w.findChild<T*>(name);
    if (!c) ADD_FAILURE() << "no control " << name;
    return c;
}

// Output images go to $VARDO_ARTEFACTS/labels, or to the labels folder under artefacts beside the
// build's bin when that variable is unset. The folder is created if needed.
std::filesystem::path artefacts() {
    const char* dir = std::getenv("VARDO_ARTEFACTS");
    std::filesystem::path keep = dir ? dir : VARDO_BIN_DIR "/../artefacts";
    std::filesystem::create_directories(keep / "labels");
    return keep / "labels";
}

// The editor with its dialogs scripted: files come from `next`, colours are fixed.
struct EditorRig {
    TempDir dir;
    app::Settings settings = app::defaultSettings();
    ScriptedPrompter prompter;
    QString nextFile;
    QString nextPicture;
    std::unique_ptr<DiscFaceEditor> editor;

    // The printer setting names a PDF folder inside the test's own dir.
    EditorRig() {
        test::app();
        settings.printerSettings = "pdf:" + (dir / "printed").string();
        editor = makeEditor();
        editor->show();
    }
    // Each call builds a fresh editor on the rig's settings and prompter, so a second editor sees
    // the label history the first one left. The colour hook always gives (255, 250, 205), which
    // the label stores as 0x00CDFAFF: blue CD, green FA, red FF.
    std::unique_ptr<DiscFaceEditor> makeEditor() {
        LabelEditorScope scope{settings, prompter};
        scope.dialogs.labelFile = [this](QWidget*, bool, const QString&) { return nextFile; };
        scope.dialogs.picture = [this](QWidget*) { return nextPicture; };
        scope.dialogs.colour = [](QWidget*, const QColor&) -> std::optional<QColor> { return QColor(255, 250, 205); };
        // Whatever font comes in, the answer has size 400 twips and weight 700, so the stored font
        // reads "Arial,400,700,0,0".
        scope.dialogs.font = [](QWidget*, const app::LabelFont& f, int32_t) -> std::optional<std::pair<app::LabelFont, int32_t>> {
            app::LabelFont big = f;
            big.sizeTwips = 400;
            big.weight = 700;
            return std::make_pair(big, 0x00800000);  // navy
        };
        // Each print goes to the next numbered PDF in the printed folder, so the first is
        // label-0001.pdf.
        scope.labelPrinter = [this]() -> std::unique_ptr<QPrinter> {
            auto p = std::make_unique<QPrinter>(QPrinter::HighResolution);
            p->setOutputFormat(QPrinter::PdfFormat);
            p->setOutputFileName(QString::fromStdString(app::nextLabelPdf(dir / "printed").string()));
            p->setPageSize(QPageSize(QPageSize::Letter));
            return p;
        };
        auto e = std::make_unique<DiscFaceEditor>(std::move(scope));
        // Without this, close() would delete an editor the unique_ptr still owns.
        e->setAttribute(Qt::WA_DeleteOnClose, false);
        e->resize(900, 620);
        return e;
    }
    // ASSERT_TRUE only stops this helper; the calling test goes on.
    void trigger(const char* name) {
        QAction* a = editor->findChild<QAction*>(name);
        ASSERT_TRUE(a) << name;
        a->trigger();
    }
    // A 60 by 40 blue image with a white diagonal from (10, 0) to (49, 39), saved as a PNG under
    // pictures.
    std::filesystem::path picture() {
        QImage img(60, 40, QImage::Format_RGB32);
        img.fill(QColor(30, 90, 200));
        for (int i = 0; i < 40; ++i) img.setPixelColor(i + 10, i, Qt::white);
        auto p = dir / "pictures" / "logo.png";
        std::filesystem::create_directories(p.parent_path());
        img.save(QString::fromStdString(p.string()));
        return p;
    }
};

// A label made with the editor's own controls: picture, zoom, background, text with a
// field from the menu, font, alignment.
void makeLabel(EditorRig& rig) {
    DiscFaceEditor& e = *rig.editor;
    rig.nextPicture = QString::fromStdString(rig.picture().string());
    rig.trigger("btbSelectImage");
    child<QSpinBox>(e, "txtZoom")->setValue(2000);
    child<QSpinBox>(e, "txtX")->setValue(-600);
    child<QSpinBox>(e, "txtY")->setValue(-2700);
    QTest::mouseClick(child<QPushButton>(e, "btnFill"), Qt::LeftButton);
    auto* text = child<QPlainTextEdit>(e, "txtText");
    text->setFocus();
    text->insertPlainText(QString::fromUtf8("ディスクフェース"));  // as an input method commits it
    // Return is stored in the label's text as "\r\n".
    QTest::keyClick(text, Qt::Key_Return);
    QTest::keyClicks(text, "No.");
    // The first field from the menu inserts "{c3,1,1}" at the cursor.
    rig.trigger("mnuField1");
    QTest::mouseClick(child<QPushButton>(e, "btnFont"), Qt::LeftButton);
    auto* align = child<QComboBox>(e, "cmbAlign");
    align->setCurrentIndex(1);
    // setCurrentIndex alone does not emit activated(), so the signal is sent as a user's choice
    // would send it.
    emit align->activated(1);
}

TEST(DiscFaceEditor, LabelMadeWithTheControlsSavesAndReopensEqual) {
    EditorRig rig;
    makeLabel(rig);
    const app::DiscFaceRecord& made = rig.editor->document().label();
    EXPECT_EQ(made.backgroundColor, 0x00CDFAFF);
    EXPECT_EQ(made.picture().state, app::kObjectPicture);
    EXPECT_EQ(made.picture().imageWidth, 900);
    EXPECT_EQ(made.picture().width, 18000);
    EXPECT_EQ(made.picture().x, -600);
    // The record keeps "\r\n" while the text box shows "\n".
    EXPECT_EQ(made.textBlock().text, "ディスクフェース\r\nNo.{c3,1,1}");
    EXPECT_EQ(made.textBlock().font, "Arial,400,700,0,0");
    EXPECT_EQ(made.textBlock().color, 0x00800000);
    EXPECT_EQ(made.textBlock().align, app::kAlignCentre);
    EXPECT_EQ(rig.editor->windowTitle(), QString::fromUtf8("無題 - ディスクフェースエディタ"));

    const auto file = rig.dir / "labels" / "made.qof";
    std::filesystem::create_directories(file.parent_path());
    // Save As takes its path from the file hook.
    rig.nextFile = QString::fromStdString(file.string());
    rig.trigger("mnuSaveAs");
    ASSERT_TRUE(rig.prompter.told.empty()) << rig.prompter.told.front();
    EXPECT_FALSE(rig.editor->document().changed());
    // The saved file goes to the front of the label history.
    EXPECT_EQ(rig.settings.labelFiles[0], file.string());
    EXPECT_EQ(rig.editor->windowTitle(), QString::fromStdString(file.string()) + QString::fromUtf8(" - ディスクフェースエディタ"));
    // The picture was put beside the label, so the label finds it again.
    EXPECT_EQ(rig.editor->document().label().picture().imagePath, "logo.png");

    // A second editor on the same rig reads the file back and must show an identical record, the
    // picture and the text.
    auto again = rig.makeEditor();
    ASSERT_TRUE(again->openFile(file));
    EXPECT_TRUE(rig.prompter.told.empty());
    EXPECT_EQ(again->document().label(), rig.editor->document().label());
    EXPECT_FALSE(again->images().picture.isNull());
    EXPECT_EQ(child<QPlainTextEdit>(*again, "txtText")->toPlainText(), QString::fromUtf8("ディスクフェース\nNo.{c3,1,1}"));
    EXPECT_EQ(child<QSpinBox>(*again, "txtZoom")->value(), 2000);
}

TEST(DiscFaceEditor, DraggingTheTextOnTheDiscMovesIt) {
    EditorRig rig;
    auto* text = child<QPlainTextEdit>(*rig.editor, "txtText");
    QTest::keyClicks(text, "MOVE ME");
    auto* canvas = child<DiscFaceCanvas>(*rig.editor, "picDisc");
    const app::LabelView v = canvas->view();
    const app::LabelObject before = rig.editor->document().label().textBlock();
    // The press lands 200 twips right of and 100 below the text's origin, converted to canvas
    // pixels.
    const QPoint on(int(v.toViewX(before.x + 200)), int(v.toViewY(before.y + 100)));
    QTest::mousePress(canvas, Qt::LeftButton, {}, on);
    QTest::mouseMove(canvas, on + QPoint(40, 20));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, on + QPoint(40, 20));
    const app::LabelObject& after = rig.editor->document().label().textBlock();
    // A drag of 40 by 20 pixels moves the text by that many pixels over pixelsPerTwip, within one
    // twip.
    EXPECT_NEAR(after.x - before.x, 40 / v.pixelsPerTwip(), 1);
    EXPECT_NEAR(after.y - before.y, 20 / v.pixelsPerTwip(), 1);

    // A press away from every object moves nothing.
    const app::LabelObject kept = after;
    // A press in the canvas corner at (2, 2) followed by a release elsewhere must leave the text
    // where it was.
    QTest::mousePress(canvas, Qt::LeftButton, {}, QPoint(2, 2));
    QTest::mouseRelease(canvas, Qt::LeftButton, {}, QPoint(60, 60));
    EXPECT_EQ(rig.editor->document().label().textBlock(), kept);
}

TEST(DiscFaceEditor, PrintedLabelRendersLikeItsReference) {
    EditorRig rig;
    DiscFaceEditor& e = *rig.editor;
    rig.nextPicture = QString::fromStdString(rig.picture().string());
    rig.trigger("btbSelectImage");
    child<QSpinBox>(e, "txtZoom")->setValue(1000);  // 9000 x 6000 twips: reaches past the ring
    child<QSpinBox>(e, "txtX")->setValue(-1500);
    child<QSpinBox>(e, "txtY")->setValue(-3600);
    QTest::mouseClick(child<QPushButton>(e, "btnFill"), Qt::LeftButton);
    child<QPlainTextEdit>(e, "txtText")->insertPlainText(QString::fromUtf8("ディスクフェース"));
    QTest::mouseClick(child<QPushButton>(e, "btnFont"), Qt::LeftButton);
    // Centred below the hub hole.
    auto* align = child<QComboBox>(e, "cmbAlign");
    align->setCurrentIndex(1);
    emit align->activated(1);
    // moveText takes a relative move, so subtracting the current position puts the text at x 0 and
    // y 1400.
    e.edit().moveText(0 - e.document().label().textBlock().x, 1400 - e.document().label().textBlock().y);
    rig.trigger("mnuPrint");
    ASSERT_TRUE(rig.prompter.told.empty()) << rig.prompter.told.front();
    // The first print from this rig is label-0001.pdf.
    const auto pdf = rig.dir / "printed" / "label-0001.pdf";
    ASSERT_TRUE(std::filesystem::exists(pdf));
    EXPECT_NE(test::commandOutput("pdftotext -enc UTF-8 '" + pdf.string() + "' -").find("ディスクフェース"), std::string::npos);

    const std::string base = (rig.dir / "page").string();
    // -singlefile makes pdftoppm write exactly base + ".png" at 36 dpi.
    ASSERT_EQ(std::system(("pdftoppm -r 36 -png -singlefile '" + pdf.string() + "' '" + base + "'").c_str()), 0);
    QImage page(QString::fromStdString(base + ".png"));
    ASSERT_FALSE(page.isNull());
    page = page.convertToFormat(QImage::Format_RGB32);
    page.save(QString::fromStdString((artefacts() / "editor_print.png").string()));

    const QString refPath = QStringLiteral(VARDO_SOURCE_DIR "/app/gui/tests/reference/label_editor_print.png");
    // With VARDO_MAKE_REFERENCE set, this run's page becomes the reference it is then compared
    // against.
    if (qEnvironmentVariableIsSet("VARDO_MAKE_REFERENCE")) page.save(refPath);
    QImage ref(refPath);
    ASSERT_FALSE(ref.isNull()) << "no reference rendering";
    ref = ref.convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(ref.size(), page.size());
    // A pixel counts as different when its red, green and blue differences sum above 96. Fewer
    // than 1 in 200 pixels may differ.
    int differ = 0;
    for (int y = 0; y < ref.height(); ++y)
        for (int x = 0; x < ref.width(); ++x) {
            const QColor a = ref.pixelColor(x, y), b = page.pixelColor(x, y);
            if (std::abs(a.red() - b.red()) + std::abs(a.green() - b.green()) + std::abs(a.blue() - b.blue()) > 96) ++differ;
        }
    // Glyph edges may shift by a pixel between font builds; anything more is a fault.
    EXPECT_LT(differ, ref.width() * ref.height() / 200) << differ << " pixels differ";

    // At 36 dpi a pixel is 40 twips: the centre at (144, 108), the ring 83.9 pixels out.
    auto near = [](QColor c, QColor want) {
        return std::abs(c.red() - want.red()) < 24 && std::abs(c.green() - want.green()) < 24 &&
               std::abs(c.blue() - want.blue()) < 24;
    };
    // The picture covers x -1500..7500 and y -3600..2400 twips around the centre.
    struct Spot {
        const char* what;
        int x, y;
        QColor want;
    };
    // At 40 twips a pixel, (+20, -40) is (800, -1600) twips, inside the picture. (+70, -70) is
    // about 99 pixels out, past the 83.9-pixel ring, so it is clipped white. (-60, 0) is -2400
    // twips, left of the picture, so it shows the background.
    for (const Spot& s : {Spot{"hub hole", 144, 108, Qt::white},
                          Spot{"picture inside the ring", 144 + 20, 108 - 40, QColor(30, 90, 200)},
                          Spot{"picture clipped at the outer edge", 144 + 70, 108 - 70, Qt::white},
                          Spot{"background beside the picture", 144 - 60, 108, QColor(255, 250, 205)},
                          Spot{"page outside the disc", 10, 10, Qt::white}})
        EXPECT_TRUE(near(page.pixelColor(s.x, s.y), s.want)) << s.what << " " << page.pixelColor(s.x, s.y).name().toStdString();
}

// Each refused file must leave the text being edited, the changed flag, the history and the title
// as they were.
TEST(DiscFaceEditor, DamagedFilesAreRefusedAndNothingElseChanges) {
    EditorRig rig;
    QTest::keyClicks(child<QPlainTextEdit>(*rig.editor, "txtText"), "being edited");
    const app::DiscFaceRecord before = rig.editor->document().label();
    const auto history = rig.settings.labelFiles;

    app::DiscFaceRecord good;
    good.textBlock() = app::newTextObject();
    good.textBlock().text = "{c3,1,1}";
    auto bytes = *app::encodeDiscFace(good);
    app::DiscFaceRecord wide = good;
    wide.textBlock().text = "{c100000,1,1}";
    auto wideBytes = *app::encodeDiscFace(wide);
    // Three files from a valid encoding: one cut 3 bytes short, one with a changed byte, and one
    // whose field asks for a width of 100000.
    std::vector<std::pair<std::string, std::vector<uint8_t>>> cases = {
        {"truncated.qof", {bytes.begin(), bytes.end() - 3}},
        {"wrong-mark.qof", bytes},
        {"huge-field.qof", wideBytes},
    };
    // Flips byte 1 of the second case's copy only.
    cases[1].second[1] ^= 0x55;
    for (const auto& [name, content] : cases) {
        const auto file = rig.dir / name;
        std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(content.data()), std::streamsize(content.size()));
        // Cleared so that each case must add exactly one message.
        rig.prompter.told.clear();
        EXPECT_FALSE(rig.editor->openFile(file)) << name;
        ASSERT_EQ(rig.prompter.told.size(), 1u) << name;
        EXPECT_EQ(rig.prompter.told[0], "ファイル「" + file.string() + "」は無効かまたは壊れています。");
        EXPECT_EQ(rig.editor->document().label(), before) << name;
        EXPECT_TRUE(rig.editor->document().changed());
        EXPECT_EQ(rig.settings.labelFiles, history);
        EXPECT_EQ(child<QPlainTextEdit>(*rig.editor, "txtText")->toPlainText(), "being edited");
        EXPECT_EQ(rig.editor->windowTitle(), QString::fromUtf8("無題 - ディスクフェースエディタ"));
    }
}

TEST(DiscFaceEditor, ClosingAChangedLabelAsksAndCancelKeepsTheWindow) {
    EditorRig rig;
    QTest::keyClicks(child<QPlainTextEdit>(*rig.editor, "txtText"), "x");
    // Cancel to the save question must keep the window, so close() returns false after asking
    // once.
    rig.prompter.answers = {app::Answer::Cancel};
    EXPECT_FALSE(rig.editor->close());
    ASSERT_EQ(rig.prompter.asked.size(), 1u);
    EXPECT_EQ(rig.prompter.asked[0], "ファイル「無題」は更新されています。変更を保存しますか?");
    // Yes saves through the file picker before the window goes.
    const auto file = rig.dir / "kept.qof";
    rig.nextFile = QString::fromStdString(file.string());
    // Yes on an untitled label saves through the file hook to kept.qof before the window closes.
    rig.prompter.answers = {app::Answer::Yes};
    EXPECT_TRUE(rig.editor->close());
    auto saved = app::loadLabelFile(file);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->textBlock().text, "x");
}

TEST(PrintPositionDialog, PresetsRangesAndOk) {
    test::app();
    app::Settings settings = app::defaultSettings();
    ScriptedPrompter prompter;
    PrintPositionDialog d(settings, prompter, nullptr);
    d.show();
    // A new dialog shows a default-constructed position.
    EXPECT_EQ(d.shown(), app::PrintPosition{});
    // The Min preset gives outer 6000 and inner 2600, the Max preset 6810 and 880.
    QTest::mouseClick(child<QPushButton>(d, "btnMin"), Qt::LeftButton);
    EXPECT_EQ(d.shown().outer, 6000);
    EXPECT_EQ(d.shown().inner, 2600);
    QTest::mouseClick(child<QPushButton>(d, "btnMax"), Qt::LeftButton);
    EXPECT_EQ(d.shown().outer, 6810);
    EXPECT_EQ(d.shown().inner, 880);
    auto* outer = child<QSpinBox>(d, "txtOuter");
    EXPECT_EQ(outer->singleStep(), 5);
    // 5990 and 6820 lie just outside 6000 to 6810; each is shown red and OK leaves the layout
    // setting untouched.
    for (int bad : {5990, 6820}) {
        outer->setValue(bad);
        EXPECT_TRUE(outer->styleSheet().contains("red")) << bad;
        d.accept();  // refused while out of range
        EXPECT_EQ(settings.labelEditorLayout, app::defaultSettings().labelEditorLayout);
    }
    outer->setValue(6500);
    EXPECT_FALSE(outer->styleSheet().contains("red"));
    child<QSpinBox>(d, "txtCentreX")->setValue(6000);
    child<QRadioButton>(d, "optCropMarks")->setChecked(true);
    // The stored layout keeps inner 880 from Max, the outer 6500, the centre x 6000 and the
    // unchanged fourth value. Crop marks store frame mode 2.
    d.accept();
    EXPECT_EQ(settings.labelEditorLayout, "880,6500,6000,4320");
    EXPECT_EQ(settings.labelFrameMode, 2);

    // "初期設定(&D)" brings the defaults back, which new settings use too.
    PrintPositionDialog again(settings, prompter, nullptr);
    EXPECT_EQ(again.shown(), (app::PrintPosition{880, 6500, 6000, 4320}));
    QTest::mouseClick(child<QPushButton>(again, "btnDefaults"), Qt::LeftButton);
    EXPECT_EQ(again.shown(), app::parsePrintPosition(app::defaultSettings().labelEditorLayout));
}

TEST(PrintOnlyDialog, PrintsEachCopyWithItsNumber) {
    test::app();
    TempDir dir;
    app::Settings settings = app::defaultSettings();
    settings.printerSettings = "pdf:" + (dir / "out").string();
    ScriptedPrompter prompter;
    app::DiscFaceRecord label;
    label.textBlock() = app::newTextObject();
    label.textBlock().text = "COPY {c2,1,1}";
    label.textBlock().x = -1000;
    label.textBlock().y = 1500;
    ASSERT_TRUE(app::saveLabelFile(dir / "l.qof", label));

    PrintOnlyScope scope{settings, prompter};
    // The pause hook does nothing, so copies print one after another without waiting.
    scope.pause = [](int) {};
    PrintOnlyDialog d(std::move(scope));
    d.show();
    auto* print = child<QPushButton>(d, "btnPrint");
    // Print stays off until a file name is entered.
    EXPECT_FALSE(print->isEnabled());
    child<QComboBox>(d, "cmbFile")->setEditText(QString::fromStdString((dir / "l.qof").string()));
    EXPECT_TRUE(print->isEnabled());
    child<QSpinBox>(d, "txtCopies")->setValue(2);
    QTest::mouseClick(print, Qt::LeftButton);
    EXPECT_EQ(d.statusText(), QString::fromUtf8("正常に終了しました。"));
    EXPECT_EQ(settings.labelFiles[0], (dir / "l.qof").string());
    // Copy n prints its number in the field, so copy 1 reads "COPY 01" in label-0001.pdf and copy
    // 2 "COPY 02" in label-0002.pdf.
    for (int n : {1, 2}) {
        const auto pdf = dir / "out" / ("label-000" + std::to_string(n) + ".pdf");
        EXPECT_NE(test::commandOutput("pdftotext '" + pdf.string() + "' -").find("COPY 0" + std::to_string(n)), std::string::npos) << n;
    }
    EXPECT_TRUE(prompter.told.empty());
}

}  // namespace
}  // namespace vardo::gui
