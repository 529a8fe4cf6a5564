// A second data job on a disc an earlier job left appendable: the new session is laid out
// where it is written and carries the previous session's files, or the job refuses before
// it writes. Read back with xorriso through the drive service's device shim.
#include <gtest/gtest.h>

#include "job_checks.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/job_file.h"

namespace vardo::app::test {
namespace {

namespace fs = std::filesystem;

class AppendableDisc : public JobOnServiceTest {
protected:
    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!haveProgram("xorriso") || !haveProgram("osirrox")) GTEST_SKIP() << "xorriso is not installed";
        first = dir / "first";
        second = dir / "second";
        fs::create_directories(first / "古い");
        fs::create_directories(second / "新しい");
        std::ofstream(first / "古い" / "一枚目.txt") << "session one\n";
        std::ofstream(first / "shared.txt") << "old text\n";
        std::ofstream(second / "新しい" / "二枚目.txt") << "session two\n";
        std::ofstream(second / "shared.txt") << "new text, longer than the old\n";
        newDisc("disc.disc");
        serve("[adapter 0]\nbus = atapi\n" +
              busDevice(0, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "disc.disc").string()));
    }

    // A write-only data job of the folder's contents, leaving the disc open for another session.
    fs::path job(const std::string& name, const fs::path& source, int32_t sessionLink) {
        const fs::path file = dir / (name + ".qoj");
        std::string out;
        EXPECT_EQ(vardo({"job", "new", "data", "-o", file.string(), "--source", source.string(), "--recorders", "0",
                         "--action", "2"},
                        &out),
                  0)
            << out;
        auto rec = loadJobFile(file);
        EXPECT_TRUE(rec.has_value());
        rec->entries = entryLine({"\\*.*", source.string() + "/*.*"});
        rec->entryCount = 1;
        rec->cdWriteMethod = 2;  // track at once, appendable
        rec->sessionLink = sessionLink;
        EXPECT_TRUE(saveJobFile(file, *rec));
        return file;
    }

    int tool(const std::string& command, std::string* out) {
        return runProgram({"sh", "-c", "LD_PRELOAD='" + (bin / "libQoSgShim.so").string() + "' timeout 120 " + command},
                          out);
    }

    fs::path first, second;
};

TEST_F(AppendableDisc, TheSecondSessionStartsWhereItIsWrittenAndCarriesTheFirst) {
    std::string out;
    ASSERT_EQ(vardo({"run", job("one", first, -1).string(), "--time-scale-permille", "0"}, &out), 0) << out;
    // The round's end opened the tray: the operator puts the disc back.
    auto reload = [&] { ASSERT_EQ(helper({"load", "0:1", (dir / "disc.disc").string()}, &out), 0) << out; };
    reload();
    // A session the disc does not hold: refused before anything is written.
    EXPECT_NE(vardo({"run", job("missing", second, 5).string(), "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_NE(out.find("ディスクに読み込むセッションがありません (トラック 5)"), std::string::npos) << out;
    reload();
    ASSERT_EQ(vardo({"run", job("two", second, 0).string(), "--time-scale-permille", "0"}, &out), 0) << out;
    reload();
    std::string toc;
    ASSERT_EQ(tool("xorriso -indev /dev/sr0 -toc", &toc), 0) << toc;
    EXPECT_NE(toc.find("ISO session  :   2"), std::string::npos) << toc;
    const fs::path extracted = dir / "extracted";
    std::string text;
    ASSERT_EQ(tool("osirrox -indev /dev/sr0 -extract / '" + extracted.string() + "'", &text), 0) << text;
    runProgram({"chmod", "-R", "u+w", extracted.string()});
    // The last session: the first job's files imported, the second's added, the newer
    // shared.txt in place of the older.
    const fs::path expected = dir / "expected";
    fs::create_directories(expected);
    fs::copy(first, expected, fs::copy_options::recursive);
    fs::copy(second, expected, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    EXPECT_EQ(folderDifference(expected, extracted), "") << toc;
}

}  // namespace
}  // namespace vardo::app::test
