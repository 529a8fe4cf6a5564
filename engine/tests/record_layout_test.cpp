// Track lists written through the whole engine on the drive service: audio from WAV and MP3
// files decoded by the audio library, with pregaps, ISRC, MCN and CD-TEXT, on recorders of
// different classes at once; each disc is judged by outside readers and by its audio.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>
#include <thread>

#include "pressed_disc_bench.h"
#include "qo_api.h"

using qo::test::BenchDevice;
using qo::test::PressedDiscBench;
namespace fs = std::filesystem;

namespace {

constexpr int32_t kTrackAtOnce = 0x10, kDiscAtOnce = 0x20, kCloseSession = 0x8, kVerify = 0x80;
constexpr int32_t kWavTrack = 0x1, kMp3Track = 0x2, kMode1File = 0x8;
constexpr size_t kAudioSector = 2352;

std::string textOf(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

int32_t waitForEnd(int32_t ctx) {
    int32_t status = 80;
    for (int i = 0; i < 6000 && status == 80; ++i) {
        status = Qo_GetStatus(ctx, 0, nullptr, nullptr);
        if (status == 80) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Index 01 of every track of a cue sheet, in sectors from the start of its file.
std::vector<int32_t> index01(const std::string& cue) {
    std::vector<int32_t> out;
    const std::regex re("INDEX 01 (\\d+):(\\d+):(\\d+)");
    for (std::sregex_iterator it(cue.begin(), cue.end(), re), end; it != end; ++it)
        out.push_back((std::stoi((*it)[1]) * 60 + std::stoi((*it)[2])) * 75 + std::stoi((*it)[3]));
    return out;
}

// The mastering functions a program reaches through the engine's ordinals.
struct MasteringCalls {
    using Create = int32_t (*)(int32_t, int32_t, const char*, const char*);
    using Folder = int32_t (*)(int32_t, const char*, int32_t, uint32_t, uint32_t);
    using File = int32_t (*)(int32_t, const char*, const char*, int32_t, uint32_t, uint32_t, uint32_t);
    using Close = int32_t (*)(int32_t);
    Create create = reinterpret_cast<Create>(Qo_Resolve(1000));
    Folder folder = reinterpret_cast<Folder>(Qo_Resolve(1020));
    File file = reinterpret_cast<File>(Qo_Resolve(1030));
    Close close = reinterpret_cast<Close>(Qo_Resolve(1080));
    bool loaded() const { return create && folder && file && close; }
};

// An engine on a drive service whose devices the test names; by default three CD recorders of
// different classes of the standard command family, each with a blank CD-R.
class TrackLists : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* tool : {"sox", "lame", "mpg123", "cd-info", "cdrdao", "genisoimage", "xorriso"})
            if (!bench.run({"sh", "-c", std::string("command -v ") + tool}))
                GTEST_SKIP() << tool << " is not installed";
    }
    // Blank CD-Rs in recorders of classes 1402, 1500 and 1100, then the devices given.
    void start(std::vector<BenchDevice> more = {}) {
        const char* rows[][3] = {{"R140", "PLEXTOR", "CD-R   PX-W4220T"},
                                 {"R150", "Aopen", "CRW1232"},
                                 {"R110", "MATSHITA", "CD-RW  CW-7585"}};
        std::vector<BenchDevice> devices;
        for (int i = 0; i < 3; ++i) {
            BenchDevice d;
            d.name = rows[i][0];
            d.vendor = rows[i][1];
            d.product = rows[i][2];
            d.disc = bench.blank("cdr", "disc" + std::to_string(i) + ".qodisc");
            ASSERT_FALSE(d.disc.empty());
            devices.push_back(d);
        }
        devices.insert(devices.end(), more.begin(), more.end());
        std::string error;
        ASSERT_TRUE(bench.start(devices, &error)) << error;
        for (size_t i = 0; i < 3; ++i) recorders.push_back(bench.drive(devices[i].name));
        ctx = Qo_NewContext();
        ASSERT_GT(ctx, 0);
    }
    void TearDown() override {
        if (ctx > 0) {
            Qo_GetStatus(ctx, 0, nullptr, nullptr);
            Qo_FreeContext(ctx);
        }
    }
    bool sh(const std::string& command) { return bench.run({"sh", "-c", command}); }
    // A shell command with the drive service's devices shown as /dev/sgN and /dev/srN.
    bool shimmed(const std::string& command) {
        const char* bin = std::getenv("VARDO_BIN_DIR");
        const fs::path shim = fs::path(bin ? bin : VARDO_BIN_DIR) / "libQoSgShim.so";
        return sh("QO_HELPER_SOCKET='" + bench.socket() + "' LD_PRELOAD='" + shim.string() + "' timeout 120 " + command);
    }
    std::string disc(int i) const { return (bench.dir() / ("disc" + std::to_string(i) + ".qodisc")).string(); }
    fs::path at(const std::string& name) const { return bench.dir() / name; }

    PressedDiscBench bench;
    std::vector<int32_t> recorders;
    int32_t ctx = 0;
};

}  // namespace

TEST_F(TrackLists, AudioFromWavAndMp3WithPregapsIsrcMcnAndCdTextOnThreeClasses) {
    ASSERT_NO_FATAL_FAILURE(start());
    // Sources: a WAV, an MP3 made from another WAV, and a WAV too short for a track.
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 one.wav synth 5.2 sine 440 sine 660"));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 two-src.wav synth 4.5 sine 330 sine 550"));
    ASSERT_TRUE(sh("lame --quiet -b 192 two-src.wav two.mp3"));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 three.wav synth 2.0 sine 880"));
    // The outside decoders' view of the same sources, as raw little-endian PCM.
    ASSERT_TRUE(sh("sox one.wav -t raw -e signed -b 16 -L one.raw && sox three.wav -t raw -e signed -b 16 -L three.raw"));
    ASSERT_TRUE(sh("mpg123 -q -e s16 -o raw -a two.raw two.mp3 2>/dev/null || mpg123 -q -s two.mp3 > two.raw"));

    const int32_t first = recorders[0];
    ASSERT_EQ(Qo_GetDiscInfo(ctx, first, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_SetCDText(ctx, first, "Vardo Album\r\nFirst Light\r\nSecond Wind\r\nThird Coast\r\n",
                           "Vardo Ensemble\r\nAnna\r\nBoris\r\nCarol\r\n", nullptr),
              1);
    const uint8_t catalog[14] = "0123456789012";
    ASSERT_EQ(Qo_BeginTracksCatalog(ctx, 3, recorders.data(), 0, kDiscAtOnce | kCloseSession, catalog), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, "JPABC2600001"), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("two.mp3").c_str(), kMp3Track, 225, ""), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("three.wav").c_str(), kWavTrack, 75, "JPABC2600003"), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);

    const std::vector<std::string> sources = {textOf(at("one.raw")), textOf(at("two.raw")), textOf(at("three.raw"))};
    for (int d = 0; d < 3; ++d) {
        SCOPED_TRACE("recorder " + std::to_string(d));
        int32_t progress = 0, total = 0;
        uint8_t sense[14] = {}, command[12] = {};
        Qo_GetDriveError(ctx, recorders[size_t(d)], command, sense);
        ASSERT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], &progress, &total), 1)
            << "command " << std::hex << (int(command[0]) & 0xFF) << " sense " << (int(sense[2]) & 0xF) << "/"
            << (int(sense[12]) & 0xFF) << "/" << (int(sense[13]) & 0xFF);
        const std::string n = std::to_string(d);
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(d) + "' --cue cue" + n + ".cue"));
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(d) + "' --toc toc" + n + ".toc"));

        // cdrdao reads the recorded disc's TOC: catalog, ISRCs, CD-TEXT and the pregaps.
        ASSERT_TRUE(shimmed("cdrdao read-toc --device /dev/sg" + n + " read" + n + ".toc"));
        const std::string toc = textOf(at("read" + n + ".toc"));
        for (const char* text : {"CATALOG \"0123456789012\"", "ISRC \"JPABC2600001\"", "ISRC \"JPABC2600003\"",
                                 "\"Vardo Album\"", "\"Second Wind\"", "\"Carol\"", "START 00:03:00", "START 00:01:00"})
            EXPECT_NE(toc.find(text), std::string::npos) << text << " missing from\n" << toc;
        // cd-info reads the exported cue sheet as it reads the disc itself.
        ASSERT_TRUE(sh("cd-info --no-header --no-device-info --no-cddb --cue-file cue" + n + ".cue > info" + n + ".txt 2>&1"));
        ASSERT_TRUE(shimmed("cd-info --no-header --no-device-info --no-cddb /dev/sr" + n + " > dev" + n + ".txt 2>&1"));
        const std::string info = textOf(at("info" + n + ".txt")), dev = textOf(at("dev" + n + ".txt"));
        auto trackList = [](const std::string& s) {
            const size_t from = s.find("Track List"), to = s.find("Media Catalog Number (MCN): 0123456789012");
            return from == std::string::npos || to == std::string::npos ? std::string() : s.substr(from, to - from);
        };
        EXPECT_FALSE(trackList(info).empty()) << info;
        EXPECT_EQ(trackList(info), trackList(dev));
        for (const char* text : {"TRACK  1 ISRC: JPABC2600001", "TRACK  3 ISRC: JPABC2600003", "TITLE: Third Coast",
                                 "PERFORMER: Vardo Ensemble"})
            EXPECT_NE(dev.find(text), std::string::npos) << text << " missing from\n" << dev;
        EXPECT_NE(info.find("TITLE: Second Wind"), std::string::npos) << info;

        // Each track's audio equals its source as the outside decoders give it, then silence.
        const std::string cue = textOf(at("cue" + n + ".cue"));
        const std::string bin = textOf(at("cue" + n + ".bin"));
        const auto starts = index01(cue);
        ASSERT_EQ(starts.size(), 3u) << cue;
        EXPECT_EQ(starts[1] - starts[0], 390 + 225) << "one.wav is 390 sectors, track 2 has 3 s of pregap";
        for (size_t t = 0; t < 3; ++t) {
            const size_t from = size_t(starts[t]) * kAudioSector;
            ASSERT_GE(bin.size(), from + sources[t].size());
            EXPECT_TRUE(bin.compare(from, sources[t].size(), sources[t]) == 0) << "track " << t + 1;
        }
        // The short WAV was padded to 300 sectors of silence.
        const size_t pad = size_t(starts[2]) * kAudioSector + sources[2].size();
        EXPECT_EQ(bin.size() - pad, 300 * kAudioSector - sources[2].size());
        EXPECT_EQ(bin.find_first_not_of('\0', pad), std::string::npos);
    }

    // A verify pass lays the same list out as on a blank disc and reads every disc back from
    // its first block, pregaps skipped, finding each source.
    ASSERT_EQ(Qo_BeginTracksCatalog(ctx, 3, recorders.data(), 0, kDiscAtOnce | kCloseSession | kVerify, catalog), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, "JPABC2600001"), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("two.mp3").c_str(), kMp3Track, 225, ""), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("three.wav").c_str(), kWavTrack, 75, "JPABC2600003"), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    for (int32_t drive : recorders) EXPECT_EQ(Qo_GetDriveStatus(ctx, drive, nullptr, nullptr), 1) << "verify of " << drive;
}

TEST_F(TrackLists, TrackAtOnceAudioCarriesIsrcAndMcnInTheWriteParameters) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 4.4 sine 440 && sox -n -r 44100 -b 16 -c 2 b.wav synth 4 sine 220"));
    ASSERT_TRUE(sh("sox a.wav -t raw -e signed -b 16 -L a.raw && sox b.wav -t raw -e signed -b 16 -L b.raw"));
    const int32_t rec = recorders[2];
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    const uint8_t catalog[14] = "4006381333931";
    ASSERT_EQ(Qo_BeginTracksCatalog(ctx, 1, &rec, 0, kTrackAtOnce | kCloseSession, catalog), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("a.wav").c_str(), kWavTrack, 150, "USRC17607839"), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("b.wav").c_str(), kWavTrack, 150, "USRC17607840"), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_GetDriveStatus(ctx, rec, nullptr, nullptr), 1);
    ASSERT_TRUE(shimmed("cdrdao read-toc --device /dev/sg2 tao.toc"));
    const std::string toc = textOf(at("tao.toc"));
    for (const char* text : {"CATALOG \"4006381333931\"", "ISRC \"USRC17607839\"", "ISRC \"USRC17607840\""})
        EXPECT_NE(toc.find(text), std::string::npos) << text << " missing from\n" << toc;
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(2) + "' --cue tao.cue"));
    const auto starts = index01(textOf(at("tao.cue")));
    ASSERT_EQ(starts.size(), 2u);
    const std::string bin = textOf(at("tao.bin"));
    for (auto [start, raw] : {std::pair{starts[0], "a.raw"}, std::pair{starts[1], "b.raw"}}) {
        const std::string source = textOf(at(raw));
        ASSERT_GE(bin.size(), size_t(start) * kAudioSector + source.size());
        EXPECT_TRUE(bin.compare(size_t(start) * kAudioSector, source.size(), source) == 0) << raw;
    }
}

TEST_F(TrackLists, RefusesBadCallsBeforeAnythingIsWritten) {
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_TRUE(sh("sox -n -r 22050 -b 16 -c 2 slow.wav synth 5 sine 440"));
    bench.write("data.bin", std::string(1024 * 1024, 'd'));
    EXPECT_EQ(Qo_AddTrack(ctx, at("data.bin").c_str(), kMode1File, 150, ""), -2) << "no track list begun";
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recorders[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    const uint8_t badCatalog[14] = "01234X6789012";
    EXPECT_EQ(Qo_BeginTracksCatalog(ctx, 1, recorders.data(), 0, kTrackAtOnce, badCatalog), -20);
    const int32_t twice[] = {recorders[0], recorders[0]};
    EXPECT_EQ(Qo_BeginTracks(ctx, 2, twice, 0, kTrackAtOnce), -6) << "one recorder listed twice";
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, recorders.data(), 0, kTrackAtOnce), 1);
    struct Case {
        const char* file;
        int32_t flags;
        const char* isrc;
        int32_t result;
    } cases[] = {
        {"slow.wav", kWavTrack, "", -20},            // not CD audio
        {"missing.wav", kWavTrack, "", -15},         // cannot be opened
        {"data.bin", kMode1File, "JP-ABC-26-01", -20},  // an ISRC is 12 letters and digits
        {"data.bin", kMode1File, "", 1},             // 1 MB of Mode 1: 512 blocks
    };
    for (const auto& c : cases)
        EXPECT_EQ(Qo_AddTrack(ctx, at(c.file).c_str(), c.flags, 150, c.isrc), c.result) << c.file << " " << c.isrc;
    int32_t session = 0, mode = 0, pregap = 0, start = 0, length = 0;
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 0, &session, &mode, &pregap, &start, &length), 1);
    EXPECT_EQ(mode, 1);
    EXPECT_EQ(length, 512);
    const int32_t pregaps[] = {150};
    EXPECT_EQ(Qo_SetPregaps(ctx, 1, pregaps), -14) << "a count equal to the track count";
}

TEST_F(TrackLists, CopiesOnTheFlyEqualTheirSourceDiscs) {
    bench.writeBytes("big.bin", 900 * 1024, 7);
    ASSERT_TRUE(sh("genisoimage -quiet -o src.iso big.bin"));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 t1.wav synth 4 sine 440 && sox -n -r 44100 -b 16 -c 2 t2.wav synth 5 sine 660"));
    bench.write("audio.toc", "CD_DA\nCATALOG \"0123456789012\"\n"
                             "CD_TEXT { LANGUAGE_MAP { 0 : EN } LANGUAGE 0 { TITLE \"Copied\" PERFORMER \"Vardo\" } }\n"
                             "TRACK AUDIO\nISRC \"JPABC2600001\"\nCD_TEXT { LANGUAGE 0 { TITLE \"One\" PERFORMER \"A\" } }\n"
                             "FILE \"t1.wav\" 0\n"
                             "TRACK AUDIO\nCD_TEXT { LANGUAGE 0 { TITLE \"Two\" PERFORMER \"B\" } }\n"
                             "PREGAP 00:02:00\nFILE \"t2.wav\" 0\n");
    const std::string data = bench.press("src.iso", "data.qodisc"), audio = bench.press("audio.toc", "audio.qodisc");
    ASSERT_FALSE(data.empty());
    ASSERT_FALSE(audio.empty());
    ASSERT_NO_FATAL_FAILURE(start({{"SRCD", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", data},
                                   {"SRCA", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", audio}}));
    const std::string helper = "'" + bench.helper() + "' disc export ";

    // The data disc goes to one recorder; its exported image is the source image.
    const int32_t dataSource = bench.drive("SRCD");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, dataSource, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_CopyDisc(ctx, dataSource, 1, &recorders[0], 0, 0, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[0], nullptr, nullptr), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, dataSource, nullptr, nullptr), 1) << "the source drive read its disc";
    ASSERT_TRUE(sh(helper + "'" + disc(0) + "' --iso copy.iso"));
    EXPECT_TRUE(textOf(at("copy.iso")) == textOf(at("src.iso")));

    // The audio disc, with its pregap, catalog, ISRC and CD-TEXT, goes to two recorders of
    // different classes; each export is the source disc's export.
    const int32_t audioSource = bench.drive("SRCA");
    const int32_t copyTo[] = {recorders[1], recorders[2]};
    const int32_t measurePregaps = 0x2, catalog = 0x4000, isrc = 0x8000;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, audioSource, measurePregaps | catalog | isrc, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(Qo_CopyDisc(ctx, audioSource, 2, copyTo, 0, 0, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_TRUE(sh(helper + "'" + audio + "' --cue source.cue"));
    for (int d : {1, 2}) {
        SCOPED_TRACE("recorder " + std::to_string(d));
        EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], nullptr, nullptr), 1);
        const std::string name = "copy" + std::to_string(d);
        ASSERT_TRUE(sh(helper + "'" + disc(d) + "' --cue " + name + ".cue"));
        std::string cue = textOf(at(name + ".cue"));
        cue.replace(cue.find(name + ".bin"), name.size() + 4, "source.bin");
        EXPECT_EQ(cue, textOf(at("source.cue")));
        EXPECT_TRUE(textOf(at(name + ".bin")) == textOf(at("source.bin")));
    }
}

TEST_F(TrackLists, BuiltImagesHoldTheMasteredTreeAndWriteBackAsBuilt) {
    ASSERT_NO_FATAL_FAILURE(start());
    const MasteringCalls m;
    ASSERT_TRUE(m.loaded());
    bench.writeBytes("a.bin", 300 * 1024 + 17, 3);
    bench.write("b.txt", "second file\n");
    const int32_t tree = m.create(0, 0, at("catalog.tmp").c_str(), at("cache.tmp").c_str());
    ASSERT_GT(tree, 0);
    ASSERT_GE(m.folder(tree, "\\", 0x10, 0, 0), 1001);
    ASSERT_GE(m.folder(tree, "\\DOCS\\", 0x10, 0, 0), 1001);
    ASSERT_GE(m.file(tree, "\\A.BIN", at("a.bin").c_str(), 0x20, 300 * 1024 + 17, 0, 0x01D00000), 1001);
    ASSERT_GE(m.file(tree, "\\DOCS\\B.TXT", at("b.txt").c_str(), 0x20, 12, 0, 0x01D00000), 1001);

    const int32_t closedTao = kTrackAtOnce | kCloseSession;
    ASSERT_EQ(Qo_BuildImageFile(ctx, tree, at("plain.iso").c_str(), 0, "BUILT", "", "", "", closedTao), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    // The second build restarts the image laid out by the first.
    ASSERT_EQ(Qo_BuildGlobalImage(ctx, tree, at("image.gi").c_str(), 0, "BUILT", "", "", "", closedTao | 0x100), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    m.close(tree);

    ASSERT_TRUE(sh("xorriso -osirrox on -indev plain.iso -extract / tree 2>/dev/null"));
    EXPECT_TRUE(textOf(at("tree/A.BIN")) == textOf(at("a.bin")));
    EXPECT_EQ(textOf(at("tree/DOCS/B.TXT")), "second file\n");
    const std::string plain = textOf(at("plain.iso"));
    ASSERT_EQ(plain.size() % 2048, 0u);

    int32_t kind = 0, medium = 0, tracks = 0, used = 0;
    ASSERT_EQ(Qo_ReadImageInfo(ctx, at("image.gi").c_str(), &kind, &medium, &tracks, &used, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 211) << "a closed track-at-once Mode 1 disc";
    EXPECT_EQ(tracks, 1);
    EXPECT_EQ(size_t(used) * 2048, plain.size());
    // The global image written to a recorder exports back as the plain image.
    ASSERT_EQ(Qo_WriteImage(ctx, 1, &recorders[0], 0, 0, 16, at("image.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[0], nullptr, nullptr), 1);
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(0) + "' --iso written.iso"));
    EXPECT_TRUE(textOf(at("written.iso")) == plain);
}

TEST_F(TrackLists, ASecondSessionJoinsADiscWrittenInAnEarlierRun) {
    ASSERT_NO_FATAL_FAILURE(start());
    const MasteringCalls m;
    ASSERT_TRUE(m.loaded());
    const int32_t rec = recorders[1];
    bench.writeBytes("old.bin", 700 * 1024, 11);
    bench.writeBytes("new.bin", 500 * 1024, 12);

    // The first run writes one file track-at-once and leaves the disc open.
    const int32_t first = m.create(0, 0, at("c1.tmp").c_str(), at("k1.tmp").c_str());
    ASSERT_GE(m.folder(first, "\\", 0x10, 0, 0), 1001);
    ASSERT_GE(m.file(first, "\\OLD.BIN", at("old.bin").c_str(), 0x20, 700 * 1024, 0, 0x01D00000), 1001);
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_WriteMastered(ctx, 1, &rec, 0, kTrackAtOnce | 0x4, 16, first, 0, "FIRST", "", "", ""), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_GetDriveStatus(ctx, rec, nullptr, nullptr), 1);
    m.close(first);

    // A later run finds the open disc, imports its session, adds a file and appends a session.
    const int32_t later = Qo_NewContext();
    ASSERT_GT(later, 0);
    int32_t kind = 0;
    ASSERT_EQ(Qo_GetDiscInfo(later, rec, 0, &kind, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 216) << "an open Mode 1 multisession disc";
    const int32_t second = m.create(0, 0, at("c2.tmp").c_str(), at("k2.tmp").c_str());
    ASSERT_GE(m.folder(second, "\\", 0x10, 0, 0), 1001);
    ASSERT_GE(Qo_ImportSession(later, second, rec, 0, 0), 1);
    ASSERT_GE(m.file(second, "\\NEW.BIN", at("new.bin").c_str(), 0x20, 500 * 1024, 0, 0x01D00000), 1001);
    int32_t total = 0;
    ASSERT_GE(Qo_LayoutNextSession(later, 0, &rec, second, "SECOND", "", "", "", kTrackAtOnce, 0, &total), 1001);
    EXPECT_GT(total, 250) << "the new file and the file system";
    ASSERT_EQ(Qo_WriteMastered(later, 1, &rec, 0, kTrackAtOnce | kCloseSession | 0x100, 16, second, 0, "SECOND", "", "", ""),
              78);
    ASSERT_EQ(waitForEnd(later), 1);
    EXPECT_EQ(Qo_GetDriveStatus(later, rec, nullptr, nullptr), 1);
    m.close(second);
    Qo_FreeContext(later);

    ASSERT_TRUE(shimmed("cd-info --no-header --no-device-info --no-cddb /dev/sr1 > toc.txt 2>&1"));
    const std::string toc = textOf(at("toc.txt"));
    EXPECT_NE(toc.find("  1: "), std::string::npos) << toc;
    EXPECT_NE(toc.find("  2: "), std::string::npos) << toc;
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc info '" + disc(1) + "' > disc.txt"));
    EXPECT_NE(textOf(at("disc.txt")).find("2 session(s)"), std::string::npos) << textOf(at("disc.txt"));
    // The last session's file system holds the new file and the old one, each intact.
    ASSERT_TRUE(shimmed("xorriso -osirrox on -indev /dev/sr1 -extract / tree > x.txt 2>&1")) << textOf(at("x.txt"));
    EXPECT_TRUE(textOf(at("tree/OLD.BIN")) == textOf(at("old.bin")));
    EXPECT_TRUE(textOf(at("tree/NEW.BIN")) == textOf(at("new.bin")));
    // So does the export of the second session, read from where that session starts.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    int32_t session = 0, start = 0;
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 1, &session, nullptr, nullptr, &start, nullptr), 1);
    EXPECT_EQ(session, 2);
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(1) + "' --iso ms.iso"));
    ASSERT_TRUE(sh("isoinfo -i ms-s2.iso -N " + std::to_string(start) + " -f > files.txt 2>&1"));
    const std::string files = textOf(at("files.txt"));
    EXPECT_NE(files.find("/OLD.BIN;1"), std::string::npos) << files;
    EXPECT_NE(files.find("/NEW.BIN;1"), std::string::npos) << files;
}

TEST_F(TrackLists, AnUnreadableSourceDiscEndsTheCopyWithItsReadFailure) {
    bench.writeBytes("big.bin", 900 * 1024, 7);
    ASSERT_TRUE(sh("genisoimage -quiet -o src.iso big.bin"));
    const std::string data = bench.press("src.iso", "data.qodisc");
    ASSERT_FALSE(data.empty());
    ASSERT_NO_FATAL_FAILURE(start({{"SRCD", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", data}}));
    const int32_t source = bench.drive("SRCD");
    ASSERT_EQ(Qo_GetDiscInfo(ctx, source, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_TRUE(bench.fault("SRCD", "medium-error=200"));
    ASSERT_EQ(Qo_CopyDisc(ctx, source, 2, recorders.data(), 0, 0, 16), 78);
    const int32_t status = waitForEnd(ctx);
    EXPECT_LT(status, 0) << "the read failure, not success";
    EXPECT_NE(status, -24);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, source, nullptr, nullptr), status);
    for (int d = 0; d < 2; ++d) {
        EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], nullptr, nullptr), status) << "recorder " << d;
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc info '" + disc(d) + "' > info.txt"));
        EXPECT_NE(textOf(at("info.txt")).find("blank"), std::string::npos) << textOf(at("info.txt"));
    }
}
