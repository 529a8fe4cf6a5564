// Two jobs that share a recorder, run in this process on the real libraries: the second
// waits in the queue and runs when the first ends, and at the end no drive is still held.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "job_checks.h"
#include "qohelper_protocol.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/headless_run.h"
#include "vardo/app/runner_decisions.h"

namespace vardo::app::test {
namespace {

class SharedRecorder : public JobOnServiceTest {
protected:
    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        // The engine keeps state in its globals after Qo_End; it stays resident so that the
        // leak checker judges only this code.
        for (const char* lib : {"libQo.so", "libQoMas.so", "libQoWave.so"}) ::dlopen((bin / lib).c_str(), RTLD_NOW);
        std::filesystem::create_directories(dir / "a");
        std::filesystem::create_directories(dir / "b");
        std::ofstream(dir / "a" / "first.txt") << "first job\n";
        std::ofstream(dir / "b" / "second.txt") << "second job\n";
        newDisc("blank1.disc");
        newDisc("blank2.disc");
        serve("[adapter 1]\nbus = scsi\n" +
              busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank1.disc").string()) +
              busDevice(1, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank2.disc").string()));
    }

    void makeJob(const std::string& name, const std::string& folder, const std::string& recorders) {
        std::string out;
        ASSERT_EQ(vardo({"job", "new", "data", "-o", (dir / name).string(), "--source", (dir / folder).string(),
                         "--recorders", recorders, "--copies", "1", "--action", "2"},
                        &out),
                  0)
            << out;
    }
};

// Whether a client other than the engine can claim the drive at adapter:target right now.
bool claimableByAnother(const std::string& socket, int adapter, int target) {
    qohelper::Client other(socket);
    const qohelper::ClaimBlock block{uint8_t(adapter), uint8_t(target), 0};
    if (other.claim(block, true, 5000) != qohelper::Client::Result::Ok) return false;
    other.claim(block, false, 5000);
    return true;
}

TEST_F(SharedRecorder, TheSecondJobWaitsForTheFirstAndEveryDriveIsFreeAtTheEnd) {
    makeJob("first.qoj", "a", "0");
    makeJob("second.qoj", "b", "1,0");
    char* text = nullptr;
    size_t size = 0;
    std::FILE* out = open_memstream(&text, &size);
    HeadlessOptions o;
    o.jobFiles = {dir / "first.qoj", dir / "second.qoj"};
    o.timeScalePermille = 0;
    o.operatorFolder = dir / "operator";
    o.libraryFolder = bin;
    HeadlessSession session(o, out, out);
    const int rc = session.run();
    // While the engine is still up: its claims must all have been given back.
    ASSERT_NE(session.engine(), nullptr);
    for (const auto& d : session.drives()) {
        EXPECT_EQ(d.usage, 0) << fullLabel(d);
        EXPECT_TRUE(claimableByAnother(socket, d.hostAdapter, d.target)) << fullLabel(d) << " is still claimed";
    }
    EXPECT_EQ(session.lock().count(), 0);
    std::fclose(out);
    const std::string log(text, size);
    std::free(text);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_NE(log.find("question: このジョブは、実行中の他のジョブによって既に使用されているドライブを1台または複数台使用します。"),
              std::string::npos)
        << log;
    // The second job starts only after the first one's result.
    const auto firstEnd = log.find("正常に終了しました   ジョブ1");
    const auto secondStart = log.find("ジョブ2 開始");
    ASSERT_NE(firstEnd, std::string::npos) << log;
    ASSERT_NE(secondStart, std::string::npos) << log;
    EXPECT_LT(firstEnd, secondStart) << log;
    EXPECT_NE(log.find("正常に終了しました   ジョブ2"), std::string::npos) << log;
    // The shared recorder held the first job's disc: the operator changed it for the second.
    EXPECT_EQ(folderDifference(dir / "a", extractDisc(dir / "blank1.disc") / "a"), "");
    EXPECT_EQ(folderDifference(dir / "b", extractDisc(dir / "operator" / "blank-1.disc") / "b"), "");
    EXPECT_EQ(folderDifference(dir / "b", extractDisc(dir / "blank2.disc") / "b"), "");
}

}  // namespace
}  // namespace vardo::app::test
