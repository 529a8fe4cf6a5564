// The disc explorer and the erase on the drive service's emulated drives, through the real
// engine: a pressed multisession CD-Extra listed, its files, tracks and whole disc extracted
// and checked with outside tools; a hand-made hostile ISO; three rewritables erased at once
// on slow drives while a fourth loses its disc.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <map>
#include <thread>

#include "hostile_iso.h"
#include "service_bus.h"
#include "vardo/app/disc_explorer.h"
#include "vardo/app/erase_session.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/startup.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;
using test::runProgram;

// Drive bodies in the emulated bus's key = value form. Callers append a revision, a medium and
// sometimes speed lines, so each string ends with a newline to keep the next key on its own line.
const char* const kWriter = "vendor = HP\nproduct = CD-Writer+ 9100c\ntype = optical\nreads = cd\nwrites = cd\n";
const char* const kDvdWriter = "vendor = PIONEER\nproduct = DVD-RW  DVR-103\ntype = optical\nreads = cd,dvd\nwrites = cd,dvd\n";

// Fixture that serves an emulated ATAPI bus to the real engine libraries. Each test calls bringUp
// once, works on `drives`, and TearDown ends the engine.
class ExplorerBus : public test::ServiceBusTest {
protected:
    void SetUp() override {
        // Every test needs the helper and the three engine libraries built, and sox and
        // genisoimage installed. Without them the test is skipped rather than failed.
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "libQoWave.so"})) GTEST_SKIP() << bin << " lacks the libraries";
        for (const char* tool : {"sox", "genisoimage"})
            if (!test::haveProgram(tool)) GTEST_SKIP() << tool << " missing";
        // The engine keeps state in its globals after Qo_End: the libraries stay resident.
        for (const char* lib : {"libQo.so", "libQoMas.so", "libQoWave.so"}) ::dlopen((bin / lib).c_str(), RTLD_NOW);
    }
    // engine is only set once bringUp has loaded the libraries, so a test skipped in SetUp has
    // nothing to end. The engine is ended before the base class's TearDown runs.
    void TearDown() override {
        if (engine) engine->end();
        test::ServiceBusTest::TearDown();
    }

    // Serves `devices` ([device 0 N] bodies) and brings the engine up; the drive list.
    void bringUp(const std::vector<std::string>& devices) {
        std::string bus = "[adapter 0]\nbus = atapi\n";
        // One adapter, then one section per device numbered by its position: two devices give
        // [device 0 0] and [device 0 1], each body followed by spin-up = 0.
        for (size_t i = 0; i < devices.size(); ++i) bus += "[device 0 " + std::to_string(i) + "]\n" + devices[i] + "spin-up = 0\n";
        serve(bus);
        std::string error;
        ASSERT_TRUE(qo.load(bin, &error)) << error;
        engine = makeQoDriveEngine(qo);
        BringUpOptions options;
        options.diagnosticStart = true;
        // Diagnostic start, with the scripted prompter and a UI whose message callback drops every
        // text. Only the drive list is kept from the state, and its main context is freed at once.
        auto state = bringUpEngine(*engine, options, prompter, BringUpUi{[](std::string_view) {}, {}, {}});
        ASSERT_TRUE(state);
        engine->freeContext(state->mainContext);
        drives = std::move(state->drives.drives);
        // Tests index drives[i] as the i-th served device, so the count must match the devices
        // given.
        ASSERT_EQ(drives.size(), devices.size());
    }

    // Runs QoHelper's disc press on a file in the test folder and returns the pressed disc's path.
    // Extra options such as --medium cdrw follow the output. A non-zero exit is recorded as a
    // failure, but the path is still returned.
    std::string press(const std::string& source, const std::string& disc, std::vector<std::string> options = {}) {
        std::vector<std::string> args{"disc", "press", (dir / source).string(), "-o", (dir / disc).string()};
        args.insert(args.end(), options.begin(), options.end());
        std::vector<std::string> argv{(bin / "QoHelper").string()};
        argv.insert(argv.end(), args.begin(), args.end());
        std::string out;
        EXPECT_EQ(runProgram(argv, &out), 0) << out;
        return (dir / disc).string();
    }
    // Runs one shell command line. A non-zero exit stops the test and prints the command with its
    // output.
    void sh(const std::string& command) {
        std::string out;
        ASSERT_EQ(runProgram({"sh", "-c", command}, &out), 0) << command << "\n" << out;
    }

    // Polls an extraction to its end as the window's timer does.
    static WorkTick runToEnd(DiscExplorer& e) {
        // Polls every 50 ms for at most three minutes. The last tick is returned whether or not it
        // still reports running, so callers check succeeded.
        const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        WorkTick t;
        while ((t = e.poll(nowMs())).running && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        return t;
    }
    static int64_t nowMs() {
        using namespace std::chrono;
        // Steady-clock milliseconds: only differences between calls carry meaning, since the
        // clock's epoch is unspecified.
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }

    QoBindings qo;
    std::unique_ptr<DriveEngine> engine;
    test::ScriptedPrompter prompter;
    std::vector<DriveRecord> drives;
};

// Maps each regular file's path, relative to root, onto its bytes. Folders are not entries, so
// comparing two maps checks every file's name and contents while ignoring empty folders.
std::map<std::string, std::vector<uint8_t>> filesBelow(const fs::path& root) {
    std::map<std::string, std::vector<uint8_t>> files;
    for (const auto& p : fs::recursive_directory_iterator(root))
        if (p.is_regular_file()) files[fs::relative(p.path(), root).string()] = test::readBytes(p.path());
    return files;
}

// Row keys in row order, for checking the listing's structure.
std::vector<std::string> keys(const std::vector<ExplorerRow>& rows) {
    std::vector<std::string> k;
    for (const auto& r : rows) k.push_back(r.key);
    return k;
}

// Two audio tracks of 2 s and 3 s in session 1 and a Joliet/Rock Ridge data track in session 2 are
// pressed from a cue sheet. The second drive holds a blank CD-R for the write-back at the end.
TEST_F(ExplorerBus, CdExtraIsListedExtractedAndReadIntoAGlobalImage) {
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "docs");
    std::ofstream(tree / "readme.txt") << "CD-Extra data session\n";
    std::ofstream(tree / "docs" / "日本語.txt") << "日本語のファイル\n";
    // 300000 random bytes span about 147 blocks of 2048 bytes, so the extraction must join many
    // blocks in order.
    sh("head -c 300000 /dev/urandom > '" + (tree / "docs" / "big.bin").string() + "'");
    const std::string d = dir.path().string();
    sh("cd '" + d + "' && sox -n -r 44100 -c 2 -b 16 a.wav synth 2 sine 440 && sox -n -r 44100 -c 2 -b 16 b.wav synth 3 sine 660"
       " && genisoimage -quiet -J -r -V EXTRA -o extra.iso tree");
    // REM SESSION 02 puts track 03 into a second session, which gives the disc the CD-Extra layout
    // checked below.
    std::ofstream(dir / "extra.cue") << "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n"
                                        "FILE \"b.wav\" WAVE\n  TRACK 02 AUDIO\n    INDEX 01 00:00:00\n"
                                        "REM SESSION 02\nFILE \"extra.iso\" BINARY\n  TRACK 03 MODE1/2048\n    INDEX 01 00:00:00\n";
    const std::string disc = press("extra.cue", "extra.disc");
    const fs::path blank = newDisc("blank.disc", "cdr");
    bringUp({std::string(kWriter) + "revision = 1.0a\nmedium = " + disc + "\n",
             std::string(kWriter) + "revision = 1.0b\nmedium = " + blank.string() + "\n"});

    DiscExplorer explorer(qo, drives[0]);
    EXPECT_EQ(drives[0].usage, int32_t(DriveUsage::InExplorer)) << "marked while the explorer is open";
    // The first watch reads and analyses the disc, so it must report a change.
    ASSERT_TRUE(explorer.watch(false, {}));
    ASSERT_TRUE(explorer.analysed()) << explorer.disc().description.text;
    const auto rows = explorerRows(explorer.disc(), {});
    const auto k = keys(rows);
    ASSERT_GE(k.size(), 6u);
    // Each session row precedes its tracks: the disc, then session 1 (01S) with 01T and 02T, then
    // session 2 (02S) with 03T.
    EXPECT_EQ(std::vector<std::string>(k.begin(), k.begin() + 6), (std::vector<std::string>{"DISC", "01S", "01T", "02T", "02S", "03T"}));
    EXPECT_EQ(rows[0].text.rfind("CD-Extra", 0), 0u) << rows[0].text;
    EXPECT_EQ(rows[1].text, "セッション1   ");
    EXPECT_EQ(rows[2].text, "      01 - オーディオトラック");
    // 0:02 and 0:03 are the lengths given to the two sox synth commands.
    EXPECT_EQ(rows[2].length, "0:02");
    EXPECT_EQ(rows[3].length, "0:03");
    EXPECT_NE(rows[5].text.find("03 - データトラック Mode1 - EXTRA  ("), std::string::npos) << rows[5].text;
    std::vector<std::string> fileRows;
    // Rows with entry >= 0 are file-tree entries. Sorting makes the check independent of listing
    // order, and docs appears as a folder row of its own.
    for (const auto& r : rows)
        if (r.entry >= 0) fileRows.push_back(r.text);
    std::sort(fileRows.begin(), fileRows.end());
    EXPECT_EQ(fileRows, (std::vector<std::string>{"big.bin", "docs", "readme.txt", "日本語.txt"}));
    EXPECT_FALSE(explorer.watch(false, {})) << "nothing changed: no new analysis";

    // The files of the data session equal the folder they were mastered from.
    const int dataTrack = 2;
    // Index 2 of tracks is the third track, the data track 03T.
    const auto& volume = explorer.disc().tracks[dataTrack].volume;
    fs::create_directory(dir / "files");
    // An empty selection given to entriesToExtract takes the whole volume. Every start call here
    // is checked for 78, the same value Qo_WriteImage is checked for below.
    ASSERT_EQ(explorer.startFiles(dataTrack, entriesToExtract(volume, {}), dir / "files", false), 78);
    WorkTick end = runToEnd(explorer);
    EXPECT_TRUE(end.succeeded) << end.message;
    // Checked against the source tree file by file, including the Japanese name and the random
    // file.
    EXPECT_EQ(filesBelow(dir / "files"), filesBelow(tree));

    // Both audio tracks to WAV, numbered; sox reads the same samples as from the sources.
    const auto wavs = trackOutputNames((dir / "song.wav").string(), std::vector<int32_t>{1, 2});
    // trackOutputNames turns song.wav into 'song 01.wav' and 'song 02.wav'. Tracks are chosen by
    // index, so 0 and 1 are 01T and 02T.
    ASSERT_EQ(explorer.startTracks({0, 1}, wavs, INT32_MIN, OutputKind::Wave, false), 78);
    end = runToEnd(explorer);
    ASSERT_TRUE(end.succeeded) << end.message;
    // Both sides are reduced to raw samples, so WAV header differences do not count, and cmp then
    // needs the samples byte-equal.
    sh("cd '" + d + "' && sox a.wav -t raw a.raw && sox 'song 01.wav' -t raw s1.raw && cmp a.raw s1.raw"
       " && sox b.wav -t raw b.raw && sox 'song 02.wav' -t raw s2.raw && cmp b.raw s2.raw");

    // The second track to MP3 at 192 kbit/s.
    if (test::haveProgram("ffprobe")) {
        // This block runs only when ffprobe is installed and is passed over without a failure
        // otherwise.
        ASSERT_EQ(explorer.startTracks({1}, {(dir / "song.mp3").string()}, INT32_MIN, OutputKind::Mp3At192, false), 78);
        end = runToEnd(explorer);
        ASSERT_TRUE(end.succeeded) << end.message;
        std::string probe;
        // nw=1 drops the section wrappers, so each key=value pair is searched as plain text.
        ASSERT_EQ(runProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name,sample_rate,bit_rate", "-of",
                              "default=nw=1", (dir / "song.mp3").string()},
                             &probe),
                  0);
        EXPECT_NE(probe.find("codec_name=mp3"), std::string::npos) << probe;
        EXPECT_NE(probe.find("sample_rate=44100"), std::string::npos) << probe;
        EXPECT_NE(probe.find("bit_rate=192000"), std::string::npos) << probe;
    }

    // The whole disc into a global image, written back onto a blank: the same disc again.
    ASSERT_EQ(explorer.startGlobalImage((dir / "disc.gi").string(), INT32_MIN, false, copyAnalysisFlags(true, true)), 78);
    end = runToEnd(explorer);
    ASSERT_TRUE(end.succeeded) << end.message;
    // The image holds the disc's own track table: the measured pregap 0 of track 2 included.
    std::string info;
    // Per the rows below, the audio tracks take 150 and 225 blocks, which is 2 s and 3 s at 75
    // blocks a second. Track 3 starts at 11775, that is 150 + 225 + 11400.
    ASSERT_EQ(vardo({"image-info", (dir / "disc.gi").string()}, &info), 0) << info;
    EXPECT_NE(info.find("kind      164 CD-Extra"), std::string::npos) << info;
    EXPECT_NE(info.find("    1       1 audio         0      150     150\n"
                        "    2       1 audio       150      225       0\n"
                        "    3       2 mode1     11775      332     150"),
              std::string::npos)
        << info;
    // A fresh context for the raw write, freed once the recorder's status has been read.
    const int32_t ctx = engine->newContext();
    const int32_t recorder = drives[1].engineDrive;
    // Disc at once, as the disc was pressed: no run-out blocks between the tracks.
    ASSERT_EQ(qo.Qo_WriteImage(ctx, 1, &recorder, 0, 0x20, 16, (dir / "disc.gi").string().c_str()), 78);
    // Status 80 is polled every 100 ms for at most 1200 × 100 ms = 120 s. The job must then end
    // with 1, and the recorder's own status must be 1 as well.
    int32_t status = 80;
    for (int i = 0; i < 1200 && status == 80; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        status = qo.Qo_GetStatus(ctx, 0, nullptr, nullptr);
    }
    ASSERT_EQ(status, 1);
    ASSERT_EQ(qo.Qo_GetDriveStatus(ctx, recorder, nullptr, nullptr), 1);
    engine->freeContext(ctx);
    // Written back onto a blank, its data session reads back whole. (The audio session is
    // left out here: the writer puts a default pregap before a track measured without one.)
    DiscExplorer copy(qo, drives[1]);
    // Watching the just-written disc must yield an analysis: three tracks, with the data track
    // still in session 2.
    ASSERT_TRUE(copy.watch(true, {}));
    ASSERT_EQ(copy.disc().tracks.size(), 3u);
    EXPECT_EQ(copy.disc().tracks[2].facts.session, 2);
    fs::create_directory(dir / "again");
    ASSERT_EQ(copy.startFiles(dataTrack, entriesToExtract(copy.disc().tracks[dataTrack].volume, {}), dir / "again", false), 78);
    end = runToEnd(copy);
    EXPECT_TRUE(end.succeeded) << end.message;
    EXPECT_EQ(filesBelow(dir / "again"), filesBelow(tree));
}

// The hand-made ISO is pressed as it is and put in a single drive.
TEST_F(ExplorerBus, HostileImageShowsItsBadEntriesAndExtractsTheRestInside) {
    test::writeBytes(dir / "hostile.iso", test::hostileIso());
    const std::string disc = press("hostile.iso", "hostile.disc");
    bringUp({std::string(kWriter) + "revision = 1.0a\nmedium = " + disc + "\n"});
    DiscExplorer explorer(qo, drives[0]);
    ASSERT_TRUE(explorer.watch(true, {}));
    ASSERT_TRUE(explorer.analysed());
    // Whether a name is shown with an error (the second GOOD.TXT is, the first not).
    std::map<std::string, bool> shown;
    // emplace keeps the first row for each name, so of the two GOOD.TXT rows only the first
    // counts. The name is the text before the first ' - '.
    for (const auto& r : explorerRows(explorer.disc(), {}))
        if (r.entry >= 0) shown.emplace(r.text.substr(0, r.text.find(" - ")), r.error);
    EXPECT_TRUE(shown.at("../../x"));
    EXPECT_TRUE(shown.at("FAR.TXT"));
    EXPECT_TRUE(shown.at("/ETC/PASSWD"));
    EXPECT_FALSE(shown.at("GOOD.TXT"));
    EXPECT_FALSE(shown.at("IN.TXT"));

    // Two levels deep, so '../../x' resolved from chosen/folder would land at dir/x. Both dir/x
    // and chosen/x are checked below.
    const fs::path out = dir / "chosen" / "folder";
    fs::create_directories(out);
    const auto& volume = explorer.disc().tracks[0].volume;
    ASSERT_EQ(explorer.startFiles(0, entriesToExtract(volume, {}), out, false), 78);
    const WorkTick end = runToEnd(explorer);
    // The run ends as failed, with a message naming each bad entry and its reason, yet the good
    // files are still written.
    EXPECT_FALSE(end.succeeded);
    EXPECT_EQ(end.endText, kMsgEndedWithError);
    EXPECT_NE(end.message.find("../../x - 無効なファイル名です"), std::string::npos) << end.message;
    EXPECT_NE(end.message.find("FAR.TXT - トラックの範囲外を指しています"), std::string::npos) << end.message;
    // Only GOOD.TXT and SUB/IN.TXT land below chosen. Keys are relative to chosen, hence the
    // folder/ prefix.
    const auto files = filesBelow(dir / "chosen");
    EXPECT_EQ(files.size(), 2u);
    EXPECT_EQ(files.count("folder/GOOD.TXT"), 1u);
    EXPECT_EQ(files.count("folder/SUB/IN.TXT"), 1u);
    EXPECT_FALSE(fs::exists(dir / "x"));
    EXPECT_FALSE(fs::exists(dir / "chosen" / "x"));
}

// Answers the retry question after putting a disc into the empty drive, as an operator would.
class OperatorAtTheDrive : public Prompter {
public:
    // Run on the first question only, before answering Retry. The test sets it to load a disc into
    // the empty drive.
    std::function<void()> beforeRetry;
    std::vector<std::string> asked;
    void tell(std::string_view, MessageIcon) override {}
    // Records every question. The first one gets Retry after beforeRetry, and every later one gets
    // Cancel, so a second not-usable report ends the check.
    Answer ask(std::string_view text, Buttons, MessageIcon, Answer) override {
        asked.emplace_back(text);
        if (asked.size() > 1) return Answer::Cancel;
        beforeRetry();
        return Answer::Retry;
    }
};

TEST_F(ExplorerBus, ErasingThreeRewritablesAtOnceShowsEachDrivesProgressAndOutcome) {
    // One small ISO, pressed four times: three CD-RW discs and one DVD-RW.
    sh("cd '" + dir.path().string() + "' && mkdir -p t && echo data > t/a.txt && genisoimage -quiet -o data.iso t");
    const std::string rw1 = press("data.iso", "rw1.disc", {"--medium", "cdrw"});
    const std::string rw2 = press("data.iso", "rw2.disc", {"--medium", "cdrw"});
    // rw3 is not loaded at bring-up. The fourth drive starts empty and receives the disc only from
    // the operator's retry.
    const std::string rw3 = press("data.iso", "rw3.disc", {"--medium", "cdrw"});
    const std::string dvd = press("data.iso", "dvdrw.disc", {"--medium", "dvdrw"});
    // Slow drives: a quick blank takes a few seconds here.
    const std::string slow = "speed = 4\ntime-scale = 0.1\n";
    bringUp({std::string(kWriter) + "revision = 1.0a\nmedium = " + rw1 + "\n" + slow,
             std::string(kWriter) + "revision = 1.0b\nmedium = " + rw2 + "\n" + slow,
             std::string(kDvdWriter) + "revision = 1.10\nmedium = " + dvd + "\nspeed = 4\ntime-scale = 0.15\n",
             std::string(kWriter) + "revision = 1.0c\nmedium = none\n"});
    OperatorAtTheDrive op;
    // helper loads rw3 into 0:3, the served [device 0 3], while prepare waits for the answer.
    op.beforeRetry = [&] { ASSERT_EQ(helper({"load", "0:3", rw3}), 0); };
    // All four drives, quick erase. The last argument is an int callback that the test ignores.
    EraseSession erase(qo, drives, {0, 1, 2, 3}, kEraseQuick, op, [](int) {});
    ASSERT_TRUE(erase.prepare());
    EXPECT_EQ(op.asked, (std::vector<std::string>{kMsgEraseNotUsable})) << "the empty drive held up the check once";
    EXPECT_EQ(erase.targetText(), "4 RWディスクを消去します");
    EXPECT_EQ(erase.engineDrives(), (std::vector<int32_t>{drives[0].engineDrive, drives[1].engineDrive,
                                                           drives[2].engineDrive, drives[3].engineDrive}));
    EXPECT_EQ(drives[0].statusText, kMsgErasable);
    // The fourth disc is taken out again before the erase starts.
    ASSERT_EQ(helper({"eject", "0:3"}), 0);
    std::string message;
    ASSERT_TRUE(erase.start(message)) << message;
    EXPECT_EQ(drives[0].usage, int32_t(DriveUsage::Working));
    std::map<int, std::vector<int>> seen;
    EraseTick tick;
    const auto until = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    // Every 250 ms for at most two minutes, each drive's percent is collected under its drive
    // number, for the intermediate-value and order checks below.
    while ((tick = erase.poll()).running && std::chrono::steady_clock::now() < until) {
        for (const auto& v : tick.drives) seen[v.drive].push_back(v.percent);
        std::this_thread::sleep_for(std::chrono::milliseconds(250));
    }
    ASSERT_FALSE(tick.running);
    // The whole erase reports 0 with kMsgEndedWithError because the fourth drive failed, while the
    // other three each end with result 1 at 100 percent.
    EXPECT_EQ(tick.result, 0);
    EXPECT_EQ(tick.message, kMsgEndedWithError);
    for (int i : {0, 1, 2}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(tick.drives[size_t(i)].result, 1);
        EXPECT_EQ(tick.drives[size_t(i)].percent, 100);
        const auto& p = seen[i];
        // At least one reading must lie strictly between 0 and 100, and no reading may be lower
        // than an earlier one.
        EXPECT_TRUE(std::any_of(p.begin(), p.end(), [](int x) { return x > 0 && x < 100; })) << ::testing::PrintToString(p);
        EXPECT_TRUE(std::is_sorted(p.begin(), p.end())) << ::testing::PrintToString(p);
    }
    EXPECT_LT(tick.drives[3].result, 0);
    EXPECT_EQ(tick.drives[3].status, "エラー");
    EXPECT_EQ(drives[3].usage, int32_t(DriveUsage::Failed));
    // end() clears usage and status text on every drive, the failed one included.
    erase.end();
    for (const auto& d : drives) {
        EXPECT_EQ(d.usage, 0);
        EXPECT_EQ(d.statusText, "");
    }
    // The three discs are blank now.
    const int32_t ctx = engine->newContext();
    for (int i : {0, 1, 2}) {
        DiscFacts f;
        // Kind 187 is the kind the disc-wait tests mark as blank.
        ASSERT_EQ(engine->getDiscInfo(ctx, drives[size_t(i)].engineDrive, 0, f), 1);
        EXPECT_EQ(f.discKind, 187) << i;
    }
    engine->freeContext(ctx);
}

}  // namespace
}  // namespace vardo::app
