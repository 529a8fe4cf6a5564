/*
 * Checks the label file codec and the helpers around it. The byte layout is compared against a
 * writer built here by hand, and a saved label must reload equal. It also covers reading CP932
 * text, refusing damaged or out-of-range content with the operator's message, fitting a picture to
 * the disc and resolving paths inside the label's folder. The rest covers filling the creation,
 * round, date, time and merge fields, and parsing the stored print position. HandMade and
 * handMadeFile produce the expected bytes independently, so encodeDiscFace, decodeDiscFace and
 * loadLabelFile are each checked against them.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "test_support.h"
#include "vardo/app/label_fields.h"
#include "vardo/app/label_file.h"
#include "vardo/app/print_position.h"

namespace vardo::app {
namespace {

using test::TempDir;

// The label file as its record layout lays it out, built here without the program's writer.
struct HandMade {
    std::vector<uint8_t> b;
    // Little-endian: the low byte goes first.
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void f32(float f) {
        // Copies the float's bit pattern, so NaN and infinity are written exactly as they are.
        uint32_t v;
        std::memcpy(&v, &f, 4);
        u32(v);
    }
    void zeros(size_t n) { b.insert(b.end(), n, 0); }
    // A 16-bit little-endian length, then the bytes with no terminator; an empty string is two
    // zero bytes.
    void str(const std::string& s) {
        b.push_back(uint8_t(s.size()));
        b.push_back(uint8_t(s.size() >> 8));
        b.insert(b.end(), s.begin(), s.end());
    }
};

std::vector<uint8_t> handMadeFile(const DiscFaceRecord& r) {
    HandMade h;
    // The same 32-bit mark opens and closes the file; the loader refuses a file whose first or
    // last four bytes differ from it.
    h.u32(0x04F003D7);
    h.str(r.backgroundBitmap);
    h.u32(uint32_t(r.backgroundColor));
    h.zeros(4);
    // Every slot in r.obj is written in the same fixed shape, whether it is in use or not.
    for (const LabelObject& o : r.obj) {
        h.u32(uint32_t(o.state));
        for (float f : {o.x, o.y, o.width, o.height, o.zoom}) h.f32(f);
        h.u32(uint32_t(o.align));
        h.zeros(12);
        h.str(o.imagePath);
        // The layout has strings and zero runs here that these labels leave empty; writing them
        // keeps every offset in line with the encoder's.
        h.str("");
        h.f32(o.imageWidth);
        h.f32(o.imageHeight);
        h.str(o.text);
        h.str(o.font);
        for (int i = 0; i < 4; ++i) h.str("");
        h.u32(uint32_t(o.color));
        h.zeros(12);
    }
    h.zeros(16);
    for (int i = 0; i < 4; ++i) h.str("");
    h.u32(0x04F003D7);
    return h.b;
}

DiscFaceRecord sampleLabel() {
    DiscFaceRecord r;
    r.backgroundBitmap = "tile.bmp";
    r.backgroundColor = 0x00C08040;
    LabelObject& p = r.picture();
    p.state = kObjectPicture;
    // A non-ASCII picture name and text with fields and CRLF breaks exercise the string encoding.
    p.imagePath = "写真.png";
    p.imageWidth = 1500;
    p.imageHeight = 750;
    p.x = -1200.5f;
    p.y = 300;
    // setPictureZoom derives the width and height from the image size, so they agree with the
    // zoom.
    setPictureZoom(p, 150);
    r.textBlock() = newTextObject();
    r.textBlock().text = "ディスク {c3,1,1}\r\n{d} {t}\r\n";
    r.textBlock().align = kAlignCentre;
    r.textBlock().color = 0x000000FF;
    r.textBlock().font = "MS Gothic,360,700,1,0";
    return r;
}

TEST(LabelFile, BytesFollowTheRecordLayout) {
    DiscFaceRecord fresh;
    auto empty = encodeDiscFace(fresh);
    ASSERT_TRUE(empty);
    // An empty record always encodes to the fixed length kNewLabelFileBytes.
    EXPECT_EQ(empty->size(), kNewLabelFileBytes);
    EXPECT_EQ(*empty, handMadeFile(fresh));

    DiscFaceRecord r = sampleLabel();
    auto bytes = encodeDiscFace(r);
    ASSERT_TRUE(bytes);
    EXPECT_EQ(*bytes, handMadeFile(r));
    // Decoding the hand-made bytes gives the record back, so the reader and the writer agree on
    // the layout.
    auto back = decodeDiscFace(handMadeFile(r));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, r);
}

TEST(LabelFile, SavedLabelLoadsEqualAndReplacesTheOldFile) {
    TempDir dir;
    auto path = dir / "ラベル.qof";
    DiscFaceRecord first = sampleLabel();
    ASSERT_TRUE(saveLabelFile(path, first));
    DiscFaceRecord second = first;
    second.textBlock().text = "短い";
    second.picture() = {};
    // The second save is shorter, and the reload must see only it, with no old bytes left past its
    // end.
    ASSERT_TRUE(saveLabelFile(path, second));
    LabelFileError err;
    auto back = loadLabelFile(path, &err);
    ASSERT_TRUE(back) << err.detail;
    EXPECT_EQ(*back, second);
    // Nothing but the label itself is left in the folder (no temporary sibling).
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1);
}

TEST(LabelFile, TextFromAJapaneseSystemIsReadAsCp932) {
    DiscFaceRecord r;
    r.textBlock() = newTextObject();
    // "ラベル" as a Japanese system stores it.
    DiscFaceRecord withText = r;
    withText.textBlock().text = std::string("\x83\x89\x83\x78\x83\x8B", 6);
    auto cp932 = handMadeFile(withText);
    auto label = decodeDiscFace(cp932);
    ASSERT_TRUE(label);
    // The CP932 bytes come back as the same text as the literal.
    EXPECT_EQ(label->textBlock().text, "ラベル");
}

TEST(LabelFile, DamagedFilesAreRefusedWithTheOperatorsMessage) {
    const auto good = handMadeFile(sampleLabel());
    // Each lambda builds a sample label with one change and returns its bytes, so each case
    // differs from a good file in one place.
    auto withText = [](std::string text) {
        DiscFaceRecord r = sampleLabel();
        r.textBlock().text = std::move(text);
        return handMadeFile(r);
    };
    auto withObject = [](auto change) {
        DiscFaceRecord r = sampleLabel();
        change(r);
        return handMadeFile(r);
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    };
    // Besides broken framing, the reader refuses a field width of 33 or more, a number past 32
    // bits, text in the picture's slot, a third slot in use, non-finite or negative geometry, an
    // unknown alignment, a malformed or zero-size font, and a colour with its high byte set.
    std::vector<Case> cases = {
        {"empty", {}},
        {"truncated", {good.begin(), good.begin() + long(good.size() / 2)}},
        {"without its end mark", {good.begin(), good.end() - 4}},
        {"trailing bytes", [&] { auto b = good; b.push_back(0); return b; }()},
        {"wrong first mark", [&] { auto b = good; b[0] ^= 1; return b; }()},
        {"wrong end mark", [&] { auto b = good; b.back() ^= 1; return b; }()},
        {"huge creation field width", withText("{c999999,1,1}")},
        {"creation width past 32 bits", withText("{c99999999999999999999,1,1}")},
        {"round field width 33", withText("x{r33,1,1}")},
        {"text in the picture's slot", withObject([](DiscFaceRecord& r) { r.picture().state = kObjectText; })},
        {"a third object in use", withObject([](DiscFaceRecord& r) { r.obj[2].state = kObjectPicture; })},
        {"position not a number", withObject([](DiscFaceRecord& r) { r.picture().x = NAN; })},
        {"negative size", withObject([](DiscFaceRecord& r) { r.picture().width = -1; })},
        {"infinite zoom", withObject([](DiscFaceRecord& r) { r.picture().zoom = INFINITY; })},
        {"alignment 3", withObject([](DiscFaceRecord& r) { r.textBlock().align = 3; })},
        {"font of three values", withObject([](DiscFaceRecord& r) { r.textBlock().font = "Arial,240,400"; })},
        {"font of zero size", withObject([](DiscFaceRecord& r) { r.textBlock().font = "Arial,0,400,0,0"; })},
        {"colour with a high byte", withObject([](DiscFaceRecord& r) { r.backgroundColor = int32_t(0x80000005); })},
    };
    TempDir dir;
    for (const auto& c : cases) {
        auto path = dir / "壊れた.qof";
        {
            // The inner scope closes the stream, so the bytes are on disk before the load.
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out.write(reinterpret_cast<const char*>(c.bytes.data()), std::streamsize(c.bytes.size()));
        }
        LabelFileError err;
        EXPECT_FALSE(loadLabelFile(path, &err)) << c.name;
        EXPECT_EQ(err.message, "ファイル「" + path.string() + "」は無効かまたは壊れています。") << c.name;
        EXPECT_FALSE(err.detail.empty()) << c.name;
        // A refused load leaves the file exactly as it was.
        EXPECT_EQ(test::readBytes(path), c.bytes) << c.name;
    }
    LabelFileError err;
    // A missing file gets its own message, not the one for a damaged file.
    EXPECT_FALSE(loadLabelFile(dir / "無い.qof", &err));
    EXPECT_EQ(err.message, "ファイル「" + (dir / "無い.qof").string() + "」は見つかりませんでした。");
    // Fields that are no numbers are text, and a label may hold them.
    EXPECT_TRUE(decodeDiscFace(withText("{cabc,1,1} {c32,-5,2}")));
}

TEST(LabelFile, PictureFitsTheDiscAndNeverDividesByAZeroWidth) {
    LabelObject p;
    p.state = kObjectPicture;
    p.imageWidth = 3000;
    p.imageHeight = 1500;
    ASSERT_TRUE(fitPictureToDisc(p, 6710, false));
    // zoom = (disc × 100 + image width) / image width: (671000 + 3000) / 3000 ≈ 224.67 %, which
    // makes the picture 6740 wide.
    EXPECT_FLOAT_EQ(p.zoom, (6710.f * 100 + 3000) / 3000);
    EXPECT_FLOAT_EQ(p.width, 6740);  // the disc plus 30 twips
    // x centres the disc, not the picture, at -6710 / 2, while y centres the picture's own height.
    EXPECT_FLOAT_EQ(p.x, -3355);
    EXPECT_FLOAT_EQ(p.y, -p.height / 2);
    // Fitting by height: 6000 gives a height of 6030 and y = -3000.
    ASSERT_TRUE(fitPictureToDisc(p, 6000, true));
    EXPECT_FLOAT_EQ(p.height, 6030);
    EXPECT_FLOAT_EQ(p.y, -3000);

    LabelObject none = p;
    none.imageWidth = 0;
    none.imageHeight = 0;
    LabelObject before = none;
    // Without an image size there is nothing to divide by. The fit fails in both directions and
    // leaves the object untouched.
    EXPECT_FALSE(fitPictureToDisc(none, 6710, false));
    EXPECT_FALSE(fitPictureToDisc(none, 6710, true));
    EXPECT_EQ(none, before);
}

TEST(LabelFile, PathsInALabelOpenOnlyInsideItsFolder) {
    TempDir dir;
    auto labels = dir / "labels";
    std::filesystem::create_directories(labels / "pics");
    std::ofstream(labels / "pics" / "a.bmp") << "x";
    std::ofstream(dir / "secret.txt") << "x";
    std::filesystem::create_symlink(dir / "secret.txt", labels / "link.txt");

    // Forward and back slashes both separate folders, and an absolute path that is already inside
    // the folder is accepted.
    EXPECT_EQ(labelInputPath(labels, "pics/a.bmp"), labels / "pics" / "a.bmp");
    EXPECT_EQ(labelInputPath(labels, "pics\\a.bmp"), labels / "pics" / "a.bmp");
    EXPECT_EQ(labelInputPath(labels, (labels / "pics" / "a.bmp").string()), labels / "pics" / "a.bmp");
    // Refused names: climbing out with .. by either slash, an absolute path outside, a symlink
    // leading out, an empty name and the folder itself.
    for (const std::string& bad : std::vector<std::string>{"../secret.txt", "pics/../../secret.txt", "..\\secret.txt",
                                                           (dir / "secret.txt").string(), "link.txt", "/etc/passwd", "",
                                                           "."})
        EXPECT_FALSE(labelInputPath(labels, bad)) << bad;
}

struct FieldCase {
    std::string text;
    int32_t creation, round;
    std::string expected;
};

TEST(LabelFields, NumbersDateAndTime) {
    // The date and time fields use local time, so the zone is fixed to UTC to get a fixed result.
    setenv("TZ", "UTC", 1);
    tzset();
    const std::time_t when = 1781438645;  // 2026-06-14 12:04:05 UTC
    // {cW,S,K} gives S + (creation − 1) × K padded to W digits. Creation 3 in {c0,5,10} gives 5 +
    // 2 × 10 = 25, unpadded, and {c 4 , 100 , 5 } with creation 2 gives 0105. A sign stays ahead
    // of the padding, and a line break closes an open field. Unknown, non-numeric, over-wide and
    // over-long fields stay as typed.
    const std::vector<FieldCase> cases = {
        {"{c3,1,1}", 1, 1, "001"},
        {"{c3,1,1}", 12, 1, "012"},
        {"{c0,5,10}|{c0,5,10}", 3, 1, "25|25"},
        {"No.{c 4 , 100 , 5 }!", 2, 1, "No.0105!"},
        {"{r2,0,1}", 1, 4, "04"},
        {"{r2,3,2}", 1, 2, "05"},
        {"{c3,-5,1}", 1, 1, "-005"},
        {"{d} {t}", 1, 1, "2026/06/14 12:04:05"},
        {"{d", 1, 1, "2026/06/14"},
        {"a{c2,1,1\r\nb", 4, 1, "a04\r\nb"},
        {"{x} { {", 1, 1, "{x} { {"},
        {"{cabc}", 1, 1, "{cabc}"},
        {"{c33,1,1}", 1, 1, "{c33,1,1}"},
        {"{c" + std::string(140, '0') + "}", 1, 1, "{c" + std::string(140, '0') + "}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillLabelFields(c.text, {c.creation, c.round, when, {}}), c.expected) << c.text;
    // Widths above 32 and numbers past 32 bits count as oversized; non-numeric and unknown fields
    // do not.
    EXPECT_TRUE(hasOversizedField("{c33,1,1}"));
    EXPECT_TRUE(hasOversizedField("{r1,1,99999999999}"));
    EXPECT_FALSE(hasOversizedField("{c32,1,1} {cabc} {x99}"));
}

TEST(LabelFields, MergeFromACommaSeparatedFileInTheLabelsFolder) {
    TempDir dir;
    // Rows end in CRLF or LF, a quoted cell may hold a comma, and the blank line is not a row.
    std::ofstream(dir / "list.csv") << "a1,a2,a3\r\nb1,\"b,2\",b3\r\n\r\nc1,c2,c3\n";
    std::ofstream(dir / "one.csv") << "x,y,z\r\n";
    std::ofstream(dir / "sjis.csv") << "\x83\x89,\x83\x8B\r\n";
    std::filesystem::create_directories(dir / "sub");
    // {mC,file,R} takes column C of row R + creation − 1, so creation 2 with R 2 skips the blank
    // line to the c row, and zeros act as 1. {e…} counts by the round instead: 1 + (2 − 1) gives
    // the b row. A missing column, row or file, or a path out of the folder, leaves the field as
    // typed.
    const std::vector<FieldCase> cases = {
        {"{m2,list.csv,2}", 1, 1, "b,2"},
        {"{m2,list.csv,2}", 2, 1, "c2"},
        {"{m0,list.csv,0}", 1, 1, "a1"},
        {"{e3,list.csv,1}", 9, 2, "b3"},
        {"{m2,sjis.csv,1}", 1, 1, "ル"},
        {"{m2,one.csv,2}", 1, 1, "{m2,one.csv,2}"},
        {"{m4,list.csv,1}", 1, 1, "{m4,list.csv,1}"},
        {"{m1,list.csv,1}", 4, 1, "{m1,list.csv,1}"},
        {"{m1,missing.csv,1}", 1, 1, "{m1,missing.csv,1}"},
        {"{m1,sub/../../list.csv,1}", 1, 1, "{m1,sub/../../list.csv,1}"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FillLabelFields(c.text, {c.creation, c.round, 0, dir.path()}), c.expected) << c.text;
    // Without a folder (a label never saved) nothing is merged.
    EXPECT_EQ(FillLabelFields("{m1,list.csv,1}", {1, 1, 0, {}}), "{m1,list.csv,1}");
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

TEST(PrintPosition, StoredTextInRangeOrTheDefaults) {
    const PrintPosition defaults{};
    // The defaults print as four comma-separated numbers.
    EXPECT_EQ(printPositionText(defaults), "2400,6710,5760,4320");
    // The settings' own default centre stays readable as it is.
    EXPECT_EQ(parsePrintPosition("2400,6710,3260,3320"), (PrintPosition{2400, 6710, 3260, 3320}));
    // Spaces around the numbers are allowed, and 880, 6810, 0 and 10000 lie at the accepted ends.
    EXPECT_EQ(parsePrintPosition(" 880, 6810 ,0,10000"), (PrintPosition{880, 6810, 0, 10000}));
    // A wrong count, an empty or non-numeric part, or any value out of range gives all the
    // defaults, never a partial mix. 879, 6820, 5990, -1 and 10001 each fall outside their ranges.
    for (const char* bad : {"", "2400,6710,5760", "2400,6710,5760,4320,1", "879,6710,5760,4320", "2400,6820,5760,4320",
                            "2400,5990,5760,4320", "2400,6710,-1,4320", "2400,6710,5760,10001", "a,b,c,d",
                            "2400,,5760,4320"})
        EXPECT_EQ(parsePrintPosition(bad), defaults) << bad;
}

}  // namespace
}  // namespace vardo::app
