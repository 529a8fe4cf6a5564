/*
 * Exercises the disc-face label editor's logic without a window: hit testing of the picture and
 * the text by their drawn extent under a fixed text measure, splitting of label text into lines,
 * the view's twip-to-pixel mapping and zoom steps, and LabelDocument's edits, saving, opening and
 * refusal of damaged files. LabelDocument holds the label, its path and a changed flag. Edits set
 * the flag, while a successful save, an open or newLabel clears it. Saving copies a picture into
 * the label's folder, and names read from an opened file resolve only inside that folder.
 */
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "vardo/app/label_editor.h"
#include "vardo/app/label_fields.h"

namespace vardo::app {
namespace {

using test::TempDir;

// Every character 100 twips wide, lines 300 twips high.
const TextMeasure kMeasure{[](std::string_view line) { return 100.0 * double(line.size()); }, 300};

// The temporary stream is destroyed at the end of the statement, so the bytes are flushed and the
// file is closed before the caller opens it.
void writeFile(const std::filesystem::path& p, std::string_view bytes) {
    std::ofstream(p, std::ios::binary) << bytes;
}

TEST(LabelEditor, ClicksCatchThePictureAndTheTextByTheirDrawnExtent) {
    DiscFaceRecord label;
    LabelObject& pic = label.picture();
    pic.state = kObjectPicture;
    pic.x = -1000;
    pic.y = -1000;
    pic.width = 100;  // zoomed below 240: caught as drawn, 240 wide
    pic.height = 2000;
    LabelObject& text = label.textBlock();
    text = newTextObject();
    text.text = "ABCD\r\nAB";  // 400 twips at its widest, two lines: 600 high
    text.x = 2000;
    text.y = 0;

    struct Case {
        const char* what;
        int32_t align;
        double x, y;
        LabelPart want;
    };
    // Worked extents under kMeasure: the picture spans x -1000..-760 (240 drawn) with a 15-twip
    // margin, so -1014 hits and -1016 misses. Left-aligned text spans 2000..2400 with a 30-twip
    // margin, so 1971 hits and 2431 misses. Centred text spans 1800..2200, and right-aligned text
    // spans 1600..2000.
    for (const Case& c : {
             Case{"picture inside", 0, -900, 0, LabelPart::Picture},
             Case{"picture's drawn minimum width", 0, -1000 + 230, 0, LabelPart::Picture},
             Case{"picture's 15-twip margin", 0, -1000 - 14, -1000 - 14, LabelPart::Picture},
             Case{"beyond the margin", 0, -1000 - 16, 0, LabelPart::None},
             Case{"left text from its anchor", kAlignLeft, 2000 + 390, 10, LabelPart::Text},
             Case{"left text, 30-twip margin", kAlignLeft, 2000 - 29, 10, LabelPart::Text},
             Case{"left text, past its widest line", kAlignLeft, 2000 + 431, 10, LabelPart::None},
             Case{"second line counts", kAlignLeft, 2010, 590, LabelPart::Text},
             Case{"below the last line", kAlignLeft, 2010, 610, LabelPart::None},
             Case{"centred text left of its anchor", kAlignCentre, 2000 - 220, 10, LabelPart::Text},
             Case{"centred text, too far right", kAlignCentre, 2000 + 240, 10, LabelPart::None},
             Case{"right text ends at its anchor", kAlignRight, 2000 - 390, 10, LabelPart::Text},
             Case{"right text, nothing right of the anchor", kAlignRight, 2000 + 40, 10, LabelPart::None},
         }) {
        // Only the alignment changes between cases; the text's anchor and lines and the picture
        // stay as set above.
        text.align = c.align;
        EXPECT_EQ(hitTest(label, c.x, c.y, kMeasure), c.want) << c.what;
    }
    // The text lies over the picture: it is tested first.
    text.align = kAlignLeft;
    // The text's anchor is moved onto the picture's corner, so one point lies inside both parts.
    text.x = -1000;
    text.y = -1000;
    EXPECT_EQ(hitTest(label, -990, -990, kMeasure), LabelPart::Text);
    // With no text there is no text extent, so the same point falls through to the picture.
    text.text.clear();
    EXPECT_EQ(hitTest(label, -990, -990, kMeasure), LabelPart::Picture);
}

// Lines split at CRLF. An empty middle line survives, one final break adds no empty line, and
// empty text gives no lines at all.
TEST(LabelEditor, TextLinesGetTheirFinalBreakAndKeepEmptyLines) {
    EXPECT_EQ(labelTextLines("A\r\n\r\nB"), (std::vector<std::string>{"A", "", "B"}));
    EXPECT_EQ(labelTextLines("A\r\n\r\nB\r\n"), labelTextLines("A\r\n\r\nB"));
    EXPECT_EQ(labelTextLines(""), std::vector<std::string>{});
}

TEST(LabelEditor, ViewMapsTwipsToPixelsAroundTheAreaCentre) {
    // A height of 300 px over 6720 + 2 × 240 = 7200 twips gives the scale. Twip 0 maps to the
    // area's centre x of 200, and y grows downward: 3600 twips lies 150 px below the centre at
    // 150, so 300.
    LabelView v{400, 300, 100, 6720};
    EXPECT_DOUBLE_EQ(v.pixelsPerTwip(), 300.0 / 7200);  // ring plus 240 each side fills the height
    EXPECT_DOUBLE_EQ(v.toViewX(0), 200);
    EXPECT_DOUBLE_EQ(v.toViewY(3600), 300);
    EXPECT_DOUBLE_EQ(v.toTwipsX(v.toViewX(-1234)), -1234);
    // Doubling the zoom halves the twips needed for the same offset, so 1800 twips now lands at
    // 300 as 3600 did before.
    v.zoomPercent = 200;
    EXPECT_DOUBLE_EQ(v.toViewY(1800), 300);
    // Zoom steps go from 100 up to 150 and down to 75, and stay put at the 800 and 25 ends.
    EXPECT_EQ(nextViewZoom(100, 1), 150);
    EXPECT_EQ(nextViewZoom(100, -1), 75);
    EXPECT_EQ(nextViewZoom(800, 1), 800);
    EXPECT_EQ(nextViewZoom(25, -1), 25);
}

TEST(LabelEditor, EditsFollowTheEditorsRulesAndMarkTheLabelChanged) {
    LabelDocument doc;
    EXPECT_EQ(doc.caption(), "無題 - ディスクフェースエディタ");
    EXPECT_FALSE(doc.changed());

    // A first setText turns the empty slot into a fresh text object holding the text, and any edit
    // marks the label changed.
    doc.setText("Hello");
    LabelObject want = newTextObject();
    want.text = "Hello";
    EXPECT_EQ(doc.label().textBlock(), want);
    EXPECT_TRUE(doc.changed());
    doc.setTextAlign(kAlignRight);
    // The font is stored as one comma-separated text: name, size, weight, then the two flags as 1
    // or 0.
    doc.setTextFont(LabelFont{"IPAGothic", 360, 700, true, false}, 0x0000FF);
    EXPECT_EQ(doc.label().textBlock().font, "IPAGothic,360,700,1,0");
    EXPECT_EQ(doc.label().textBlock().align, kAlignRight);
    // Emptying the text resets the whole text object to the empty default, font and alignment
    // included.
    doc.setText("");
    EXPECT_EQ(doc.label().textBlock(), LabelObject{});

    // An image of 200 × 100 pixels is stored at 15 twips per pixel, so it is 3000 wide.
    doc.selectPicture("/pictures/logo.png", 200, 100);
    const LabelObject& p = doc.label().picture();
    EXPECT_EQ(p.state, kObjectPicture);
    EXPECT_EQ(p.imageWidth, 3000);
    EXPECT_EQ(p.width, 3000);
    EXPECT_EQ(p.x, -3000);
    // Zoom is a percentage of the image size: 50 gives 1500 × 750.
    doc.setPictureZoom(50);
    EXPECT_EQ(p.width, 1500);
    EXPECT_EQ(p.height, 750);
    doc.setPictureZoom(99999);  // the spin box's limit
    EXPECT_EQ(p.zoom, kMaxPictureZoom);
    // Resetting brings back 100 % and centres the picture: 3000 × 1500 at -1500, -750.
    doc.resetPicture();
    EXPECT_EQ(p.x, -1500);
    EXPECT_EQ(p.y, -750);
    // Moves are rounded to whole twips: 100.4 adds 100 to x, and -50 takes y from -750 to -800.
    doc.move(LabelPart::Picture, 100.4, -50);
    EXPECT_EQ(p.x, -1400);
    EXPECT_EQ(p.y, -800);
    // Fitting to a 6710-twip disc makes the picture 30 twips wider than the disc and sets x to
    // minus half the disc.
    doc.fitPicture(6710, false);
    EXPECT_FLOAT_EQ(p.width, 6740);
    EXPECT_EQ(p.x, -3355);

    // newLabel drops every edit and leaves an empty label that is not marked changed.
    doc.newLabel();
    EXPECT_EQ(doc.label(), DiscFaceRecord{});
    EXPECT_FALSE(doc.changed());
}

TEST(LabelEditor, EveryFieldMenuEntryInsertsAPlaceholderThatFills) {
    // Creation number 12, round 2, time 0 and no folder: fields that need only these values have
    // what they need to fill.
    LabelFieldContext ctx{12, 2, 0, {}};
    for (const auto& e : kLabelFieldMenu) {
        if (e.placeholder[1] == 'm' || e.placeholder[1] == 'e') continue;  // needs its file
        // A placeholder that comes back unchanged was not filled, so every menu entry must produce
        // a field that FillLabelFields recognises.
        EXPECT_NE(FillLabelFields(e.placeholder, ctx), e.placeholder) << e.menuText;
    }
}

TEST(LabelEditor, SavedLabelReopensEqualWithItsPictureBesideIt) {
    TempDir dir;
    auto outside = dir / "pictures";
    auto labels = dir / "labels";
    std::filesystem::create_directories(outside);
    std::filesystem::create_directories(labels);
    // The two files share the name logo.png, so saving must pick another name for the copy.
    writeFile(outside / "logo.png", "not really a png, the bytes are what matters");
    writeFile(labels / "logo.png", "another file of the same name");

    LabelDocument doc;
    doc.selectPicture(outside / "logo.png", 10, 10);
    doc.setText("ラベル {c3,1,1}");
    doc.setBackgroundColor(0x123456);
    LabelFileError err;
    // Saving clears the changed flag and puts the file's path in the caption.
    ASSERT_TRUE(doc.saveAs(labels / "a.qof", &err)) << err.detail;
    EXPECT_FALSE(doc.changed());
    EXPECT_EQ(doc.caption(), (labels / "a.qof").string() + " - ディスクフェースエディタ");
    // Copied under a free name, not over the other file.
    EXPECT_EQ(doc.label().picture().imagePath, "logo-2.png");
    // inputPath resolves a stored name against the label's folder; the copy must exist there.
    auto copy = doc.inputPath(doc.label().picture().imagePath);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(std::filesystem::exists(*copy));

    LabelDocument again;
    ASSERT_TRUE(again.open(labels / "a.qof", &err)) << err.detail;
    // Reopening gives an equal label and resolves the copied name to the same file.
    EXPECT_EQ(again.label(), doc.label());
    EXPECT_EQ(again.inputPath("logo-2.png"), copy);

    // Saving to another folder carries the picture along from the label's folder.
    auto other = dir / "other";
    std::filesystem::create_directories(other);
    ASSERT_TRUE(again.saveAs(other / "b.qof", &err)) << err.detail;
    EXPECT_TRUE(std::filesystem::exists(other / "logo-2.png"));
}

TEST(LabelEditor, NamesFromAnOpenedFileAreOpenedOnlyInsideItsFolder) {
    TempDir dir;
    DiscFaceRecord hostile;
    hostile.picture().state = kObjectPicture;
    hostile.picture().imagePath = "/etc/passwd";
    hostile.picture().imageWidth = hostile.picture().imageHeight = 15;
    hostile.backgroundBitmap = "../secret.bmp";
    writeFile(dir / "secret.bmp", "x");
    std::filesystem::create_directories(dir / "labels");
    // The label names an absolute path and a path that climbs out of its folder, and it is written
    // straight to disk, bypassing the editor.
    ASSERT_TRUE(saveLabelFile(dir / "labels" / "h.qof", hostile));

    LabelDocument doc;
    ASSERT_TRUE(doc.open(dir / "labels" / "h.qof", nullptr));
    // Both names point outside the label's folder, so neither one resolves.
    EXPECT_FALSE(doc.inputPath("/etc/passwd"));
    EXPECT_FALSE(doc.inputPath("../secret.bmp"));
    // Saving again copies nothing from outside and keeps the names as they were.
    ASSERT_TRUE(doc.saveAs(dir / "labels" / "h2.qof", nullptr));
    EXPECT_EQ(doc.label().picture().imagePath, "/etc/passwd");
    EXPECT_FALSE(std::filesystem::exists(dir / "labels" / "passwd"));
    EXPECT_FALSE(std::filesystem::exists(dir / "labels" / "secret.bmp"));
}

TEST(LabelEditor, DamagedFilesAreRefusedAndTheLabelStaysAsItWas) {
    TempDir dir;
    DiscFaceRecord good;
    good.textBlock() = newTextObject();
    good.textBlock().text = "kept";
    ASSERT_TRUE(saveLabelFile(dir / "good.qof", good));
    // The encoded bytes of a good label are damaged in the cases below.
    auto bytes = *encodeDiscFace(good);

    DiscFaceRecord wide = good;
    wide.textBlock().text = "{c999,1,1}";
    auto wideBytes = *encodeDiscFace(wide, nullptr);  // the writer stores what it is given

    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // The cases are truncation at 2000 bytes, a flipped first byte, a flipped last byte, and a
    // field width that the reader refuses.
    std::vector<Case> cases = {
        {"truncated.qof", {bytes.begin(), bytes.begin() + 2000}},
        {"first-mark.qof", bytes},
        {"end-mark.qof", bytes},
        {"wide-field.qof", wideBytes},
    };
    cases[1].bytes[0] ^= 0xFF;
    cases[2].bytes[cases[2].bytes.size() - 1] ^= 0xFF;

    LabelDocument doc;
    // An edited, unsaved label must come through every refused open untouched: the same content,
    // no path, and still marked changed.
    doc.setText("being edited");
    const DiscFaceRecord before = doc.label();
    for (const Case& c : cases) {
        const auto file = dir / c.name;
        writeFile(file, std::string(c.bytes.begin(), c.bytes.end()));
        LabelFileError err;
        EXPECT_FALSE(doc.open(file, &err)) << c.name;
        EXPECT_EQ(err.message, "ファイル「" + file.string() + "」は無効かまたは壊れています。") << c.name;
        EXPECT_EQ(doc.label(), before) << c.name;
        EXPECT_TRUE(doc.path().empty());
        EXPECT_TRUE(doc.changed());
    }
}

}  // namespace
}  // namespace vardo::app
