// The track lists of audio and VideoCD jobs: the timeline, adding with its checks and
// questions, moving around a data track, the dialog values and the CD-TEXT rule.
#include <gtest/gtest.h>

#include <cstring>
#include <map>

#include "fake_engine.h"
#include "test_support.h"
#include "vardo/app/audio_tracks.h"
#include "vardo/app/track_list.h"

namespace vardo::app::test {
namespace {

// The audio probe's answers by file name: kind, channels, rate, sectors.
struct Probe {
    // Fields in the order fakeProbe copies them out; sectors is the length an added track is
    // expected to take.
    int32_t kind, channels, rate, sectors;
};
// Looks up only the file name of the path, so "/a.wav" and "/x/a.wav" get the same answer. An
// unknown name answers kind 2, and that sets valid to 0 because only kinds 3 to 5 count as valid.
// The return value repeats the kind.
AudioFileInfoFn fakeProbe(std::map<std::string, Probe> answers) {
    return [answers](const char* path, int32_t* kind, int32_t* valid, int32_t* channels, int32_t* rate, int32_t* sectors) {
        auto it = answers.find(std::filesystem::path(path).filename().string());
        const Probe p = it == answers.end() ? Probe{2, 0, 0, 0} : it->second;
        *kind = p.kind;
        *valid = p.kind >= 3 && p.kind <= 5 ? 1 : 0;
        *channels = p.channels;
        *rate = p.rate;
        *sectors = p.sectors;
        return p.kind;
    };
}

// A bare audio job; the timeline tests vary the write method between 3 and 1.
JobRecord audioJob(int32_t method) {
    JobRecord job;
    job.kind = int32_t(JobKind::Audio);
    job.cdWriteMethod = method;
    return job;
}

// The source path is only a placeholder name; pregap defaults to 0 so tests can see where the code
// replaces it.
TrackRecord wavTrack(int32_t sectors, uint32_t pregap = 0) {
    TrackRecord t;
    t.source = "/x.wav";
    t.sourceKind = kTrackWav;
    t.lengthSectors = sectors;
    t.pregap = pregap;
    return t;
}

// An existence check that reports every file as present, so no row is marked missing.
bool always(const std::string&) { return true; }

// For method 1, each start adds the previous length, 2 run-out blocks and the next 150 pregap: 0,
// then 0+750+2+150=902, then 1804; the total is 1804+750=2554. In both methods the first track's
// pregap is not counted.
TEST(AudioTimeline, StartsAndTotalFollowTheWriteMethod) {
    struct Case {
        int32_t method;
        std::vector<int32_t> pregaps, starts;
        int64_t total;
    } cases[] = {
        {3, {150, 0, 0}, {0, 750, 1500}, 2250},     // disc-at-once, pregaps 0
        {1, {150, 150, 150}, {0, 902, 1804}, 2554}, // track-at-once: 150 and 2 run-out blocks
    };
    for (const auto& c : cases) {
        JobRecord job = audioJob(c.method);
        for (int i = 0; i < 3; ++i) job.tracks[size_t(i)] = wavTrack(750);
        job.trackCount = 3;
        const Timeline t = audioTimeline(job, always);
        ASSERT_EQ(t.rows.size(), 3u);
        for (size_t i = 0; i < 3; ++i) {
            EXPECT_EQ(t.rows[i].pregap, c.pregaps[i]) << c.method << " track " << i + 1;
            EXPECT_EQ(t.rows[i].start, c.starts[i]) << c.method << " track " << i + 1;
        }
        EXPECT_EQ(t.total, c.total) << c.method;
        // Times are at 75 sectors per second: 2250 sectors is 30 s, and 2554 sectors is 34 s with
        // 4 sectors over.
        EXPECT_EQ(cdTimeText(t.total, false), c.method == 3 ? "0:30" : "0:34");
    }
    // The detailed form adds the leftover sectors as ".04" and the raw count padded to six digits.
    EXPECT_EQ(cdTimeText(2554, true), "0:34.04 (002554)");
}

TEST(AudioTimeline, MissingFilesAndTheDataTrackPregap) {
    TempDir dir;
    // 300 sectors of 2048 bytes. The row length must come from this size, since the record's
    // lengthSectors is left at its default.
    writeBytes(dir / "d.iso", std::vector<uint8_t>(2048 * 300));
    JobRecord job = audioJob(3);
    job.tracks[0].source = (dir / "d.iso").string();
    job.tracks[0].sourceKind = kTrackIso;
    job.tracks[1] = wavTrack(750, 0);
    job.tracks[2] = wavTrack(750, 10);
    job.tracks[2].source = "/gone.wav";
    job.trackCount = 3;
    // Only "/gone.wav" is reported absent.
    const Timeline t = audioTimeline(job, [](const std::string& p) { return p != "/gone.wav"; });
    EXPECT_EQ(t.rows[0].length, 300) << "an ISO's length is read again from its file";
    EXPECT_EQ(t.rows[1].pregap, 150) << "the track after a data track";
    EXPECT_TRUE(t.rows[2].missing);
    EXPECT_TRUE(t.missing);
    // The missing third track adds neither its 750 sectors nor its pregap of 10. The total is the
    // ISO, the forced 150 pregap of track 2, and track 2's length.
    EXPECT_EQ(t.total, 300 + 150 + 750);
}

TEST(AddAudioTracks, ChecksEachSourceAsTheEditorDoes) {
    // low.mp3 differs from b.mp3 only in rate, and mono.mp3 only in channels, so each is refused
    // for that one value.
    const TrackProbes probes{fakeProbe({{"a.wav", {4, 2, 44100, 750}},
                                        {"b.mp3", {3, 2, 44100, 753}},
                                        {"low.mp3", {3, 2, 22050, 753}},
                                        {"mono.mp3", {3, 1, 44100, 753}},
                                        {"c.wma", {5, 2, 44100, 400}}}),
                             {}};
    TempDir dir;
    writeBytes(dir / "d.iso", std::vector<uint8_t>(2048 * 10));
    const std::string iso = (dir / "d.iso").string();
    ScriptedPrompter prompter;
    JobRecord job = audioJob(3);
    const std::vector<std::string> paths{"/a.wav", "/low.mp3", "/mono.mp3", "/b.mp3", "/c.wma"};
    // Three of the five are added at index 0: a.wav, b.mp3 and c.wma. Each of the two refused MP3s
    // raises a question.
    EXPECT_EQ(addAudioTracks(job, 0, paths, probes, prompter), 3);
    EXPECT_EQ(prompter.asked.size(), 2u) << "a skip question for each unusable MP3";
    // Index 1 holds b.mp3 because refused files leave no gaps.
    EXPECT_EQ(job.tracks[1].sourceKind, kTrackMp3);
    EXPECT_EQ(job.tracks[1].lengthSectors, 753);
    EXPECT_EQ(job.tracks[2].sourceText, "Microsoftオーディオ");

    // An ISO only goes first, and only once.
    const std::vector<std::string> isoPath{iso};
    // Index 1 is refused with the mixed-mode message, since the ISO would not be first.
    EXPECT_EQ(addAudioTracks(job, 1, isoPath, probes, prompter), 0);
    EXPECT_EQ(prompter.told.back(), kMsgMixedMode);
    EXPECT_EQ(addAudioTracks(job, 0, isoPath, probes, prompter), 1);
    // The ISO takes a 150 pregap and a length of 10, read from its 10 × 2048-byte file.
    EXPECT_EQ(job.tracks[0].pregap, 150u);
    EXPECT_EQ(job.tracks[0].lengthSectors, 10);
    prompter.told.clear();
    // A second ISO at index 0 is refused with a single message.
    EXPECT_EQ(addAudioTracks(job, 0, isoPath, probes, prompter), 0);
    EXPECT_EQ(prompter.told.size(), 1u);

    // Cancel on an unusable file ends the add; what was added stays.
    prompter.answers = {Answer::Cancel};
    const std::vector<std::string> more{"/a.wav", "/x.txt", "/a.wav"};
    // Index 99 is past the 4 tracks, so the first a.wav is appended. x.txt is unknown to the
    // probe; its question is answered Cancel, so the last a.wav is never tried, leaving 5 tracks.
    EXPECT_EQ(addAudioTracks(job, 99, more, probes, prompter), 1);
    EXPECT_EQ(job.trackCount, 5);
}

TEST(AddAudioTracks, NinetyNineTracksAtMost) {
    const TrackProbes probes{fakeProbe({{"a.wav", {4, 2, 44100, 75}}}), {}};
    ScriptedPrompter prompter;
    JobRecord job = audioJob(3);
    job.trackCount = 97;
    const std::vector<std::string> five(5, "/a.wav");
    prompter.answers = {Answer::Yes};
    // From 97, only 2 of the 5 fit under 99. The single question is answered Yes and the rest are
    // dropped.
    EXPECT_EQ(addAudioTracks(job, 97, five, probes, prompter), 2);
    EXPECT_EQ(job.trackCount, 99);
    EXPECT_EQ(prompter.asked.size(), 1u);
    prompter.answers = {Answer::Yes};
    EXPECT_EQ(addAudioTracks(job, 99, five, probes, prompter), 0);
}

TEST(AddVideoTracks, ThirtyTwoTracksAtMostAndOnlyVideoCdStreams) {
    TrackProbes probes;
    // Every stream reports 95 sectors and 2 seconds; only "/bad.mpg" fails analysis.
    probes.analyzeMpeg = [](const std::string& p, int32_t& sectors, float& seconds) {
        sectors = 95;
        seconds = 2;
        return p == "/bad.mpg" ? 0 : 1;
    };
    ScriptedPrompter prompter;
    JobRecord job;
    job.kind = int32_t(JobKind::VideoCd);
    job.trackCount = 31;
    const std::vector<std::string> three{"/bad.mpg", "/a.mpg", "/b.mpg"};
    // bad.mpg is refused with a question and a.mpg fills slot 31. b.mpg is stopped by the 32-track
    // limit, with one message naming that limit.
    EXPECT_EQ(addVideoTracks(job, 31, three, probes, prompter), 1);
    EXPECT_EQ(job.trackCount, 32);
    // Play time is the 2 seconds at 75 per second.
    EXPECT_EQ(job.tracks[31].playTime, 150);
    EXPECT_EQ(job.tracks[31].lengthSectors, 95);
    ASSERT_EQ(prompter.told.size(), 1u);
    EXPECT_NE(prompter.told[0].find("32"), std::string::npos);
    EXPECT_EQ(prompter.asked.size(), 1u) << "the conformance message for the bad stream";
}

TEST(TrackList, MovesAroundTheDataTrackAndDeletes) {
    ScriptedPrompter prompter;
    JobRecord job = audioJob(3);
    job.tracks[0].sourceKind = kTrackIso;
    job.tracks[0].source = "d.iso";
    // Lengths 75, 150 and 225 show which track landed where after each move.
    for (int i = 1; i < 4; ++i) job.tracks[size_t(i)] = wavTrack(75 * i);
    job.trackCount = 4;
    EXPECT_FALSE(moveTrack(job, 1, -1, &prompter)) << "audio may not go above the data track";
    EXPECT_FALSE(moveTrack(job, 0, 1, &prompter)) << "the data track stays first";
    EXPECT_EQ(prompter.told.size(), 2u);
    // Swapping the last two audio tracks puts 225 at index 2, so the order is now ISO, 75, 225,
    // 150.
    EXPECT_TRUE(moveTrack(job, 3, -1, &prompter));
    EXPECT_EQ(job.tracks[2].lengthSectors, 225);
    EXPECT_FALSE(moveTrack(job, 3, 1, &prompter)) << "nothing below the last track";
    // The indexes are given out of order. Removing 225 and the ISO leaves 75 and 150 packed at the
    // front, and the freed slot is cleared.
    deleteTracks(job, {2, 0});
    ASSERT_EQ(job.trackCount, 2);
    EXPECT_EQ(job.tracks[0].lengthSectors, 75);
    EXPECT_EQ(job.tracks[1].lengthSectors, 150);
    EXPECT_TRUE(job.tracks[2].source.empty());
}

TEST(TrackDialogs, PregapIsrcAndUpcValues) {
    EXPECT_EQ(parsePregap("0"), 0);
    EXPECT_EQ(parsePregap("4500"), 4500);
    // The range is 0 to 4500. A sign, an empty string or trailing letters are refused rather than
    // partly read.
    for (const char* bad : {"4501", "-1", "", "12a"}) EXPECT_FALSE(parsePregap(bad)) << bad;
    // Spaces are trimmed and letters uppercased, while an empty ISRC stays allowed.
    EXPECT_EQ(normalizeIsrc(" jpabc0012345 "), "JPABC0012345");
    EXPECT_EQ(normalizeIsrc(""), "");
    // Refused: a dash, only 11 characters, and a letter among the last seven characters.
    for (const char* bad : {"JP-AB0012345", "JPABC001234", "JPABC00123A5"}) EXPECT_FALSE(normalizeIsrc(bad)) << bad;
    EXPECT_TRUE(validUpc(""));
    EXPECT_TRUE(validUpc("4006381333931"));
    // An empty UPC is allowed, 13 digits are accepted, and 12 are refused.
    EXPECT_FALSE(validUpc("400638133393"));

    ScriptedPrompter prompter;
    JobRecord job = audioJob(3);
    job.tracks[0].sourceKind = kTrackIso;
    for (int i = 1; i < 4; ++i) job.tracks[size_t(i)] = wavTrack(75);
    job.trackCount = 4;
    const std::vector<int32_t> all{0, 1, 2, 3};
    // Asking 30 for every track: the data track and the track after it keep 150, index 2 takes 30,
    // and each of the two kept pregaps raises a message.
    applyPregapAndIsrc(job, all, 30, "JPABC0012345", prompter);
    EXPECT_EQ(job.tracks[0].pregap, 150u);
    EXPECT_EQ(job.tracks[1].pregap, 150u);
    EXPECT_EQ(job.tracks[2].pregap, 30u);
    EXPECT_EQ(job.tracks[3].isrc, "JPABC0012345");
    EXPECT_EQ(prompter.told.size(), 2u) << "both fixed pregaps are explained";
}

TEST(CdTextRule, OnlyCompleteTextIsWritten) {
    JobRecord job = audioJob(3);
    job.tracks[0] = wavTrack(75);
    job.tracks[1] = wavTrack(75);
    job.trackCount = 2;
    // No disc or track text at all counts as none, not incomplete.
    EXPECT_EQ(cdTextState(job), CdTextState::None);
    job.cdText = joinCdText({"Album", "", ""});
    EXPECT_EQ(cdTextState(job), CdTextState::Incomplete) << "a disc title without its performer";
    job.cdText = joinCdText({"Album", "Band", ""});
    // The fields are title, performer and composer, matching the three lists below.
    job.tracks[0].cdText = joinCdText({"One", "", "Writer"});
    EXPECT_EQ(cdTextState(job), CdTextState::Incomplete) << "track 2 has no title";
    // Incomplete text gives no lists to write.
    EXPECT_FALSE(cdTextForWriting(job));
    job.tracks[1].cdText = joinCdText({"Two", "", ""});
    auto lists = cdTextForWriting(job);
    ASSERT_TRUE(lists);
    // Each list starts with the disc's field, then has one line per track. Every line ends with
    // CRLF, and empty fields give empty lines.
    EXPECT_EQ(lists->titles, "Album\r\nOne\r\nTwo\r\n");
    EXPECT_EQ(lists->performers, "Band\r\n\r\n\r\n");
    EXPECT_EQ(lists->composers, "\r\nWriter\r\n\r\n");
    EXPECT_EQ(titleFromSource("/music/Song Name.wav"), "Song Name");
    // With backslashes, the directory is dropped but the extension is kept, unlike the slash path
    // above.
    EXPECT_EQ(titleFromSource("C:\\take.five.flac"), "take.five.flac");
    // The track number is padded to two digits, and the serial is written in uppercase hexadecimal
    // split into two groups of four.
    EXPECT_EQ(discTrackSource(5, int32_t(0x12ABCDEF)), "トラック05のディスクシリアル:12AB-CDEF");
}

TEST(DataTrack, FormAndPostGapFromTheImage) {
    TempDir dir;
    std::vector<uint8_t> mode1(2048 * 200, 0);
    // The ISO 9660 volume descriptor signature, at sector 16 of 2048-byte sectors.
    std::memcpy(mode1.data() + 16 * 2048, "\x01" "CD001", 6);
    mode1[2048 * 30] = 1;  // data before the last 150 blocks only
    writeBytes(dir / "m1.iso", mode1);
    std::vector<uint8_t> mode2(2336 * 73, 0);  // 73 blocks of 2336: also 83.3 of 2048
    // In 2336-byte blocks, the same signature sits 8 bytes into block 16.
    std::memcpy(mode2.data() + 16 * 2336 + 8, "\x01" "CD001", 6);
    writeBytes(dir / "m2.iso", mode2);
    // 73 2048-byte sectors make exactly 64 blocks of 2336: the descriptor decides, not the length.
    std::vector<uint8_t> sized(2048 * 146, 0);
    std::memcpy(sized.data() + 16 * 2048, "\x01" "CD001", 6);
    writeBytes(dir / "sized.iso", sized);
    // The block size follows from where the signature is found.
    EXPECT_EQ(dataTrackBlock(dir / "m1.iso"), 2048);
    EXPECT_EQ(dataTrackBlock(dir / "m2.iso"), 2336);
    TrackRecord t;
    t.sourceKind = kTrackIso;
    t.source = (dir / "sized.iso").string();
    // The flags follow the block size taken from the descriptor: 8 for the 2048-byte image whose
    // length also divides by 2336, and 64 for the 2336-byte image.
    EXPECT_EQ(audioTrackFlags(t), 8);
    t.source = (dir / "m2.iso").string();
    EXPECT_EQ(audioTrackFlags(t), 64);

    // True: only sector 30 is non-zero, so the last 150 sectors (50 to 199) are all zero.
    EXPECT_EQ(hasZeroPostGap(dir / "m1.iso", 2048), std::optional(true));
    mode1.back() = 7;
    writeBytes(dir / "m1.iso", mode1);
    // One non-zero byte in the last sector is enough to fail the check.
    EXPECT_EQ(hasZeroPostGap(dir / "m1.iso", 2048), std::optional(false));
    // The copy gets 150 zero sectors appended, so the check then passes on it.
    ASSERT_TRUE(copyWithPostGap(dir / "m1.iso", 2048, dir / "padded.tmp"));
    EXPECT_EQ(std::filesystem::file_size(dir / "m1.iso"), mode1.size()) << "the user's image is not touched";
    EXPECT_EQ(std::filesystem::file_size(dir / "padded.tmp"), mode1.size() + 150 * 2048);
    EXPECT_EQ(hasZeroPostGap(dir / "padded.tmp", 2048), std::optional(true));
    // A file that cannot be read gives an empty optional rather than false.
    EXPECT_FALSE(hasZeroPostGap(dir / "absent.iso", 2048));
}

// The track picker's list: the audio tracks of a disc with their numbers on the disc, a data
// track left out; an unreadable disc gives its result and nothing to pick.
TEST(DiscTracks, AudioTracksOfTheDiscInADrive) {
    FakeEngine engine;
    FakeDrive d;
    d.disc.trackCount = 3;
    d.disc.discId = int32_t(0x12AB34CD);
    // Only the second and third entries come back, numbered 2 and 3 as on the disc, with their
    // start and length taken from the fourth and fifth fields.
    d.tracks = {{1, 1, 150, 0, 16000}, {1, 0, 0, 16150, 750}, {1, 0, 0, 16900, 1500}};
    engine.drives = {d};
    std::vector<DiscTrack> tracks;
    ASSERT_EQ(audioTracksOnDisc(engine, 0, tracks), 1);
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].number, 2);
    EXPECT_EQ(tracks[0].start, 16150);
    EXPECT_EQ(tracks[1].length, 1500);
    EXPECT_EQ(discTrackSource(tracks[1].number, tracks[1].discSerial), "トラック03のディスクシリアル:12AB-34CD");

    // A failing disc result is returned unchanged, and the list is emptied.
    engine.drives[0].discResult = -15;
    EXPECT_EQ(audioTracksOnDisc(engine, 0, tracks), -15);
    EXPECT_TRUE(tracks.empty());
    engine.drives[0].discResult = 1;
    engine.drives[0].disc.trackCount = 4;  // one more than the engine can describe
    EXPECT_LT(audioTracksOnDisc(engine, 0, tracks), 0);
    EXPECT_TRUE(tracks.empty());
}

}  // namespace
}  // namespace vardo::app::test
