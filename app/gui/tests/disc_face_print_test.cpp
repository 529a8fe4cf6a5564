/*
 * Prints a saved disc label to a Letter-size PDF and checks the result in two ways: pdftotext must
 * find the label's text, and a 72 dpi rendering from pdftoppm must show the right colours at
 * chosen pixels. The label is written to disk with saveLabelFile and read back by PrintDiscFace,
 * so loading the file is part of what is tested. A second case cuts the file short and expects one
 * message and no PDF. Both cases use a prompter that records every message it is told.
 */
#include <gtest/gtest.h>

#include <QImage>
#include <QPrinter>
#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "gui_app.h"
#include "labels/disc_face_print.h"
#include "test_support.h"

namespace vardo::gui {
namespace {

using app::test::TempDir;

// Prompter that keeps each text it is told, so a test can check that printing reported nothing or
// exactly one error; every question is answered with Cancel.
struct Told : app::Prompter {
    std::vector<std::string> texts;
    void tell(std::string_view t, app::MessageIcon) override { texts.emplace_back(t); }
    app::Answer ask(std::string_view, app::Buttons, app::MessageIcon, app::Answer) override { return app::Answer::Cancel; }
};

// Points the printer at a PDF file on portrait Letter paper; the pixel positions in the first test
// assume this page layout.
void pdfPrinter(QPrinter& printer, const std::filesystem::path& pdf) {
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(QString::fromStdString(pdf.string()));
    printer.setPageSize(QPageSize(QPageSize::Letter));
    printer.setPageOrientation(QPageLayout::Portrait);
}

// A label with a light blue ring, a red picture that reaches past the outer edge, a tile
// named outside the label's folder, and centred text with a creation number.
app::DiscFaceRecord sampleLabel() {
    app::DiscFaceRecord r;
    r.backgroundColor = 0x00FFC080;  // R 0x80, G 0xC0, B 0xFF
    r.backgroundBitmap = "../green.png";
    app::LabelObject& p = r.picture();
    p.state = app::kObjectPicture;
    p.imagePath = "red.png";
    p.imageWidth = p.imageHeight = 300;
    // In pixels at 72 dpi this is 180 left of the centre and 70 wide, so the picture starts well
    // past the outer radius of 167.75.
    p.x = -3600;
    p.y = -600;
    p.width = 1400;
    p.height = 1200;
    p.zoom = 400;
    r.textBlock() = app::newTextObject();
    // The test prints with 7 as the fifth argument of PrintDiscFace and expects the placeholder to
    // come out as 007.
    r.textBlock().text = "ディスク No.{c3,1,1}\r\nVOLUME";
    r.textBlock().x = 0;
    // 1400 twips is 70 pixels below the centre, outside the 60 pixel hub radius.
    r.textBlock().y = 1400;  // below the hub hole
    r.textBlock().align = app::kAlignCentre;
    return r;
}

TEST(DiscFacePrint, PdfHoldsTheLabelInsideThePrintableRing) {
    test::app();
    TempDir dir;
    auto folder = dir / "labels";
    std::filesystem::create_directories(folder);
    QImage red(20, 20, QImage::Format_RGB32);
    red.fill(Qt::red);
    ASSERT_TRUE(red.save(QString::fromStdString((folder / "red.png").string())));
    QImage green(20, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    // The tile goes one level above the labels folder, where "../green.png" points, so the ring
    // check can show that the tile is not drawn.
    ASSERT_TRUE(green.save(QString::fromStdString((dir / "green.png").string())));
    auto labelPath = folder / "disc.qof";
    ASSERT_TRUE(app::saveLabelFile(labelPath, sampleLabel()));

    auto pdf = dir / "disc.pdf";
    QPrinter printer(QPrinter::HighResolution);
    pdfPrinter(printer, pdf);
    Told told;
    ASSERT_TRUE(PrintDiscFace(told, printer, labelPath, 1, 7, 1, app::PrintPosition{}));
    // A successful print must not tell the user anything.
    EXPECT_TRUE(told.texts.empty());

    const std::string text = test::commandOutput("pdftotext -enc UTF-8 '" + pdf.string() + "' - 2>&1");
    EXPECT_NE(text.find("ディスク No.007"), std::string::npos) << text;
    EXPECT_NE(text.find("VOLUME"), std::string::npos) << text;

    // At 72 dpi one pixel is 20 twips: the centre at (288, 216), outer radius 167.75 and
    // inner radius 60 pixels.
    const std::string base = (dir / "page").string();
    ASSERT_EQ(std::system(("pdftoppm -r 72 -png -singlefile '" + pdf.string() + "' '" + base + "'").c_str()), 0);
    QImage page(QString::fromStdString(base + ".png"));
    ASSERT_FALSE(page.isNull());
    const char* artefacts = std::getenv("VARDO_ARTEFACTS");
    // The saved page is only kept for a person to inspect; no assertion reads it.
    std::filesystem::path keep = artefacts ? artefacts : VARDO_BIN_DIR "/../artefacts";
    std::filesystem::create_directories(keep);
    page.save(QString::fromStdString((keep / "disc_face_print.png").string()));

    // Allows each channel to differ by up to 11, to absorb antialiasing and colour conversion in
    // the rasterised PDF.
    auto near = [](QColor c, QColor want) {
        return std::abs(c.red() - want.red()) < 12 && std::abs(c.green() - want.green()) < 12 &&
               std::abs(c.blue() - want.blue()) < 12;
    };
    const QColor white(255, 255, 255), ring(0x80, 0xC0, 0xFF), pictureRed(255, 0, 0);
    struct Spot {
        const char* what;
        int x, y;
        QColor want;
    };
    // Spot 112 is 176 pixels left of the centre, beyond the outer radius, so the picture is cut
    // off there; spot 140 is 148 pixels left, inside the ring. Spot (400, 130) is about 141 pixels
    // from the centre and (380, 300) about 125, so both fall between the radii of 60 and 167.75
    // and must show the ring colour.
    for (const Spot& s : {Spot{"page outside the disc", 20, 20, white},
                          Spot{"picture past the outer edge", 112, 216, white},
                          Spot{"picture inside the ring", 140, 216, pictureRed},
                          Spot{"ring, no tile from outside the folder", 400, 130, ring},
                          Spot{"ring below right", 380, 300, ring},
                          Spot{"hub hole", 288, 216, white},
                          Spot{"just outside the outer edge", 288 + 172, 216, white}})
        EXPECT_TRUE(near(page.pixelColor(s.x, s.y), s.want)) << s.what << " " << page.pixelColor(s.x, s.y).name().toStdString();
}

TEST(DiscFacePrint, DamagedLabelPrintsNothing) {
    test::app();
    TempDir dir;
    auto labelPath = dir / "bad.qof";
    ASSERT_TRUE(app::saveLabelFile(labelPath, sampleLabel()));
    // Cutting the saved file to 100 bytes makes it unreadable as a label.
    std::filesystem::resize_file(labelPath, 100);
    auto pdf = dir / "bad.pdf";
    QPrinter printer(QPrinter::HighResolution);
    pdfPrinter(printer, pdf);
    Told told;
    EXPECT_FALSE(PrintDiscFace(told, printer, labelPath, 1, 1, 1, app::PrintPosition{}));
    ASSERT_EQ(told.texts.size(), 1u);
    EXPECT_EQ(told.texts[0], "ファイル「" + labelPath.string() + "」は無効かまたは壊れています。");
    // Failure is reported before any output is made, so the PDF file must not exist.
    EXPECT_FALSE(std::filesystem::exists(pdf));
}

}  // namespace
}  // namespace vardo::gui
