// File compare against a disc written by a data job: the disc is read through the engine
// (an emulated disc has no mount point), each file matched with its source.
#include <dlfcn.h>
#include <chrono>
#include <thread>
#include <gtest/gtest.h>

#include "job_checks.h"
#include "vardo/app/disc_compare.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/job_file.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::app::test {
namespace {

namespace fs = std::filesystem;

class FileCompare : public JobOnServiceTest {
protected:
    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        source = dir / "src";
        fs::create_directories(source / "フォルダ");
        std::ofstream(source / "same.txt") << "unchanged\n";
        std::ofstream(source / "フォルダ" / "変更.bin") << std::string(5000, 'a');
        std::ofstream(source / "shrinks.txt") << std::string(3000, 'b');
        newDisc("disc.disc");
        serve("[adapter 0]\nbus = atapi\n" +
              busDevice(0, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "disc.disc").string()));
    }
    fs::path source;
};

TEST_F(FileCompare, ReportsFilesChangedAfterWritingThroughTheEngine) {
    const fs::path job = dir / "job.qoj";
    std::string out;
    ASSERT_EQ(vardo({"job", "new", "data", "-o", job.string(), "--source", source.string(), "--recorders", "0", "--action", "2"},
                    &out),
              0)
        << out;
    auto rec = loadJobFile(job);
    ASSERT_TRUE(rec);
    rec->entries = entryLine({"\\*.*", source.string() + "/*.*"});
    rec->entryCount = 1;
    ASSERT_TRUE(saveJobFile(job, *rec));
    ASSERT_EQ(vardo({"run", job.string(), "--time-scale-permille", "0"}, &out), 0) << out;

    // The round's end opened the tray: the disc goes back in for the compare.
    ASSERT_EQ(helper({"load", "0:1", (dir / "disc.disc").string()}, &out), 0) << out;
    // After the write: one byte changed in place, one file cut short.
    {
        std::fstream f(source / "フォルダ" / "変更.bin", std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(4321);
        f.put('Z');
    }
    fs::resize_file(source / "shrinks.txt", 100);

    for (const char* lib : {"libQo.so", "libQoMas.so", "libQoWave.so"}) ::dlopen((bin / lib).c_str(), RTLD_NOW);
    QoBindings qo;
    std::string error;
    ASSERT_TRUE(qo.load(bin, &error)) << error;
    ASSERT_GE(qo.Qo_Init(2), 1);
    ASSERT_GT(qo.Qo_ScanDrives(), 0);
    std::unique_ptr<DiscFiles> disc;
    int32_t result = 0;
    std::string tried;
    // A disc just loaded reports its change first (not ready), as the compare window's Retry knows.
    for (int attempt = 0; attempt < 10 && !disc; ++attempt) {
        for (int32_t drive = 0; drive < 4 && !disc; ++drive) {
            disc = DiscFiles::open(qo, drive, dir.path(), result);
            tried += " " + std::to_string(result);
        }
        if (!disc) std::this_thread::sleep_for(std::chrono::milliseconds(300));
    }
    ASSERT_TRUE(disc) << "no drive read the disc:" << tried;
    EXPECT_EQ(disc->fileCount(), 3u);

    // The scanner's compare walk, as the compare window runs it.
    std::map<std::string, int32_t> results;
    ScanHooks hooks;
    hooks.verifyFile = [&](const std::string& discPath, const std::string& src) {
        results[discPath] = disc->match(discPath, src);
        return 1;
    };
    struct NoNames : MasteringTarget {
        int32_t addTreeFolder(const std::string&, int32_t, uint32_t, uint32_t) override { return 1001; }
        int32_t addTreeFile(const std::string&, const std::string&, int32_t, uint32_t, uint32_t, uint32_t) override { return 1001; }
        int32_t makeIsoName(const std::string&, int32_t) override { return 1001; }
    } target;
    ScanReport report;
    EXPECT_TRUE(scanJobEntries(*rec, ScanMode::CompareFiles, target, {}, hooks, report));
    EXPECT_EQ(results, (std::map<std::string, int32_t>{
                           {"\\same.txt", 0}, {"\\フォルダ\\変更.bin", 1}, {"\\shrinks.txt", kMatchWrongSize}}));
    EXPECT_EQ(matchText(1), "1バイトの違いがあります");
    EXPECT_EQ(disc->match("\\nowhere.txt", (source / "same.txt").string()), kMatchNotFound);
    EXPECT_EQ(disc->match("\\same.txt", (source / "gone").string()), kMatchSourceOpenError);
    disc.reset();
    EXPECT_EQ(qo.Qo_End(), 1);
}

}  // namespace
}  // namespace vardo::app::test
