// An audio job of a WAV and an MP3 file: the written disc, exported as a cue sheet and its
// raw image, holds two audio tracks (cd-info) whose samples are the sources' own: the WAV
// byte for byte, the MP3 as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "audio_checks.h"
#include "job_checks.h"
#include "vardo/app/job_file.h"
#include "vardo/app/track_list.h"

namespace vardo::app::test {
namespace {

// Cue sheet positions are in sectors, so a byte offset into the raw image is a start times 2352; a
// track starting at sector 150 begins at byte 352800.
constexpr size_t kSector = kCdSector;

// The fixture adds nothing of its own: each test builds its sources under dir, sets up the bus
// with serve and drives the program through vardo.
class AudioJob : public JobOnServiceTest {};

TEST_F(AudioJob, WavAndMp3TracksReadBackAsTheirSources) {
    // Return at once when the base fixture has already skipped, before any external tool is run.
    if (IsSkipped()) return;
    // A missing tool skips the test rather than failing it, since the read-back depends on every
    // one of them.
    for (const char* tool : {"sox", "lame", "ffmpeg", "cd-info"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string out;
    const auto wav = dir / "one.wav", mp3 = dir / "two.mp3";
    // 2 s of 44.1 kHz stereo 16-bit samples is 2 × 44100 × 4 = 352800 bytes, exactly 150 sectors
    // of audio.
    ASSERT_EQ(runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "2", "sine", "440"}, &out), 0) << out;
    // The second WAV is only lame's input: the job is given the MP3, never this file.
    ASSERT_EQ(runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "two.wav").string(), "synth", "3",
                          "sine", "660", "vol", "0.5"},
                         &out),
              0)
        << out;
    ASSERT_EQ(runProgram({"lame", "--quiet", (dir / "two.wav").string(), mp3.string()}, &out), 0) << out;
    // The references: the WAV's samples, and the MP3 decoded by a decoder other than ours.
    ASSERT_EQ(runProgram({"sox", wav.string(), "-t", "raw", (dir / "one.raw").string()}, &out), 0) << out;
    // Decoding to raw s16le stereo at 44.1 kHz gives the same sample layout as the disc image, so
    // the two can be compared sample by sample.
    ASSERT_EQ(runProgram({"ffmpeg", "-loglevel", "error", "-y", "-i", mp3.string(), "-f", "s16le", "-ar", "44100", "-ac",
                          "2", (dir / "two.raw").string()},
                         &out),
              0)
        << out;
    newDisc("blank.disc");
    // A single recorder on adapter 1, id 1, loaded with the blank; the job addresses it as
    // recorder 0.
    serve("[adapter 1]\nbus = scsi\n" +
          busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    ASSERT_EQ(vardo({"job", "new", "audio", "-o", (dir / "job.qoj").string(), "--source", wav.string(), "--source",
                     mp3.string(), "--recorders", "0", "--copies", "1", "--action", "2"},
                    &out),
              0)
        << out;
    ASSERT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;
    // The run must report exactly these codes in this order; an extra, missing or reordered
    // message fails the test.
    EXPECT_EQ(logCodes(out), (std::vector<int>{105, 115, 106, 107, 109})) << out;
    EXPECT_NE(out.find("2トラック"), std::string::npos) << out;

    const auto cue = dir / "written.cue";
    exportDisc(dir / "blank.disc", "--cue", cue);
    std::string info;
    EXPECT_EQ(runProgram({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()}, &info), 0) << info;
    // Each regex needs a line with the track number, a position field, a number and then "audio",
    // so a data track or a missing track fails.
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\n\s*1: \S+\s+\d+ audio)"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\n\s*2: \S+\s+\d+ audio)"))) << info;

    const auto bytes = readBytes(cue);
    const auto starts = trackStarts(std::string(bytes.begin(), bytes.end()));
    // Exactly two INDEX 01 entries are required before starts[1] is read below.
    ASSERT_EQ(starts.size(), 2u) << std::string(bytes.begin(), bytes.end());
    const auto image = readBytes(dir / "written.bin");
    const auto one = readBytes(dir / "one.raw"), two = readBytes(dir / "two.raw");
    // The image must hold the whole WAV reference from track 1's start, or the std::equal below
    // would read past its end.
    ASSERT_GE(image.size(), starts[0] * kSector + one.size());
    // The WAV is already PCM, so its track must match byte for byte.
    EXPECT_TRUE(std::equal(one.begin(), one.end(), image.begin() + long(starts[0] * kSector)))
        << "the WAV track differs from its source";
    // Decoders may round the last bit differently.
    EXPECT_LE(largestDifference(image, starts[1] * kSector, two), 2) << "the MP3 track differs from its decoding";
}


// A composed audio job: a WAV, an MP3 and a WMA with pregaps, ISRCs, a UPC and CD-TEXT, written
// and verified disc-at-once on two recorders of different classes.
TEST_F(AudioJob, ComposedListWithCdTextIsWrittenAndVerifiedOnTwoClasses) {
    if (IsSkipped()) return;
    for (const char* tool : {"sox", "ffmpeg", "cd-info", "cdrdao"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string out;
    const auto wav = dir / "one.wav", mp3 = dir / "two.mp3", wma = dir / "three.wma";
    // makeComposedSources returns an empty text on success and the failing tool's output
    // otherwise, which the assertion then shows.
    ASSERT_EQ(makeComposedSources(dir.path(), bin), "");
    newDisc("a.disc");
    newDisc("b.disc");
    serve(composedBus(dir.path()));
    std::string discText;
    // The reader at 1:3 reports the pressed disc's id in hex; the job names that disc by this
    // number as the fourth track's source.
    ASSERT_EQ(vardo({"disc", "1:3"}, &discText), 0) << discText;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(discText, id, std::regex(R"(disc id\s+([0-9A-Fa-f]+))"))) << discText;
    const uint32_t serial = uint32_t(std::stoul(id[1], nullptr, 16));
    const auto jobFile = dir / "job.qoj";
    ASSERT_EQ(vardo({"job", "new", "audio", "-o", jobFile.string(), "--source", wav.string(), "--source", mp3.string(),
                     "--source", wma.string(), "--recorders", "0,1", "--reader", "2", "--copies", "2", "--action", "4"},
                    &out),
              0)
        << out;
    auto job = loadJobFile(jobFile);
    ASSERT_TRUE(job);
    ASSERT_EQ(job->trackCount, 3);
    // The fourth track is filled in by hand in a slot past the three created tracks, and only
    // counts once trackCount is raised to 4.
    TrackRecord& fromDisc = job->tracks[3];
    fromDisc.source = discTrackSource(1, int32_t(serial));
    fromDisc.sourceKind = kTrackFromCd;
    fromDisc.sourceText = "オーディオCDトラック";
    fromDisc.sourceStart = 0;
    // 375 sectors at 75 per second is the pressed disc's whole 5 s track.
    fromDisc.lengthSectors = 375;
    fromDisc.sourceDisc = std::to_string(serial);
    fromDisc.cdText = "Fourth Song\r\n\r\n\r\n";
    job->trackCount = 4;
    // Each 2 s source is 150 sectors; requiring more than 140 leaves room for a decoder's rounding
    // of the length.
    for (int i = 0; i < 3; ++i) EXPECT_GT(job->tracks[size_t(i)].lengthSectors, 140) << "track " << i + 1 << " has a length";
    job->cdWriteMethod = 3;  // disc-at-once, so that the pregaps are the job's own
    job->upc = "4006381333931";
    // 75 and 225 sectors are 1 s and 3 s, the PREGAP values expectComposedDisc looks for.
    job->tracks[1].pregap = 75;
    job->tracks[2].pregap = 225;
    job->tracks[0].isrc = "JPABC0012345";
    job->tracks[2].isrc = "USXYZ9900001";
    // CD-TEXT fields are separated by CRLF, with empty fields kept in place.
    job->cdText = "Album Title\r\nThe Band\r\n\r\n";
    job->tracks[0].cdText = "First Song\r\nSinger One\r\nWriter\r\n";
    job->tracks[1].cdText = "Second Song\r\n\r\n\r\n";
    job->tracks[2].cdText = "Third Song\r\n\r\n\r\n";
    ASSERT_TRUE(saveJobFile(jobFile, *job));
    ASSERT_EQ(vardo({"run", jobFile.string(), "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_EQ(logCodes(out), (std::vector<int>{105, 115, 106, 107, 109})) << out;

    // Both recorders' discs must pass the same checks; the lambda hands the fixture's exportDisc
    // to the free helper.
    for (const char* disc : {"a", "b"})
        expectComposedDisc(dir.path(), disc, [this](const auto& d, const char* f, const auto& o) { exportDisc(d, f, o); });
}

// An ISO whose length happens to be a whole number of 2336-byte blocks (73 2048-byte sectors
// make 64 such blocks) is still a Mode 1 data track.
TEST_F(AudioJob, IsoOfSeventyThreeSectorMultipleStaysModeOne) {
    if (IsSkipped()) return;
    for (const char* tool : {"sox", "xorriso", "cd-info"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string out;
    std::filesystem::create_directories(dir / "files");
    writeBytes(dir / "files" / "a.txt", std::vector<uint8_t>(5000, 'a'));
    const auto iso = dir / "data.iso";
    ASSERT_EQ(runProgram({"xorriso", "-outdev", iso.string(), "-map", (dir / "files").string(), "/"}, &out), 0) << out;
    const auto size = std::filesystem::file_size(iso);
    // With n sectors, (n + 146) / 146 * 146 is the next multiple of 146 strictly above n; for n =
    // 100 that is 146 sectors, 299008 bytes, which is 128 blocks of 2336.
    const auto padded = (size / 2048 + 146) / 146 * 146 * 2048;  // 146 sectors: 2 x 73, and past 150 blocks
    std::filesystem::resize_file(iso, padded);
    // Checks that the padding really produced the ambiguous length, so the test does not pass
    // without testing the case.
    ASSERT_EQ(padded % 2336, 0u);
    const auto wav = dir / "one.wav";
    ASSERT_EQ(runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "1", "sine", "440"}, &out), 0) << out;
    newDisc("blank.disc");
    serve("[adapter 1]\nbus = scsi\n" + busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    ASSERT_EQ(vardo({"job", "new", "audio", "-o", (dir / "job.qoj").string(), "--source", iso.string(), "--source",
                     wav.string(), "--recorders", "0", "--action", "2"},
                    &out),
              0)
        << out;
    ASSERT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;
    const auto cue = dir / "written.cue";
    exportDisc(dir / "blank.disc", "--cue", cue);
    const auto sheet = readBytes(cue);
    const std::string text(sheet.begin(), sheet.end());
    EXPECT_NE(text.find("TRACK 01 MODE1"), std::string::npos) << text;
    // The whole sheet must be free of MODE2, not only the first track's line.
    EXPECT_EQ(text.find("MODE2"), std::string::npos) << text;
    EXPECT_EQ(std::filesystem::file_size(iso), padded) << "the user's image is left as it was";
}

// Unusable sources: each refused with its reason, and no disc is written.
TEST_F(AudioJob, BadSourcesAreRefusedAndNothingIsWritten) {
    if (IsSkipped()) return;
    std::string out;
    std::vector<uint8_t> noise(40000);
    // Deterministic filler bytes, so every run feeds the same content to the checks.
    for (size_t i = 0; i < noise.size(); ++i) noise[i] = uint8_t(i * 7919 >> 3);
    writeBytes(dir / "damaged.mp3", noise);
    EXPECT_NE(vardo({"job", "new", "audio", "-o", (dir / "a.qoj").string(), "--source", (dir / "damaged.mp3").string()}, &out), 0);
    EXPECT_NE(out.find("not an audio file"), std::string::npos) << out;
    writeBytes(dir / "clip.mpg", noise);
    EXPECT_NE(vardo({"job", "new", "videocd", "-o", (dir / "v.qoj").string(), "--source", (dir / "clip.mpg").string()}, &out), 0);
    EXPECT_NE(out.find("not an MPEG-1 stream"), std::string::npos) << out;
    // A refused job creation must leave no job file behind.
    EXPECT_FALSE(std::filesystem::exists(dir / "a.qoj"));
    EXPECT_FALSE(std::filesystem::exists(dir / "v.qoj"));

    // CD-TEXT longer than a lead-in holds: the run is refused before the disc is touched.
    if (!haveProgram("sox")) GTEST_SKIP() << "sox is not installed";
    const auto wav = dir / "one.wav";
    ASSERT_EQ(runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "1", "sine", "440"}, &out), 0) << out;
    newDisc("blank.disc");
    // Snapshot of the blank, compared with the disc after the refused run.
    const auto before = readBytes(dir / "blank.disc");
    serve("[adapter 1]\nbus = scsi\n" + busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    const auto jobFile = dir / "job.qoj";
    // The same WAV given twice yields two tracks, so tracks[0] and tracks[1] both exist below.
    ASSERT_EQ(vardo({"job", "new", "audio", "-o", jobFile.string(), "--source", wav.string(), "--source", wav.string(),
                     "--recorders", "0", "--action", "2"},
                    &out),
              0)
        << out;
    auto job = loadJobFile(jobFile);
    ASSERT_TRUE(job);
    // Three 1400-character fields come to about 4200 characters of CD-TEXT, more than the run
    // accepts for the lead-in.
    const std::string longText(1400, 'x');
    job->cdText = longText + "\r\n" + longText + "\r\n\r\n";
    job->tracks[0].cdText = longText + "\r\n\r\n\r\n";
    job->tracks[1].cdText = "Two\r\n\r\n\r\n";
    ASSERT_TRUE(saveJobFile(jobFile, *job));
    EXPECT_NE(vardo({"run", jobFile.string(), "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_NE(out.find("CD TEXT情報が長すぎる"), std::string::npos) << out;
    // A byte-for-byte comparison shows that the refusal came before any write.
    EXPECT_EQ(readBytes(dir / "blank.disc"), before) << "the disc stays blank";
}

}  // namespace
}  // namespace vardo::app::test
