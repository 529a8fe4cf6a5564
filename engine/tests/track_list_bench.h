// Track lists on a drive service of emulated recorders, judged by outside tools: the
// engine brought up on three CD recorders of the standard command family (and any devices a
// test adds), an audio album of WAV and MP3 sources with its outside decodings, and the
// readers of what the recorders wrote.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "pressed_disc_bench.h"
#include "qo_api.h"

namespace qo::test {

namespace fs = std::filesystem;

inline constexpr int32_t kTrackAtOnce = 0x10, kDiscAtOnce = 0x20, kCloseSession = 0x8, kVerify = 0x80;
inline constexpr int32_t kWavTrack = 0x1, kMp3Track = 0x2, kMode1File = 0x8;
inline constexpr size_t kAudioSector = 2352;

inline std::string textOf(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

inline int32_t waitForEnd(int32_t ctx) {
    int32_t status = 80;
    for (int i = 0; i < 6000 && status == 80; ++i) {
        status = Qo_GetStatus(ctx, 0, nullptr, nullptr);
        if (status == 80) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return status;
}

// Index 01 of every track of a cue sheet, in sectors from the start of its file.
inline std::vector<int32_t> index01(const std::string& cue) {
    std::vector<int32_t> out;
    const std::regex re("INDEX 01 (\\d+):(\\d+):(\\d+)");
    for (std::sregex_iterator it(cue.begin(), cue.end(), re), end; it != end; ++it)
        out.push_back((std::stoi((*it)[1]) * 60 + std::stoi((*it)[2])) * 75 + std::stoi((*it)[3]));
    return out;
}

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
    std::string disc(size_t i) const { return (bench.dir() / ("disc" + std::to_string(i) + ".qodisc")).string(); }

    // The album: a WAV, an MP3 made from another WAV, and a WAV too short for a track, with
    // the outside decoders' view of each as raw little-endian PCM (one.raw, two.raw, three.raw).
    void makeAlbum() {
        ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 one.wav synth 5.2 sine 440 sine 660"));
        ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 two-src.wav synth 4.5 sine 330 sine 550"));
        ASSERT_TRUE(sh("lame --quiet -b 192 two-src.wav two.mp3"));
        ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 three.wav synth 2.0 sine 880"));
        ASSERT_TRUE(sh("sox one.wav -t raw -e signed -b 16 -L one.raw && sox three.wav -t raw -e signed -b 16 -L three.raw"));
        ASSERT_TRUE(sh("mpg123 -q -e s16 -o raw -a two.raw two.mp3 2>/dev/null || mpg123 -q -s two.mp3 > two.raw"));
    }
    // The album's CD-TEXT, for the disc in `drive` (analysed first, as the program does).
    void setAlbumText(int32_t drive) {
        ASSERT_EQ(Qo_GetDiscInfo(ctx, drive, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(Qo_SetCDText(ctx, drive, "Vardo Album\r\nFirst Light\r\nSecond Wind\r\nThird Coast\r\n",
                               "Vardo Ensemble\r\nAnna\r\nBoris\r\nCarol\r\n", nullptr),
                  1);
    }
    // The album's track list on `drives`, with its catalog, pregaps of 2, 3 and 1 seconds and
    // the ISRCs of tracks 1 and 3.
    void beginAlbum(const std::vector<int32_t>& drives, int32_t flags) {
        const uint8_t catalog[14] = "0123456789012";
        ASSERT_EQ(Qo_BeginTracksCatalog(ctx, int32_t(drives.size()), drives.data(), 0, flags, catalog), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, "JPABC2600001"), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at("two.mp3").c_str(), kMp3Track, 225, ""), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at("three.wav").c_str(), kWavTrack, 75, "JPABC2600003"), 1);
    }
    // The album as bus device `device` (engine drive `drive`) recorded it: the drive's status,
    // the disc read by cdrdao and cd-info through the device and from its exported cue sheet,
    // each track's audio against the outside decoding. Leaves cue<device>.cue/.bin behind.
    void expectAlbum(size_t device, int32_t drive) {
        int32_t progress = 0, total = 0;
        uint8_t sense[14] = {}, command[12] = {};
        Qo_GetDriveError(ctx, drive, command, sense);
        ASSERT_EQ(Qo_GetDriveStatus(ctx, drive, &progress, &total), 1)
            << "command " << std::hex << (int(command[0]) & 0xFF) << " sense " << (int(sense[2]) & 0xF) << "/"
            << (int(sense[12]) & 0xFF) << "/" << (int(sense[13]) & 0xFF);
        const std::string n = std::to_string(device);
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(device) + "' --cue cue" + n + ".cue"));
        ASSERT_TRUE(sh("'" + bench.helper() + "' disc export '" + disc(device) + "' --toc toc" + n + ".toc"));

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
        const std::vector<std::string> sources = {textOf(at("one.raw")), textOf(at("two.raw")), textOf(at("three.raw"))};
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
    fs::path at(const std::string& name) const { return bench.dir() / name; }

    PressedDiscBench bench;
    std::vector<int32_t> recorders;
    int32_t ctx = 0;
};

}  // namespace qo::test
