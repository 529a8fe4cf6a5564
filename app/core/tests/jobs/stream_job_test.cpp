// Stream jobs on the simulated autoloader: an input bin of masters, each followed by the
// blanks to be copied from it, run through two recorders by `vardo run`. Every disc of the
// output bin is exported and compared with the image its master was pressed from; the job's
// temporary image is gone however the job ends.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <map>
#include <thread>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

namespace fs = std::filesystem;

// The job's temporary images anywhere under `folder`.
std::vector<fs::path> streamImagesUnder(const fs::path& folder) {
    std::vector<fs::path> found;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().filename().string().ends_with("St.tmp")) found.push_back(it->path());
    return found;
}

class StreamJob : public JobOnServiceTest {
protected:
    fs::path robotFolder;
    fs::path temp;
    std::vector<fs::path> masterIsos;

    void SetUp() override {
        JobOnServiceTest::SetUp();
        if (IsSkipped()) return;
        if (!built({"libQoRobo.so"})) GTEST_SKIP() << "libQoRobo.so is not built";
        serve("[adapter 1]\nbus = scsi\n" + busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none") +
              busDevice(1, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none"));
        robotFolder = dir / "robot";
        temp = dir / "tmp";
        fs::create_directories(temp);
        std::string out;
        ASSERT_EQ(vardo({"job", "new", "stream", "-o", (dir / "stream.qoj").string(), "--recorders", "0,1", "--action",
                         "2"},
                        &out),
                  0)
            << out;
    }

    // Masters pressed from images of their own folders.
    std::vector<fs::path> pressMasters(int count) {
        std::vector<fs::path> discs;
        for (int m = 1; m <= count; ++m) {
            const fs::path source = dir / ("master" + std::to_string(m));
            fs::create_directories(source);
            std::ofstream(source / "master.txt") << "master " << m << "\n";
            // A data track is at least four seconds (300 sectors) long.
            std::ofstream(source / "fill.bin", std::ios::binary) << std::string(700000, char('a' + m));
            const fs::path iso = dir / ("master" + std::to_string(m) + ".iso");
            const fs::path disc = dir / ("master" + std::to_string(m) + ".disc");
            std::string out;
            EXPECT_EQ(vardo({"master", source.string(), "-o", iso.string()}, &out), 0) << out;
            EXPECT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "press", iso.string(), "-o", disc.string()}, &out), 0)
                << out;
            masterIsos.push_back(iso);
            discs.push_back(disc);
        }
        return discs;
    }

    void writeRobot(const std::string& stack, int moveMs = 500, int scalePermille = 0) {
        fs::create_directories(dir / "vardocd");
        std::ofstream(dir / "vardocd" / "robot.ini")
            << "[robot]\nname = Stream Autoloader\nmove-ms = " << moveMs << "\ntime-scale-permille = " << scalePermille
            << "\nprinter = 0\nfolder = " << robotFolder.string() << "\nhelper = " << (bin / "QoHelper").string()
            << "\nsocket = " << socket << "\n[set 1]\nmedium = cdr\nstack = " << stack << "\n";
    }

    std::vector<std::string> runArgs() {
        return {"env", kNoLeakCheckAtExit, "TMPDIR=" + temp.string(), (bin / "vardo").string(), "run",
                (dir / "stream.qoj").string(), "--time-scale-permille", "0"};
    }
};

TEST_F(StreamJob, ThreeMastersWithTwoBlanksEachMakeSixCopiesEqualToTheirMasters) {
    const auto masters = pressMasters(3);
    writeRobot(masters[0].string() + ", blank*2, " + masters[1].string() + ", blank*2, " + masters[2].string() + ", blank*2");
    std::string out;
    ASSERT_EQ(runProgram(runArgs(), &out), 0) << out;
    const auto codes = logCodes(out);
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 112), 3) << "three masters read:\n" << out;
    EXPECT_NE(out.find("3マスタ (2ブランクが続きます)+(2ブランクが続きます)+(2ブランクが続きます)"), std::string::npos) << out;
    EXPECT_NE(out.find("作成済みディスク:6"), std::string::npos) << out;

    // The output bin: the three masters, each back out once read, and the six copies.
    std::map<std::string, int> found;
    std::map<std::string, std::string> byImage;
    for (size_t m = 0; m < masterIsos.size(); ++m) byImage[fileText(masterIsos[m])] = "master" + std::to_string(m + 1);
    const auto output = discsIn(robotFolder / "set-1" / "output");
    ASSERT_EQ(output.size(), 9u) << out;
    for (const auto& disc : output) {
        const fs::path iso = dir / (disc.stem().string() + ".iso");
        exportDisc(disc, "--iso", iso);
        auto it = byImage.find(fileText(iso));
        EXPECT_NE(it, byImage.end()) << disc << " equals no master";
        if (it != byImage.end()) ++found[it->second];
    }
    for (const auto& [name, count] : found) EXPECT_EQ(count, 3) << name << ": the master and two copies";
    EXPECT_TRUE(discsIn(robotFolder / "set-1" / "reject").empty());
    EXPECT_EQ(streamImagesUnder(temp), std::vector<fs::path>{});
}

TEST_F(StreamJob, ABinStartingWithABlankEndsBeforeAnythingIsWritten) {
    const auto masters = pressMasters(1);
    writeRobot("blank, " + masters[0].string() + ", blank");
    std::string out;
    EXPECT_EQ(runProgram(runArgs(), &out), 1) << out;
    EXPECT_NE(out.find("ストリームジョブの入力ビンは、マスタディスクで始動する必要があります。"), std::string::npos) << out;
    const auto codes = logCodes(out);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 212), codes.end()) << out;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 106), 0) << out;
    EXPECT_TRUE(discsIn(robotFolder / "set-1" / "output").empty());
    EXPECT_EQ(streamImagesUnder(temp), std::vector<fs::path>{});
}

TEST_F(StreamJob, AMasterThatCannotBeReadEndsTheJobAndLeavesNoImage) {
    const auto masters = pressMasters(1);
    writeRobot(masters[0].string() + ", blank*2");
    std::string out;
    // The first recorder, which reads the first master, fails inside the master's data.
    ASSERT_EQ(helper({"fault", "1:1", "medium-error=20"}, &out), 0) << out;
    EXPECT_EQ(runProgram(runArgs(), &out), 1) << out;
    const auto codes = logCodes(out);
    EXPECT_NE(std::find(codes.begin(), codes.end(), 313), codes.end()) << out;
    EXPECT_EQ(std::count(codes.begin(), codes.end(), 106), 0) << out;
    EXPECT_EQ(streamImagesUnder(temp), std::vector<fs::path>{});
}

TEST_F(StreamJob, AStoppedJobLeavesNoImage) {
    const auto masters = pressMasters(1);
    // Moves take a second each, so that the stop comes while the job runs.
    writeRobot(masters[0].string() + ", blank*4", 1000, 1000);
    Background run = Background::start(runArgs(), dir / "run.log");
    ASSERT_GT(run.pid, 0);
    // Once the master is read the image exists; the stop comes then.
    bool read = false;
    for (int i = 0; i < 600 && !read; ++i) {
        read = fileText(run.log).find(" 112 - ") != std::string::npos && !streamImagesUnder(temp).empty();
        if (!read) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    EXPECT_TRUE(read) << fileText(run.log);
    // As Ctrl+C does.
    EXPECT_EQ(run.stop(), 1);
    const std::string out = fileText(run.log);
    const auto codes = logCodes(out);
    ASSERT_FALSE(codes.empty()) << out;
    EXPECT_EQ(codes.back(), 201) << out;
    EXPECT_EQ(streamImagesUnder(temp), std::vector<fs::path>{});
}

}  // namespace
}  // namespace vardo::app::test
