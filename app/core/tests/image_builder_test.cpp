// The image builder against a scripted engine: what it hands the engine, how it ends on
// success, failure and cancel, and what it leaves behind (nothing, unless it succeeded).
#include <gtest/gtest.h>

#include <fstream>

#include "test_support.h"
#include "vardo/app/data_layout.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/folder_scanner.h"
#include "vardo/app/image_builder.h"
#include "vardo/app/image_files.h"

namespace vardo::app {
namespace {

// Counts added files through a pointer into the fixture, because the builder creates and owns its
// target through the masteringTarget factory and the test never holds it.
struct NullTarget : MasteringTarget {
    int32_t* files;
    explicit NullTarget(int32_t* f) : files(f) {}
    int32_t addTreeFolder(const std::string&, int32_t, uint32_t, uint32_t) override { return 1001; }
    int32_t addTreeFile(const std::string&, const std::string&, int32_t, uint32_t, uint32_t, uint32_t) override {
        ++*files;
        return 1001;
    }
    int32_t makeIsoName(const std::string&, int32_t) override { return 1001; }
};

// Builds "run" for `ticks` polls, then end with `endStatus`; the target appears only at a
// finished build, as the engine's own temporary-then-rename does.
struct ScriptedBuildEngine : BuildEngine {
    // startResult is what buildImage returns and treeResult what createImageTree returns; a tree
    // counts as open only when treeResult is positive.
    int32_t startResult = 78;
    int32_t ticks = 2;
    int32_t endStatus = 1;
    int32_t treeResult = 7;
    bool cancelSeen = false;
    int32_t treesOpen = 0;
    int32_t flags = -1, buildFlags = -1;
    bool global = false;
    MasteredVolume volume;
    std::string target, catalog;

    // Until ticks runs out, each poll reports 300 of 1000 and returns 80; a cancel request returns
    // 81 at once and is remembered. The next poll after that reports 1000 of 1000 and returns
    // endStatus, creating the target file only when endStatus is 1.
    int32_t getStatus(int32_t, bool cancel, int32_t& done, int32_t& total) override {
        total = 1000;
        if (cancel) cancelSeen = true;
        if (cancel || ticks-- > 0) {
            done = 300;
            if (!cancel) return 80;
            return 81;
        }
        done = 1000;
        if (endStatus == 1) std::ofstream(target) << "image";
        return endStatus;
    }
    int32_t createImageTree(int32_t, int32_t f, int32_t, const std::string& cat, const std::string& cache) override {
        flags = f;
        catalog = cat;
        // Writes real catalog and cache files so the tests can check that the builder removes
        // them.
        std::ofstream(cat) << "catalog";
        std::ofstream(cache) << "cache";
        if (treeResult > 0) ++treesOpen;
        return treeResult;
    }
    int32_t closeImageTree(int32_t) override {
        // Each close undoes one open, so treesOpen back at 0 means every tree that was opened got
        // closed.
        --treesOpen;
        return 1001;
    }
    int32_t buildImage(bool g, int32_t, int32_t, const std::string& t, int32_t, const MasteredVolume& v,
                       int32_t f) override {
        global = g;
        target = t;
        volume = v;
        buildFlags = f;
        return startResult;
    }
};

class ImageBuilderTest : public ::testing::Test {
protected:
    test::TempDir dir;
    ScriptedBuildEngine engine;
    test::ScriptedPrompter prompter;
    History history{};
    int32_t files = 0;
    JobRecord job;
    std::vector<DriveRecord> drives;

    void SetUp() override {
        std::filesystem::create_directories(dir / "src" / "sub");
        std::filesystem::create_directories(dir / "tmp");
        std::filesystem::create_directories(dir / "out");
        std::ofstream(dir / "src" / "a.txt") << "a";
        std::ofstream(dir / "src" / "sub" / "b.txt") << "b";
        job.kind = int32_t(JobKind::Data);
        job.entries = "\\src\\*.*|" + (dir / "src").string() + "/*.*|\r\n";
        job.entryCount = 1;
        job.volumeLabel = "VOL";
        // A prior entry, so tests can see a new global image pushed in front of it.
        history[0] = "/old/one.gi";
    }

    BuildEnvironment env() {
        BuildEnvironment e(engine, 3, prompter);
        e.drives = drives;
        // Each build gets a fresh NullTarget that adds to the fixture's files counter.
        e.masteringTarget = [this](int32_t) { return std::make_unique<NullTarget>(&files); };
        e.tempFolder = (dir / "tmp").string();
        e.history = &history;
        e.applicationTitle = "VardoCD";
        // A fixed clock keeps labelForNow's output reproducible.
        e.now = [] { return std::time_t(1700000000); };
        return e;
    }

    // Runs a build to its end, cancelling after `cancelAfter` ticks (never when negative).
    BuildState run(ImageBuilder& b, int cancelAfter = -1) {
        // A refused start returns its state without polling. Otherwise tick is polled until it
        // returns false, and cancel is requested after the tick numbered cancelAfter, counting
        // from 0.
        if (!b.start()) return b.state();
        for (int n = 0; b.tick(); ++n)
            if (n == cancelAfter) b.cancel();
        return b.state();
    }

    std::vector<std::string> leftovers(const std::filesystem::path& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
        return names;
    }
};

TEST_F(ImageBuilderTest, AGlobalImageThatFinishesJoinsTheHistoryAndItsTreeIsGone) {
    ImageBuilder b(env(), job, {BuildKind::GlobalImage, 4, (dir / "out" / "disc.gi").string(), 0});
    EXPECT_EQ(run(b), BuildState::Succeeded);
    EXPECT_TRUE(engine.global);
    EXPECT_EQ(engine.buildFlags, 40);
    // a.txt and sub/b.txt both reach the target.
    EXPECT_EQ(files, 2);
    // The catalog lives in tempFolder; the 4 in its name matches the request's second field, as
    // the 5 does in the tape build.
    EXPECT_EQ(engine.catalog, (dir / "tmp" / "~QoJ4DB.tmp").string());
    EXPECT_EQ(engine.treesOpen, 0);
    EXPECT_TRUE(leftovers(dir / "tmp").empty());
    // The finished image takes slot 0 and the older entry moves to slot 1.
    EXPECT_EQ(history[0], (dir / "out" / "disc.gi").string());
    EXPECT_EQ(history[1], "/old/one.gi");
    EXPECT_EQ(prompter.told, std::vector<std::string>{"正常に終了しました。"});
    EXPECT_EQ(b.statusText(), "正常に終了しました。");
}

TEST_F(ImageBuilderTest, ProgressNamesTheImageKind) {
    ImageBuilder b(env(), job, {BuildKind::TrackImage, 1, (dir / "out" / "disc.iso").string(), 0});
    ASSERT_TRUE(b.start());
    // Before any poll the status shows the start text; after one tick it shows done / total from
    // getStatus and the image kind.
    EXPECT_EQ(b.statusText(), "解析中...");
    ASSERT_TRUE(b.tick());
    EXPECT_EQ(b.statusText(), "300 / 1000: ﾄﾗｯｸｲﾒｰｼﾞ");
    EXPECT_FALSE(engine.global);
    while (b.tick()) {
    }
    EXPECT_TRUE(b.succeeded());
    // Track images are not global images: the recent list stays.
    EXPECT_EQ(history[0], "/old/one.gi");
}

TEST_F(ImageBuilderTest, CancelledOrFailedBuildsLeaveNothingAndNeverEnterTheHistory) {
    struct Case {
        const char* name;
        int32_t endStatus;
        int cancelAfter;
        BuildState state;
        const char* message;  // nullptr: silent
    } cases[] = {
        {"cancel", 1, 0, BuildState::Cancelled, nullptr},
        {"engine error", -22, -1, BuildState::Failed, "イメージの作成中にエラー-22が発生しました。"},
        {"dvd folders", -1012, -1, BuildState::Failed, "VIDEO_TS または AUDIO_TS DVD フォーマットエラーのため停止しました."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // engine = {} restores every scripted default, so each case starts from the same script.
        engine = {};
        engine.endStatus = c.endStatus;
        prompter.told.clear();
        const History before = history;
        ImageBuilder b(env(), job, {BuildKind::GlobalImage, 2, (dir / "out" / "disc.gi").string(), 0});
        EXPECT_EQ(run(b, c.cancelAfter), c.state);
        // cancelAfter 0 cancels after the first tick, and only that case should reach the engine
        // as a cancel request.
        EXPECT_EQ(c.cancelAfter >= 0, engine.cancelSeen);
        EXPECT_EQ(history, before);
        EXPECT_TRUE(leftovers(dir / "out").empty());
        EXPECT_TRUE(leftovers(dir / "tmp").empty()) << "catalog and cache stay behind";
        EXPECT_EQ(engine.treesOpen, 0);
        if (c.message) {
            EXPECT_EQ(prompter.told, std::vector<std::string>{c.message});
        } else {
            EXPECT_TRUE(prompter.told.empty());
        }
    }
}

TEST_F(ImageBuilderTest, RefusalsBeforeTheEngineStartsTellWhyAndMakeNoTree) {
    struct Case {
        const char* name;
        std::function<void(JobRecord&, ScriptedBuildEngine&, BuildEnvironment&)> setUp;
        std::string message;
    } cases[] = {
        {"missing source", [&](JobRecord& j, auto&, auto&) { j.entries += "\\x|" + (dir / "gone.txt").string() + "|\r\n"; },
         "一部のファイル、またはフォルダが見つかりませんでした。ジョブリストの「!」が付いた項目を確認してください。"},
        {"no room", [](JobRecord&, auto&, BuildEnvironment& e) { e.freeKB = [](const std::string&) { return int64_t(10); }; },
         "ドライブに十分な空き領域がありません。\n\n" + (dir / "out" / "disc.gi").string()},
        {"engine refuses", [](JobRecord&, ScriptedBuildEngine& s, auto&) { s.startResult = -19; },
         "Qoエンジンエラー-19が発生しました。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        engine = {};
        prompter.told.clear();
        JobRecord j = job;
        auto e = env();
        c.setUp(j, engine, e);
        // Each refusal happens inside start, before any tree is opened or temp file made, and
        // reaches the prompter as one message. In the no-room case freeKB answers 10 KB wherever
        // it is asked, and the message ends with the output path.
        ImageBuilder b(e, j, {BuildKind::GlobalImage, 2, (dir / "out" / "disc.gi").string(), 0});
        EXPECT_FALSE(b.start());
        EXPECT_EQ(b.state(), BuildState::Failed);
        EXPECT_EQ(prompter.told, std::vector<std::string>{c.message});
        EXPECT_EQ(engine.treesOpen, 0);
        EXPECT_TRUE(leftovers(dir / "tmp").empty());
    }
}

TEST_F(ImageBuilderTest, TheJobsOwnMediumDecidesTheMasteringFlags) {
    DriveRecord cd, dvd, ddcd;
    cd.capabilities = 0x7;
    dvd.capabilities = 0x707;
    ddcd.capabilities = 0x67;
    drives = {cd, dvd, ddcd};
    job.fileSystemCD = 3;
    job.fileSystemDVD = 5;
    job.replaceOnlyNewer = 0;
    // A DVD job: the image gets the DVD file systems (UDF bridge), not the CD ones.
    job.recorderCount = 1;
    job.recorders[0] = 1;
    // With recorder 1, the drive named dvd, the job gets medium 8, but at 1000 the same recorder
    // gives 5. Recorder 2 gives 88, recorder 0 gives 5, and with no recorder listed 400000 again
    // gives 8.
    EXPECT_EQ(jobMediumKind(job, drives, 400000), 8);
    EXPECT_EQ(jobMediumKind(job, drives, 1000), 5) << "a small job on a DVD recorder still fits a CD";
    job.recorders[0] = 2;
    EXPECT_EQ(jobMediumKind(job, drives, 400000), 88);
    job.recorders[0] = 0;
    EXPECT_EQ(jobMediumKind(job, drives, 400000), 5);
    job.recorderCount = 0;
    EXPECT_EQ(jobMediumKind(job, drives, 400000), 8);

    // With 8 in the request's last field the flags come from fileSystemDVD 5 (1036); with 0 they
    // come from fileSystemCD 3 (1028), the same values as the flags table rows for those file
    // systems.
    ImageBuilder b(env(), job, {BuildKind::TrackImage, 1, (dir / "out" / "dvd.iso").string(), 8});
    EXPECT_EQ(run(b), BuildState::Succeeded);
    EXPECT_EQ(engine.flags, 1036);
    engine = {};
    ImageBuilder c(env(), job, {BuildKind::TrackImage, 1, (dir / "out" / "cd.iso").string(), 0});
    EXPECT_EQ(run(c), BuildState::Succeeded);
    EXPECT_EQ(engine.flags, 1028);
}

TEST_F(ImageBuilderTest, VolumeTextsFillTheirDefaults) {
    // <DATE_TIME> becomes labelForNow of the fixed clock, 11 characters long. An empty application
    // id is built from the version numbers, with the revision padded to three digits, and the
    // application title; the publisher passes through unchanged.
    job.volumeLabel = "<DATE_TIME>";
    job.applicationId.clear();
    job.publisherId = "Pub";
    auto e = env();
    e.versionMajor = 2;
    e.versionMinor = 3;
    e.versionRevision = 7;
    ImageBuilder b(e, job, {BuildKind::TrackImage, 1, (dir / "out" / "disc.iso").string(), 0});
    EXPECT_EQ(run(b), BuildState::Succeeded);
    EXPECT_EQ(engine.volume.label, labelForNow(1700000000));
    EXPECT_EQ(engine.volume.label.size(), 11u);
    EXPECT_EQ(engine.volume.application, "Build 2.3.007 - VardoCD");
    EXPECT_EQ(engine.volume.publisher, "Pub");
}

TEST_F(ImageBuilderTest, ATapeBuildGoesThroughATemporaryImageThatIsRemovedAfterwards) {
    std::string taped;
    auto e = env();
    // The hook returns whether the image exists at the moment it is handed over, so success shows
    // it was there before its removal.
    e.writeToTape = [&](const std::string& image) {
        taped = image;
        return std::filesystem::exists(image);
    };
    // With no output path, the image goes to a temporary file in tempFolder, ~QoJ5Cp.tmp here, and
    // tmp is empty afterwards.
    ImageBuilder b(e, job, {BuildKind::TapeFromJob, 5, "", 0});
    EXPECT_EQ(run(b), BuildState::Succeeded);
    EXPECT_EQ(taped, (dir / "tmp" / "~QoJ5Cp.tmp").string());
    EXPECT_TRUE(leftovers(dir / "tmp").empty());
}

}  // namespace
}  // namespace vardo::app
