// Track list sources that come from no file: ranges of a pressed disc in a reader, and live
// audio from the sound card's capture, written through the whole engine on the drive service
// and judged by the service's exports and by cd-info.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <regex>
#include <thread>

#include "frame/engine.h"
#include "qo_api.h"
#include "track_list_bench.h"

using qo::test::textOf;

namespace {

constexpr int32_t kLiveTrack = 0x100, kDiscRange = 0x200;
constexpr int32_t kDiscAtOnce = qo::test::kDiscAtOnce, kCloseSession = qo::test::kCloseSession;
constexpr int32_t kWavTrack = qo::test::kWavTrack;
constexpr size_t kRaw = qo::test::kAudioSector;

// A disc as its cue/bin export shows it: each track's mode, its first sector in the bin and
// its length in sectors.
struct ExportedTrack {
    bool audio = true;
    size_t first = 0, length = 0;
};

std::vector<ExportedTrack> tracksOf(const std::string& cue, size_t binBytes) {
    std::vector<ExportedTrack> out;
    const std::regex re("TRACK \\d+ (\\S+)|INDEX 01 (\\d+):(\\d+):(\\d+)");
    for (std::sregex_iterator it(cue.begin(), cue.end(), re), end; it != end; ++it) {
        if ((*it)[1].matched) {
            out.push_back({(*it)[1] == "AUDIO", 0, 0});
        } else if (!out.empty()) {
            out.back().first = size_t((std::stoi((*it)[2]) * 60 + std::stoi((*it)[3])) * 75 + std::stoi((*it)[4]));
        }
    }
    // A track runs to the next one's pregap or index 1, the last to the end of the bin.
    const std::regex next("INDEX 0[01] (\\d+):(\\d+):(\\d+)");
    std::vector<size_t> marks;
    for (std::sregex_iterator it(cue.begin(), cue.end(), next), end; it != end; ++it)
        marks.push_back(size_t((std::stoi((*it)[1]) * 60 + std::stoi((*it)[2])) * 75 + std::stoi((*it)[3])));
    for (auto& t : out) {
        size_t stop = binBytes / kRaw;
        for (size_t m : marks)
            if (m > t.first && m < stop) stop = m;
        t.length = stop - t.first;
    }
    return out;
}

// What a reader gives of a sector: audio whole, Mode 1 its 2048 user bytes.
std::string userData(const std::string& bin, size_t sector, size_t count, bool audio) {
    std::string out;
    for (size_t s = sector; s < sector + count; ++s) {
        if (s * kRaw + kRaw > bin.size()) break;
        out += audio ? bin.substr(s * kRaw, kRaw) : bin.substr(s * kRaw + 16, 2048);
    }
    return out;
}

// The track list bench with readers of what the recorders wrote, and a stand-in for the
// sound card's capture.
class TrackSources : public qo::test::TrackLists {
protected:
    void TearDown() override {
        // A test that failed half way leaves no operation writing on behind it.
        for (int i = 0; ctx > 0 && i < 3000 && Qo_GetStatus(ctx, 1, nullptr, nullptr) == 80; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        TrackLists::TearDown();
    }
    // The disc's cue/bin export under `name`.cue and `name`.bin; its tracks.
    std::vector<ExportedTrack> exportCue(const std::string& discFile, const std::string& name, std::string& bin) {
        if (!sh("'" + bench.helper() + "' disc export '" + discFile + "' --cue " + name + ".cue")) return {};
        bin = textOf(at(name + ".bin"));
        return tracksOf(textOf(at(name + ".cue")), bin.size());
    }
    int32_t waitForEnd() const { return qo::test::waitForEnd(ctx); }
    // The sound card's capture, stood in for by the sound system's own configuration: the
    // default capture device becomes a file plug-in that gives `sectors` of known audio (then
    // silence), as fast as they are taken.
    std::string liveAudio(size_t sectors) {
        bench.writeBytes("live.raw", sectors * kRaw, 5);
        bench.write("asound.conf", "pcm.!default { type file slave.pcm \"silent\" file \"/dev/null\" infile \"" +
                                       at("live.raw").string() + "\" format \"raw\" }\npcm.silent { type null }\n");
        setenv("ALSA_CONFIG_PATH", at("asound.conf").c_str(), 1);
        return textOf(at("live.raw"));
    }
    // A list of a.wav (375 sectors), a live track and b.wav on the first recorder, started.
    void writeWithLiveTrack() {
        ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 5 sine 440 && sox a.wav -t raw -e signed -b 16 -L a.raw"));
        ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 b.wav synth 4 sine 660"));
        const int32_t rec = recorders[0];
        int32_t free = 0;
        ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, &free, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(Qo_BeginTracks(ctx, 1, &rec, 0, kDiscAtOnce | kCloseSession), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at("a.wav").c_str(), kWavTrack, 150, ""), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, nullptr, kLiveTrack, 150, ""), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at("b.wav").c_str(), kWavTrack, 150, ""), 1);
        int32_t liveLength = 0;
        ASSERT_EQ(Qo_GetTrackInfo(ctx, 1, nullptr, nullptr, nullptr, nullptr, &liveLength), 1);
        EXPECT_EQ(liveLength, free - (150 + 375) - 152) << "a live track may take the rest of the disc";
        ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    }
    // Waits until the recorder has written `sectors`; its progress then.
    int32_t writtenAtLeast(int32_t sectors) {
        int32_t progress = 0;
        for (int i = 0; i < 30000 && progress < sectors; ++i) {
            const int32_t status = Qo_GetDriveStatus(ctx, recorders[0], &progress, nullptr);
            if (status != 21 && status != 17 && status != 80) break;  // the drive's work has ended
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return progress;
    }
    static std::string range(int32_t drive, int32_t first, int32_t last) {
        return std::to_string(drive) + "," + std::to_string(first) + "," + std::to_string(last) + ",";
    }
};

}  // namespace

TEST_F(TrackSources, DiscRangesOfAPressedDiscAreWrittenAsTheirSourceBlocks) {
    // A mixed source disc: a Mode 1 track of 400 blocks, then two audio tracks.
    bench.writeBytes("data.bin", 400 * 2048, 11);
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 6 sine 440 sine 470"));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 b.wav synth 7 sine 300 sine 620"));
    bench.write("mixed.toc", "CD_ROM\nTRACK MODE1\nDATAFILE \"data.bin\"\n"
                             "TRACK AUDIO\nPREGAP 00:02:00\nFILE \"a.wav\" 0\n"
                             "TRACK AUDIO\nFILE \"b.wav\" 0\n");
    const std::string source = bench.press("mixed.toc", "mixed.qodisc");
    ASSERT_FALSE(source.empty());
    ASSERT_NO_FATAL_FAILURE(start({{"SRC0", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", source}}));
    const int32_t reader = bench.drive("SRC0");

    // Where the source's tracks lie, as the engine and the service's export see them.
    int32_t starts[3] = {}, lengths[3] = {};
    ASSERT_EQ(Qo_GetDiscInfo(ctx, reader, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    for (int t = 0; t < 3; ++t)
        ASSERT_EQ(Qo_GetTrackInfo(ctx, t, nullptr, nullptr, nullptr, &starts[t], &lengths[t]), 1);
    std::string sourceBin;
    const auto sourceTracks = exportCue(source, "source", sourceBin);
    ASSERT_EQ(sourceTracks.size(), 3u);
    // Bin sector of a source block.
    auto binSector = [&](int32_t lba) { return size_t(lba - starts[0]) + sourceTracks[0].first; };

    struct Range {
        int32_t first, last;
        bool audio;
        const char* what;
    } const ranges[] = {
        {starts[0] + 16, starts[0] + 16 + 349, false, "data blocks inside the Mode 1 track"},
        {starts[1] + 10, starts[1] + 10 + 319, true, "audio inside track 2"},
        {starts[2] - 120, starts[2] + 250, true, "audio across the boundary of tracks 2 and 3"},
        {starts[2] + 40, starts[2] + 139, true, "100 audio blocks, padded to 300"},
    };
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recorders[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 2, recorders.data(), 0, kDiscAtOnce | kCloseSession), 1);
    for (const auto& r : ranges)
        ASSERT_EQ(Qo_AddTrack(ctx, range(reader, r.first, r.last).c_str(), kDiscRange, 150, ""), 1) << r.what;
    EXPECT_EQ(Qo_AddTrack(ctx, range(reader, starts[1] - 10, starts[1] + 10).c_str(), kDiscRange, 150, ""), -20)
        << "data and audio blocks make no one track";
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(), 1);

    for (int d = 0; d < 2; ++d) {
        SCOPED_TRACE("recorder " + std::to_string(d));
        ASSERT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], nullptr, nullptr), 1);
        std::string bin;
        const auto tracks = exportCue(disc(size_t(d)), "copy" + std::to_string(d), bin);
        ASSERT_EQ(tracks.size(), std::size(ranges));
        for (size_t k = 0; k < std::size(ranges); ++k) {
            const auto& r = ranges[k];
            SCOPED_TRACE(r.what);
            const size_t count = size_t(r.last - r.first + 1);
            EXPECT_EQ(tracks[k].audio, r.audio);
            EXPECT_EQ(tracks[k].length, std::max<size_t>(count, 300));
            const std::string want = userData(sourceBin, binSector(r.first), count, r.audio);
            ASSERT_EQ(want.size(), count * (r.audio ? kRaw : 2048));
            EXPECT_TRUE(userData(bin, tracks[k].first, count, r.audio) == want);
            const std::string pad = userData(bin, tracks[k].first + count, tracks[k].length - count, r.audio);
            EXPECT_EQ(pad.find_first_not_of('\0'), std::string::npos) << "what follows a short range is silence";
        }
        // cd-info reads the written disc, from its export and through the device, as one data
        // track and three audio tracks.
        const std::string n = std::to_string(d);
        ASSERT_TRUE(sh("cd-info --no-header --no-device-info --no-cddb --cue-file copy" + n + ".cue > info" + n +
                       ".txt 2>&1"));
        ASSERT_TRUE(shimmed("cd-info --no-header --no-device-info --no-cddb /dev/sr" + n + " > dev" + n + ".txt 2>&1"));
        for (const std::string& info : {textOf(at("info" + n + ".txt")), textOf(at("dev" + n + ".txt"))}) {
            EXPECT_TRUE(std::regex_search(info, std::regex(R"(\n\s*1: \S+ +\S+ +data)"))) << info;
            for (const char* t : {"2", "3", "4"})
                EXPECT_TRUE(std::regex_search(info, std::regex(std::string(R"(\n\s*)") + t + R"(: \S+ +\S+ +audio)")))
                    << info;
            EXPECT_FALSE(std::regex_search(info, std::regex(R"(\n\s*5: )"))) << info;
        }
    }

    // A verify pass reads the ranges from the reader again and finds them on both discs.
    ASSERT_EQ(Qo_BeginTracks(ctx, 2, recorders.data(), 0, kDiscAtOnce | kCloseSession | qo::test::kVerify), 1);
    for (const auto& r : ranges)
        ASSERT_EQ(Qo_AddTrack(ctx, range(reader, r.first, r.last).c_str(), kDiscRange, 150, ""), 1) << r.what;
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(), 1);
    for (int d = 0; d < 2; ++d) EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[size_t(d)], nullptr, nullptr), 1) << d;
}

TEST_F(TrackSources, BadDiscRangesAreRefusedWhenAdded) {
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 6 sine 440"));
    bench.write("audio.toc", "CD_DA\nTRACK AUDIO\nFILE \"a.wav\" 0\n");
    const std::string source = bench.press("audio.toc", "audio.qodisc");
    ASSERT_FALSE(source.empty());
    ASSERT_NO_FATAL_FAILURE(start({{"SRC0", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", source},
                                   {"NONE", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", ""}}));
    const int32_t reader = bench.drive("SRC0"), empty = bench.drive("NONE");
    // The host adapter's entry is the one entry of the list that is no device.
    int32_t adapter = -1;
    for (int32_t i = 0; Qo_GetDrive(i) == i && adapter < 0; ++i)
        if (i != reader && i != empty && std::find(recorders.begin(), recorders.end(), i) == recorders.end()) adapter = i;
    ASSERT_GE(adapter, 0);
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recorders[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, recorders.data(), 0, kDiscAtOnce | kCloseSession), 1);
    const std::string r = std::to_string(reader);
    const struct {
        std::string text;
        int32_t result;
    } cases[] = {
        {"", -20},
        {"1,2", -20},
        {"a,b,c,", -20},
        {r + ",200,100,", -20},                  // last before first
        {r + ",0,100", -20},                     // the closing comma missing
        {r + ",0,100,7", -20},                   // something after it
        {r + ",0,99999999999,", -20},            // beyond 32 bits
        {r + ",-5,100,", -20},
        {r + ",400,460,", -20},                  // past the 450 blocks of the disc
        {"99,0,100,", -6},                       // no such drive
        {std::to_string(adapter) + ",0,100,", -6},       // a host adapter
        {std::to_string(empty) + ",0,100,", -10},        // no disc: the drive says why
        {std::to_string(recorders[0]) + ",0,100,", -6},  // the recorder itself
        {r + ",0,449,", 1},
    };
    for (const auto& c : cases) EXPECT_EQ(Qo_AddTrack(ctx, c.text.c_str(), kDiscRange, 150, ""), c.result) << c.text;
    int32_t mode = -1, length = 0;
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 0, nullptr, &mode, nullptr, nullptr, &length), 1);
    EXPECT_EQ(mode, 0);
    EXPECT_EQ(length, 450);
    EXPECT_EQ(Qo_GetTrackInfo(ctx, 1, nullptr, nullptr, nullptr, nullptr, nullptr), -14) << "a refused range adds nothing";
}

TEST_F(TrackSources, AReaderOfAudioBlocksIsLeftWithItsDataBlockSize) {
    // A drive that reads audio with READ(10) is given 2352-byte blocks for the range; after it
    // the drive must answer READ(10) with 2048-byte blocks again, as other programs expect.
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 6 sine 440"));
    bench.write("audio.toc", "CD_DA\nTRACK AUDIO\nFILE \"a.wav\" 0\n");
    const std::string source = bench.press("audio.toc", "audio.qodisc");
    ASSERT_FALSE(source.empty());
    ASSERT_NO_FATAL_FAILURE(start({{"SRCH", "HP", "dvd-writer", "cd,dvd", "cd,dvd", source}}));
    const int32_t reader = bench.drive("SRCH");
    auto blockLength = [&] {
        const uint8_t modeSense[6] = {0x1A, 0x00, 0x01, 0x00, 0xFF, 0x00};
        uint8_t reply[255] = {};
        if (Qo_ExecuteCommand(ctx, reader, 6, modeSense, sizeof reply, reply, 1, 10000) != 1 || reply[3] < 8) return -1;
        return (int(reply[9]) << 16) | (int(reply[10]) << 8) | reply[11];
    };
    ASSERT_EQ(blockLength(), 2048);
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recorders[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, recorders.data(), 0, kDiscAtOnce | kCloseSession), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, range(reader, 0, 399).c_str(), kDiscRange, 150, ""), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(), 1);
    ASSERT_EQ(Qo_GetDriveStatus(ctx, recorders[0], nullptr, nullptr), 1);
    EXPECT_EQ(blockLength(), 2048);
    std::string sourceBin, bin;
    ASSERT_EQ(exportCue(source, "source", sourceBin).size(), 1u);
    const auto tracks = exportCue(disc(0), "copy", bin);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(userData(bin, tracks[0].first, 400, true) == sourceBin.substr(0, 400 * kRaw));
}

TEST_F(TrackSources, ALiveTrackEndsWhereTheProgramAsksAndTheDiscIsClosed) {
    constexpr size_t kCaptured = 20000;
    const std::string captured = liveAudio(kCaptured);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(writeWithLiveTrack());
    ASSERT_GE(writtenAtLeast(375 + 600), 375 + 600);
    // The program's abort while the live track is the first pending one ends that track.
    EXPECT_EQ(Qo_GetStatus(ctx, 1, nullptr, nullptr), 80);
    int32_t asked = 0;
    Qo_GetDriveStatus(ctx, recorders[0], &asked, nullptr);
    ASSERT_EQ(waitForEnd(), 1);
    int32_t progress = 0, total = 0;
    ASSERT_EQ(Qo_GetDriveStatus(ctx, recorders[0], &progress, &total), 1);
    const size_t live = size_t(progress - 375);
    EXPECT_GE(live, 600u);
    // The live track's entry and the operation's total come down to what was written, so the
    // program's progress ends full.
    int32_t liveLength = 0;
    ASSERT_EQ(Qo_GetTrackInfo(ctx, 1, nullptr, nullptr, nullptr, nullptr, &liveLength), 1);
    EXPECT_EQ(liveLength, int32_t(live));
    EXPECT_GE(total, progress);
    EXPECT_LE(total, progress + 300) << "no more than b.wav's 4 seconds, which were never written, beyond it";
    EXPECT_LE(live, size_t(asked - 375) + 17 * 16) << "the track ends within the ring's reach of the request";

    std::string bin;
    const auto tracks = exportCue(disc(0), "live", bin);
    ASSERT_EQ(tracks.size(), 2u) << "b.wav, after the live track, is not written";
    const std::string a = textOf(at("a.raw"));
    EXPECT_TRUE(userData(bin, tracks[0].first, 375, true) == a);
    EXPECT_GE(tracks[1].length, live);
    EXPECT_TRUE(userData(bin, tracks[1].first, live, true) == captured.substr(0, live * kRaw))
        << "the live track is the captured audio from its start";

    // The session was closed after the live track: the disc is a closed audio disc.
    int32_t kind = 0, count = 0;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, recorders[0], 0, &kind, nullptr, &count, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 161);
    EXPECT_EQ(count, 2);
    ASSERT_TRUE(sh("cd-info --no-header --no-device-info --no-cddb --cue-file live.cue > info.txt 2>&1"));
    const std::string info = textOf(at("info.txt"));
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\n\s*2: \S+ +\S+ +audio)"))) << info;
    EXPECT_FALSE(std::regex_search(info, std::regex(R"(\n\s*3: )"))) << info;
}

TEST_F(TrackSources, AbortNowDuringALiveTrackStopsTheRecorderWith81) {
    const std::string captured = liveAudio(20000);
    ASSERT_NO_FATAL_FAILURE(start());
    ASSERT_NO_FATAL_FAILURE(writeWithLiveTrack());
    ASSERT_GE(writtenAtLeast(375 + 600), 375 + 600);
    std::shared_ptr<qo::OperationContext> c;
    ASSERT_EQ(qo::Engine::instance().findContext(ctx, c), 1);
    c->abortNow = true;
    ASSERT_EQ(waitForEnd(), 81);
    int32_t progress = 0;
    EXPECT_EQ(Qo_GetDriveStatus(ctx, recorders[0], &progress, nullptr), 81);
    // What was written before the stop is the first track whole and the captured audio.
    std::string bin;
    const auto tracks = exportCue(disc(0), "stopped", bin);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_TRUE(userData(bin, tracks[0].first, 375, true) == textOf(at("a.raw")));
    const size_t live = size_t(progress - 375);
    EXPECT_TRUE(userData(bin, tracks[1].first, live, true) == captured.substr(0, live * kRaw));
}

TEST_F(TrackSources, ALiveTrackEndedAtOnceStillRunsTheShortestTrackLength) {
    const std::string captured = liveAudio(2000);
    ASSERT_NO_FATAL_FAILURE(start());
    const int32_t rec = recorders[1];
    ASSERT_EQ(Qo_GetDiscInfo(ctx, rec, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, &rec, 0, qo::test::kTrackAtOnce | kCloseSession), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, nullptr, kLiveTrack, 150, ""), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    // Asked before the recorder is even prepared: the track still gets its 300 blocks, to the
    // end of the ring node that holds the 300th.
    EXPECT_EQ(Qo_GetStatus(ctx, 1, nullptr, nullptr), 80);
    ASSERT_EQ(waitForEnd(), 1);
    int32_t progress = 0;
    ASSERT_EQ(Qo_GetDriveStatus(ctx, rec, &progress, nullptr), 1);
    EXPECT_EQ(progress, 304);
    std::string bin;
    const auto tracks = exportCue(disc(1), "short", bin);
    ASSERT_EQ(tracks.size(), 1u);
    EXPECT_TRUE(userData(bin, tracks[0].first, 304, true) == captured.substr(0, 304 * kRaw));
}
