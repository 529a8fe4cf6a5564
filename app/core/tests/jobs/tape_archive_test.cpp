// DDP image sets written by `vardo tape write` to the drive service's emulated DLT drive,
// read back from the tape file by the independent reader; a changed byte is caught.
#include <gtest/gtest.h>

#include <fstream>

#include "job_checks.h"
#include "vardo/app/tape_archive.h"

namespace vardo::app::test {
namespace {

std::string readAll(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeAll(const std::filesystem::path& p, const std::string& bytes) {
    std::ofstream(p, std::ios::binary | std::ios::trunc) << bytes;
}

class TapeArchive : public JobOnServiceTest {
protected:
    std::filesystem::path image, tape;
    std::string imageBytes;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        image = dir / "image.iso";
        tape = dir / "tape.tap";
        // 40 sectors: two whole 16-sector blocks and a short last one.
        imageBytes.resize(40 * 2048);
        for (size_t i = 0; i < imageBytes.size(); ++i) imageBytes[i] = char(i * 13 + i / 2048);
        writeAll(image, imageBytes);
    }
    void serveTape() {
        serve("[adapter 0]\nbus = scsi\n[device 0 5]\ntype = tape\nvendor = QUANTUM\nproduct = DLT8000\n"
              "revision = 0232\nmedium = " + tape.string() + "\n");
    }
};

TEST_F(TapeArchive, ImageSetReadsBackWholeAndAChangedByteIsCaught) {
    serveTape();
    std::string out;
    ASSERT_EQ(vardo({"tape", "write", image.string()}, &out), 0) << out;
    EXPECT_NE(out.find("Host:0 ID:5 - QUANTUM DLT8000"), std::string::npos) << out;
    EXPECT_NE(out.find("正常に終了しました。"), std::string::npos) << out;
    helper({"eject", "0:5"});  // the service keeps the tape file open until then

    DdpTapeReport report = readDdpTape(tape.string(), std::time(nullptr));
    EXPECT_TRUE(report.problems.empty()) << report.problems.front();
    EXPECT_EQ(report.sectors, 40u);
    EXPECT_EQ(std::string(report.image.begin(), report.image.end()), imageBytes);
    ASSERT_EQ(vardo({"tape", "check", tape.string(), "-o", (dir / "back.iso").string()}, &out), 0) << out;
    EXPECT_EQ(readAll(dir / "back.iso"), imageBytes);

    // A byte changed anywhere: in a label, in the DDP identifier or map, in a record's
    // framing, or in the image data (which then differs from the image written).
    const std::string good = readAll(tape);
    auto offsetOf = [&](const std::string& text) { return good.find(text); };
    struct Case {
        const char* what;
        size_t offset;
    };
    const Case cases[] = {
        {"volume label", offsetOf("VOL1") + 79},
        {"DDPID level", offsetOf("DDP 2.00") + 6},
        {"DDPID type", offsetOf("DDP 2.00") + 87},
        {"map packet length", offsetOf("VVVMD0") + 20},
        {"map packet stream name", offsetOf("MAIN.DAT ") + 1},
        {"HDR2 block length", offsetOf("HDR2F32768") + 6},
        {"EOF1 block count", good.rfind("EOF1") + 59},
        {"record framing", offsetOf("VOL1") - 4},
        {"image data", offsetOf("MAIN.DAT") + 30000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LT(c.offset, good.size());
        std::string bad = good;
        bad[c.offset] = char(bad[c.offset] ^ 0x01);
        writeAll(tape, bad);
        DdpTapeReport r = readDdpTape(tape.string(), std::time(nullptr));
        const bool caught = !r.problems.empty() || std::string(r.image.begin(), r.image.end()) != imageBytes;
        EXPECT_TRUE(caught);
    }
}

TEST_F(TapeArchive, MissingDriveAndBadImageAreToldInWords) {
    serve("[adapter 0]\nbus = atapi\n" +
          busDevice(0, 0, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", newDisc("blank.disc").string()));
    std::string out;
    EXPECT_NE(vardo({"tape", "write", image.string()}, &out), 0);
    EXPECT_NE(out.find("DLTドライブが接続されていません。"), std::string::npos) << out;
}

TEST_F(TapeArchive, ImageThatIsNoSectorFileIsRefused) {
    serveTape();
    writeAll(dir / "odd.iso", std::string(1000, 'x'));
    std::string out;
    EXPECT_NE(vardo({"tape", "write", (dir / "odd.iso").string()}, &out), 0);
    EXPECT_NE(out.find("ファイル「" + (dir / "odd.iso").string() + "」は無効かまたは壊れています。"), std::string::npos)
        << out;
}

}  // namespace
}  // namespace vardo::app::test
