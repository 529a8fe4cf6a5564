// A data job with a label on the simulated autoloader with its disc printer: the runner
// prints a label for every disc the robot takes to the printer, on the label printer of the
// options, which here writes a PDF per label.
#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>

#include "gui_app.h"
#include "jobs/job_checks.h"
#include "labels/label_printer.h"
#include "vardo/app/headless_run.h"
#include "vardo/app/job_file.h"
#include "vardo/app/label_file.h"
#include "vardo/app/settings.h"

namespace vardo::app::test {
namespace {

namespace fs = std::filesystem;

// Reads a temporary file from its start. The rewind is needed because writing has left the
// position at the end.
std::string readAll(std::FILE* f) {
    std::string text;
    std::rewind(f);
    char buf[4096];
    for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) text.append(buf, n);
    return text;
}

class RobotLabels : public JobOnServiceTest {
protected:
    void SetUp() override {
        JobOnServiceTest::SetUp();
        // Returns early if the base fixture has already skipped the test.
        if (IsSkipped()) return;
        if (!built({"libQoRobo.so"})) GTEST_SKIP() << "libQoRobo.so is not built";
        if (!haveProgram("pdftotext")) GTEST_SKIP() << "pdftotext is not installed";
        gui::test::app();
        // The served bus holds two identical recorders, so the job can burn on two drives at once.
        serve("[adapter 1]\nbus = scsi\n" + busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none") +
              busDevice(1, 2, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", "none"));
    }
};

TEST_F(RobotLabels, EveryDiscOfTheJobGetsItsLabelWithTheJobsFields) {
    const fs::path source = dir / "sample";
    fs::create_directories(source);
    std::ofstream(source / "readme.txt") << "labelled\n";
    const fs::path robotFolder = dir / "robot";
    fs::create_directories(dir / "vardocd");
    // Writes the simulated robot's settings: a loader with a printer, its working folder, the
    // helper program and socket from the fixture, and one CD-R input set.
    std::ofstream(dir / "vardocd" / "robot.ini")
        << "[robot]\nname = Label Autoloader\nmove-ms = 500\nprint-ms = 2000\ntime-scale-permille = 0\nprinter = 1\n"
        << "folder = " << robotFolder.string() << "\nhelper = " << (bin / "QoHelper").string()
        << "\nsocket = " << socket << "\n[set 1]\ninput = 10\nmedium = cdr\n";
    Settings settings = defaultSettings();
    // The pdf: prefix makes the label printer write files into dir/printed, named label-0001.pdf
    // and onward, as the loop below checks.
    settings.printerSettings = "pdf:" + (dir / "printed").string();
    ASSERT_TRUE(saveSettings(settingsFilePath(), settings));

    DiscFaceRecord label;
    label.textBlock() = newTextObject();
    // The PDFs below show that {d} prints today's date as YYYY/MM/DD and {c3,1,1} a three-digit
    // count from 1, giving No.001 to No.003.
    label.textBlock().text = "ラベル試験\r\n{d}\r\nNo.{c3,1,1}";
    label.textBlock().x = -1500;
    label.textBlock().y = 1300;
    const fs::path labelFile = dir / "labels" / "job.qof";
    fs::create_directories(labelFile.parent_path());
    ASSERT_TRUE(saveLabelFile(labelFile, label));

    std::string out;
    const fs::path jobFile = dir / "job.qoj";
    // Builds the data job with the command-line tool: recorders 0 and 1, three copies, action 2.
    ASSERT_EQ(vardo({"job", "new", "data", "-o", jobFile.string(), "--source", source.string(), "--recorders", "0,1",
                     "--copies", "3", "--action", "2"},
                    &out),
              0)
        << out;
    auto job = loadJobFile(jobFile);
    ASSERT_TRUE(job);
    // Label printing is switched on by setting -1 and attaching the label file; the job is then
    // saved again so the run reads the change.
    job->printDiscFace = -1;
    job->discFaceFile = labelFile.string();
    ASSERT_TRUE(saveJobFile(jobFile, *job));

    ScriptedPrompter prompter;
    HeadlessOptions o;
    o.jobFiles = {jobFile};
    o.timeScalePermille = 0;
    o.libraryFolder = bin;
    // The runner calls back for each disc with its creation and round numbers. printLabelFile does
    // the printing with the saved settings and reports through the prompter.
    o.printLabel = [&](const std::string& file, int32_t creation, int32_t round) {
        return gui::printLabelFile(settings, prompter, file, creation, round);
    };
    std::FILE* log = std::tmpfile();
    std::FILE* err = std::tmpfile();
    int rc = 0;
    {
        HeadlessSession session(o, log, err);
        rc = session.run();
    }
    const std::string logText = readAll(log) + readAll(err);
    std::fclose(log);
    std::fclose(err);
    ASSERT_EQ(rc, 0) << logText;
    // Any message to the prompter means that printing had to tell the operator something.
    EXPECT_TRUE(prompter.told.empty()) << prompter.told.front();

    // Today's date in local time, in the same form that {d} prints.
    char today[16];
    const std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    std::strftime(today, sizeof today, "%Y/%m/%d", &tm);
    // Two rounds (two discs, then one): one PDF per disc, numbered on across the rounds.
    for (int n = 1; n <= 3; ++n) {
        char name[32];
        // %04d gives four-digit names such as label-0001.pdf.
        std::snprintf(name, sizeof name, "label-%04d.pdf", n);
        const fs::path pdf = dir / "printed" / name;
        ASSERT_TRUE(fs::exists(pdf)) << pdf << "\n" << logText;
        std::string text;
        ASSERT_EQ(runProgram({"pdftotext", "-enc", "UTF-8", pdf.string(), "-"}, &text), 0) << text;
        SCOPED_TRACE(text);
        EXPECT_NE(text.find("ラベル試験"), std::string::npos);
        EXPECT_NE(text.find(today), std::string::npos);
        EXPECT_NE(text.find("No.00" + std::to_string(n)), std::string::npos);
    }
    // There is no fourth PDF, so three copies printed exactly three labels.
    EXPECT_FALSE(fs::exists(dir / "printed" / "label-0004.pdf"));
    // The printed discs went on to the output bin.
    size_t discs = 0;
    // Finished discs are counted by the .disc files in the robot's set-1 output folder.
    for (const auto& e : fs::directory_iterator(robotFolder / "set-1" / "output"))
        if (e.path().extension() == ".disc") ++discs;
    EXPECT_EQ(discs, 3u) << logText;
}

}  // namespace
}  // namespace vardo::app::test
