// An audio album written disc-at-once on recorders that take audio raw (the host makes the
// sub-channel and the lead-out: drive-table rows with Bugs bit 5) beside one of the standard
// command family. Every disc reads back the same in outside tools, and the raw recorders were
// sent what raw writing takes.
#include <gtest/gtest.h>

#include <sstream>

#include "track_list_bench.h"

using namespace qo::test;

namespace {

struct Write {
    int64_t lba;
    int32_t blocks;
};

// The WRITE(10)s of a device's command log (one command a line, its block first) at or after
// `from`.
std::vector<Write> writesFrom(const std::string& log, int64_t from) {
    std::vector<Write> out;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const std::string cdb = line.substr(0, line.find(' '));
        if (cdb.size() < 20 || cdb.compare(0, 2, "2A") != 0) continue;
        const auto lba = static_cast<int32_t>(std::stoul(cdb.substr(4, 8), nullptr, 16));
        const auto blocks = static_cast<int32_t>(std::stoul(cdb.substr(14, 4), nullptr, 16));
        if (lba >= from) out.push_back({lba, blocks});
    }
    return out;
}

}  // namespace

TEST_F(TrackLists, RawRecordersWriteTheAlbumWithTheirOwnSubchannelAndLeadOut) {
    // Classes 1000 (Bugs 0x3E) and 1050 (Bugs 0x2E); the first recorder of the list is raw.
    std::vector<BenchDevice> raw = {{"R100", "HP", "CD-Writer+ 7100", "cd", "cd", ""},
                                    {"R105", "HP", "CD-Writer+ 9100c", "cd", "cd", ""}};
    for (size_t i = 0; i < raw.size(); ++i) raw[i].disc = bench.blank("cdr", "disc" + std::to_string(3 + i) + ".qodisc");
    ASSERT_NO_FATAL_FAILURE(start(raw));
    const std::vector<int32_t> drives = {bench.drive("R100"), bench.drive("R105"), recorders[0]};
    const std::vector<size_t> devices = {3, 4, 0};
    for (int32_t d : drives) ASSERT_GE(d, 0);

    ASSERT_NO_FATAL_FAILURE(makeAlbum());
    ASSERT_NO_FATAL_FAILURE(setAlbumText(drives[0]));
    ASSERT_NO_FATAL_FAILURE(beginAlbum(drives, kDiscAtOnce | kCloseSession));
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE("device " + std::to_string(devices[i]));
        ASSERT_NO_FATAL_FAILURE(expectAlbum(devices[i], drives[i]));
    }

    // The raw discs hold what the standard recorder's disc holds, sector for sector.
    const std::string standardBin = textOf(at("cue0.bin"));
    const auto leadOut = static_cast<int64_t>(standardBin.size() / kAudioSector);
    for (size_t device : {3, 4}) {
        const std::string n = std::to_string(device);
        SCOPED_TRACE("device " + n);
        EXPECT_TRUE(textOf(at("cue" + n + ".bin")) == standardBin);
        EXPECT_EQ(index01(textOf(at("cue" + n + ".cue"))), index01(textOf(at("cue0.cue"))));

        // The write parameters the drive was left with: raw (write type 3), 2352 bytes of
        // audio and 16 of P-Q (data block type 1).
        ASSERT_TRUE(shimmed("sg_modes --page=5 -R /dev/sg" + n + " > page" + n + ".txt"));
        std::istringstream page(textOf(at("page" + n + ".txt")));
        std::vector<int> bytes;
        for (std::string b; page >> b;) bytes.push_back(std::stoi(b, nullptr, 16));
        ASSERT_GE(bytes.size(), 5u) << textOf(at("page" + n + ".txt"));
        EXPECT_EQ(bytes[0] & 0x3F, 0x05);
        EXPECT_EQ(bytes[2] & 0x0F, 3) << "write type";
        EXPECT_EQ(bytes[4] & 0x0F, 1) << "data block type";

        // The host's lead-out: 450 WRITE(10)s of 15 blocks from the end of the last track.
        ASSERT_TRUE(sh("'" + bench.helper() + "' log 0:" + n + " --socket '" + bench.socket() + "' > log" + n + ".txt"));
        const auto writes = writesFrom(textOf(at("log" + n + ".txt")), leadOut);
        ASSERT_EQ(writes.size(), 450u);
        for (size_t k = 0; k < writes.size(); ++k) {
            EXPECT_EQ(writes[k].lba, leadOut + int64_t(k) * 15);
            EXPECT_EQ(writes[k].blocks, 15);
        }
    }
    // The standard recorder wrote no lead-out: its drive makes its own.
    ASSERT_TRUE(sh("'" + bench.helper() + "' log 0:0 --socket '" + bench.socket() + "' > log0.txt"));
    EXPECT_TRUE(writesFrom(textOf(at("log0.txt")), leadOut).empty());
}

TEST_F(TrackLists, ARawCopyMarksAMeasuredPregapInsideThePreviousTrack) {
    // A pressed audio disc whose second track has 2 s of pregap; the copy measures it, so the
    // pregap's blocks come as the end of track 1 and their sub-channel must say track 2, index 0.
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 t1.wav synth 4 sine 440 && sox -n -r 44100 -b 16 -c 2 t2.wav synth 5 sine 660"));
    bench.write("audio.toc", "CD_DA\nCATALOG \"0123456789012\"\nTRACK AUDIO\nISRC \"JPABC2600001\"\nFILE \"t1.wav\" 0\n"
                             "TRACK AUDIO\nPREGAP 00:02:00\nFILE \"t2.wav\" 0\n");
    const std::string audio = bench.press("audio.toc", "audio.qodisc");
    ASSERT_FALSE(audio.empty());
    BenchDevice raw{"R100", "HP", "CD-Writer+ 7100", "cd", "cd", ""};
    raw.disc = bench.blank("cdr", "disc3.qodisc");
    ASSERT_NO_FATAL_FAILURE(start({{"SRCA", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", audio}, raw}));
    const int32_t source = bench.drive("SRCA"), recorder = bench.drive("R100");
    const int32_t measurePregaps = 0x2, catalog = 0x4000, isrc = 0x8000;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, source, measurePregaps | catalog | isrc, nullptr, nullptr, nullptr, nullptr, nullptr,
                             nullptr, nullptr, nullptr),
              1);
    ASSERT_EQ(Qo_CopyDisc(ctx, source, 1, &recorder, 0, 0, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_GetDriveStatus(ctx, recorder, nullptr, nullptr), 1);

    const std::string helper = "'" + bench.helper() + "' disc export ";
    ASSERT_TRUE(sh(helper + "'" + audio + "' --cue source.cue"));
    ASSERT_TRUE(sh(helper + "'" + (bench.dir() / "disc3.qodisc").string() + "' --cue copy.cue"));
    std::string cue = textOf(at("copy.cue"));
    cue.replace(cue.find("copy.bin"), 8, "source.bin");
    EXPECT_EQ(cue, textOf(at("source.cue")));
    EXPECT_TRUE(textOf(at("copy.bin")) == textOf(at("source.bin")));
    // The host wrote the lead-out, so the drive was raw to the end.
    ASSERT_TRUE(sh("'" + bench.helper() + "' log 0:4 --socket '" + bench.socket() + "' > log.txt"));
    EXPECT_EQ(writesFrom(textOf(at("log.txt")), int64_t(textOf(at("copy.bin")).size() / kAudioSector)).size(), 450u);
}

TEST_F(TrackLists, ARawRecorderLaysDataFilesAndOpenSessionsOutTrackAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start({{"R100", "HP", "CD-Writer+ 7100", "cd", "cd", bench.blank("cdr", "disc3.qodisc")}}));
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 a.wav synth 5 sine 440"));
    bench.writeBytes("data.bin", 400 * 2048, 3);
    const int32_t raw = bench.drive("R100"), standard = recorders[0];
    constexpr int32_t kKeepOpen = 0x4;
    // The second track asks for a 300-block pregap: disc-at-once keeps it before the track;
    // track-at-once leaves the drive's own 150, and a data file on a raw recorder keeps 2
    // blocks more in its pregap entry.
    const struct {
        const char* what;
        int32_t drive, flags;
        std::string second;
        int32_t trackFlags, gap, pregapEntry;
    } rows[] = {
        {"audio, disc-at-once, raw", raw, kDiscAtOnce | kCloseSession, "a.wav", kWavTrack, 300, 300},
        {"data file, raw", raw, kDiscAtOnce | kCloseSession, "data.bin", kMode1File, 150, 302},
        {"data file, standard", standard, kDiscAtOnce | kCloseSession, "data.bin", kMode1File, 300, 300},
        {"session left open, raw", raw, kDiscAtOnce | kKeepOpen, "a.wav", kWavTrack, 150, 300},
        {"session left open, standard", standard, kDiscAtOnce | kKeepOpen, "a.wav", kWavTrack, 300, 300},
    };
    for (const auto& r : rows) {
        SCOPED_TRACE(r.what);
        ASSERT_EQ(Qo_GetDiscInfo(ctx, r.drive, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
        ASSERT_EQ(Qo_BeginTracks(ctx, 1, &r.drive, 0, r.flags), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at("a.wav").c_str(), kWavTrack, 150, ""), 1);
        ASSERT_EQ(Qo_AddTrack(ctx, at(r.second).c_str(), r.trackFlags, 300, ""), 1);
        int32_t start0 = 0, length0 = 0, pregap1 = 0, start1 = 0;
        ASSERT_EQ(Qo_GetTrackInfo(ctx, 0, nullptr, nullptr, nullptr, &start0, &length0), 1);
        ASSERT_EQ(Qo_GetTrackInfo(ctx, 1, nullptr, nullptr, &pregap1, &start1, nullptr), 1);
        EXPECT_EQ(start1 - (start0 + length0), r.gap);
        EXPECT_EQ(pregap1, r.pregapEntry);
    }
}

TEST_F(TrackLists, ARawTestWriteGoesThroughToTheLeadOutAndLeavesTheDiscBlank) {
    ASSERT_NO_FATAL_FAILURE(start({{"R105", "HP", "CD-Writer+ 9100c", "cd", "cd", bench.blank("cdr", "disc3.qodisc")}}));
    ASSERT_NO_FATAL_FAILURE(makeAlbum());
    const int32_t raw = bench.drive("R105");
    constexpr int32_t kTestWrite = 0x1;
    ASSERT_NO_FATAL_FAILURE(setAlbumText(raw));
    ASSERT_NO_FATAL_FAILURE(beginAlbum({raw}, kDiscAtOnce | kCloseSession | kTestWrite));
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, raw, nullptr, nullptr), 1);
    ASSERT_TRUE(sh("'" + bench.helper() + "' log 0:3 --socket '" + bench.socket() + "' > log.txt"));
    // The album is 1331 blocks from LBA 0: its lead-out went out in full, checked by the drive.
    EXPECT_EQ(writesFrom(textOf(at("log.txt")), 1331).size(), 450u);
    ASSERT_TRUE(sh("'" + bench.helper() + "' disc info '" + disc(3) + "' > info.txt"));
    EXPECT_NE(textOf(at("info.txt")).find("blank"), std::string::npos) << textOf(at("info.txt"));
}
