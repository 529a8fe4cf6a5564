/*
 * Checks the job file: save and load round trips, and the byte layout against an encoder written
 * out here field by field. It also checks text decoding, and what openJobFile and saveJobAs do to
 * a JobTable when a file is missing, damaged, already open or too big to save. The hand-made
 * encoder is the reference layout: little-endian integers, strings as a 16-bit length followed by
 * raw bytes, and the same mark at both ends. Damaged files are built from it, so each case breaks
 * exactly one rule. A forked child killed in the middle of saving shows that a save never leaves a
 * mixed file.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "test_support.h"
#include "vardo/app/job_file.h"

namespace vardo::app {
namespace {

using test::TempDir;

// A job of `kind` with every kind of field set away from its default.
JobRecord sampleJob(int32_t kind) {
    // Reader is 0 only for kind 1; every other kind gets -1.
    JobRecord j;
    j.kind = kind;
    j.reader = kind == 1 ? 0 : -1;
    j.recorderCount = 3;
    j.recorders[0] = 1;
    j.recorders[1] = 2;
    j.recorders[2] = 5;
    j.cdWriteMethod = 3;
    j.cdMode = 2;
    // Non-ASCII text in many strings shows that UTF-8 survives a save and a load.
    j.imageFile = "/srv/images/ディスク" + std::to_string(kind) + ".gi";
    j.isTrackImage = -1;
    j.copyViaHardDisk = -1;
    j.blockSize = 2352;
    j.sessionLink = -1;
    j.fileSystemCD = 5;
    j.volumeLabel = "<DATE_TIME>";
    j.publisherId = "パブリッシャ";
    j.upc = "4901234567894";
    j.preEmphasis = -1;
    j.copies = 25;
    j.writeSpeed = 16;
    j.action = 4;
    j.verify = 3;
    j.serverFolder = "/srv/受信";
    j.entryCount = 2;
    j.entries = "\\DOCS\\|/home/user/docs|\r\n\\A.TXT|/home/user/a.txt|\r\n";
    j.trackCount = 2;
    // Two tracks of different source kinds fill every track field, including CD text with CR LF
    // line breaks.
    j.tracks[0] = {"/music/曲1.wav", "Wave 44.1 KHz 16 ビットステレオ", 21, "JPABC0100001", 150, 17640, "題名\r\n歌手\r\n作曲\r\n", 0, 0, "", ""};
    j.tracks[1] = {"トラック3のディスクシリアル:1234", "オーディオCDトラック", 91, "", 0, 22050, "", 1500, 4567, "1234", ""};
    j.cdText = "ディスク\r\n";
    j.discFaceFile = "/labels/a.qof";
    j.windowState = 2;
    j.robotSet = 3;
    j.printDiscFace = -1;
    j.readSpeed = 24;
    j.dvdWriteMethod = 3;
    j.fileSystemDVD = 4;
    return j;
}

// The job file as its field table lays it out, built here without the program's writer.
struct HandMade {
    // Bytes in file order; each method appends its value low byte first.
    std::vector<uint8_t> b;
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(uint8_t(v >> (8 * i)));
    }
    void u16(uint16_t v) {
        b.push_back(uint8_t(v));
        b.push_back(uint8_t(v >> 8));
    }
    // A string is its byte count as a 16-bit value followed by the bytes, with no terminator.
    void str(const std::string& s) {
        u16(uint16_t(s.size()));
        b.insert(b.end(), s.begin(), s.end());
    }
};

// Reads the little-endian 32-bit value at byte offset at.
uint32_t le32(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

std::vector<uint8_t> handMadeFile(const JobRecord& j) {
    HandMade h;
    // The same mark opens and closes the file.
    h.u32(0x0455E2CB);
    h.u32(uint32_t(j.kind));
    h.u32(uint32_t(j.reader));
    h.u32(uint32_t(j.recorderCount));
    // Every slot of the recorders array is written, whatever recorderCount says. Recorders start
    // at offset 16 and cdWriteMethod sits at 272, so they take 256 bytes, room for 64 recorders.
    for (int32_t r : j.recorders) h.u32(uint32_t(r));
    h.u32(uint32_t(j.cdWriteMethod));
    h.u32(uint32_t(j.cdMode));
    // The imageFile length sits at offset 280, right after cdMode; the damage table relies on that
    // offset.
    h.str(j.imageFile);
    h.u16(uint16_t(j.isTrackImage));
    h.u16(uint16_t(j.checkPostGap));
    h.u16(uint16_t(j.copyViaHardDisk));
    // Two zero bytes follow the three 16-bit flags; they come from no record field.
    h.u16(0);
    h.u32(j.blockSize);
    h.u32(j.streamReloadBin);
    h.u32(uint32_t(j.sessionLink));
    h.u32(j.replaceOnlyNewer);
    h.u32(j.fileSystemCD);
    h.u32(j.fileDates);
    h.u32(uint32_t(j.fileCache));
    h.str(j.volumeLabel);
    h.str(j.publisherId);
    h.str(j.dataPreparerId);
    h.str(j.applicationId);
    // Three empty strings stand between the identifiers and upc.
    for (int i = 0; i < 3; ++i) h.str("");
    h.str(j.upc);
    h.u16(uint16_t(j.preEmphasis));
    h.u32(uint32_t(j.copies));
    h.u32(j.writeSpeed);
    h.u32(uint32_t(j.action));
    h.u32(uint32_t(j.verify));
    h.str(j.serverFolder);
    h.u32(uint32_t(j.entryCount));
    h.str(j.entries);
    h.u32(uint32_t(j.trackCount));
    // Every track of the array is written, not just trackCount of them, and each ends with an
    // empty string.
    for (const auto& t : j.tracks) {
        h.str(t.source);
        h.str(t.sourceText);
        h.u32(t.sourceKind);
        h.str(t.isrc);
        h.u32(t.pregap);
        h.u32(uint32_t(t.lengthSectors));
        h.str(t.cdText);
        h.u32(uint32_t(t.playTime));
        h.u32(uint32_t(t.sourceStart));
        h.str(t.sourceDisc);
        h.str("");
    }
    h.str(j.cdText);
    h.str(j.discFaceFile);
    h.u32(uint32_t(j.windowState));
    h.u32(j.robotSet);
    h.u32(uint32_t(j.printDiscFace));
    h.u32(j.readSpeed);
    // The zero words and empty strings here and below are not taken from the record.
    h.u32(0);
    h.u32(uint32_t(j.ddcdWriteMethod));
    h.u32(j.fileSystemDDCD);
    h.u32(uint32_t(j.dvdWriteMethod));
    h.u32(uint32_t(j.fileSystemDVD));
    h.u32(0);
    for (int i = 0; i < 8; ++i) h.str("");
    h.u32(0x0455E2CB);
    return h.b;
}

TEST(JobFile, EveryKindSavedAndReadBackEqual) {
    TempDir dir;
    // Kinds 1 to 7 each go through a file and must load equal to the record that was saved.
    for (int32_t kind = 1; kind <= 7; ++kind) {
        SCOPED_TRACE(kind);
        JobRecord job = sampleJob(kind);
        auto path = dir / ("job" + std::to_string(kind) + ".qoj");
        JobFileError err;
        ASSERT_TRUE(saveJobFile(path, job, &err)) << err.detail;
        auto back = loadJobFile(path, &err);
        ASSERT_TRUE(back) << err.detail;
        EXPECT_EQ(*back, job);
    }
}

TEST(JobFile, WrittenBytesFollowTheFieldTable) {
    TempDir dir;
    // A default record and a filled one must both save to exactly the hand-made bytes.
    for (const JobRecord& job : {JobRecord{}, sampleJob(5)}) {
        auto expected = handMadeFile(job);
        auto path = dir / "layout.qoj";
        ASSERT_TRUE(saveJobFile(path, job));
        auto written = test::readBytes(path);
        // The size is checked first, so a length mismatch stops the case before the byte
        // comparison.
        ASSERT_EQ(written.size(), expected.size());
        EXPECT_EQ(written, expected);
        // The fixed head: kind at 4, recorders from 16, cdWriteMethod at 272, cdMode at 276.
        EXPECT_EQ(le32(written, 4), uint32_t(job.kind));
        EXPECT_EQ(le32(written, 16), uint32_t(job.recorders[0]));
        EXPECT_EQ(le32(written, 272), uint32_t(job.cdWriteMethod));
        EXPECT_EQ(le32(written, 276), uint32_t(job.cdMode));
    }
    // And a hand-made file reads as the record it was made from.
    auto back = decodeJobRecord(handMadeFile(sampleJob(4)));
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, sampleJob(4));
}

TEST(JobFile, ShiftJisTextFromWindowsFilesIsReadAsUtf8) {
    JobRecord job = sampleJob(4);
    auto bytes = handMadeFile(job);
    // Patch the image file name into CP932: "ディスク" is 83 66 83 42 83 58 83 4E.
    JobRecord cp = job;
    cp.imageFile = "\x83\x66\x83\x42\x83\x58\x83\x4E";
    auto back = decodeJobRecord(handMadeFile(cp));
    ASSERT_TRUE(back);
    // The loader turns the CP932 name bytes into UTF-8, so the record holds the Japanese name
    // again.
    EXPECT_EQ(back->imageFile, "ディスク");
}

TEST(JobFile, LegacyDataKindOpensAsDataJob) {
    TempDir dir;
    JobRecord job = sampleJob(4);
    // Kind 8 lies past the 1 to 7 a saved job uses, yet openJobFile takes it and stores kind 4.
    job.kind = 8;
    test::writeBytes(dir / "old.qoj", handMadeFile(job));
    JobTable table;
    std::string msg;
    // openJobFile returns the slot it filled, 1 for an empty table, or 0 with a message.
    int slot = openJobFile(table, dir / "old.qoj", 0, {}, &msg);
    ASSERT_EQ(slot, 1) << msg;
    EXPECT_EQ(table.record(1).kind, 4);
}

// Each case damages a good file in one way.
struct Damage {
    const char* name;
    // apply changes either the bytes or the record, depending on the case.
    void (*apply)(std::vector<uint8_t>& bytes, JobRecord& job);
    bool rebuild;  // true: build the file again from the changed record
};

// Cases with rebuild false break the bytes themselves: the length, the end marks, or the imageFile
// length at offset 280 set to 0xFFFF. Cases with rebuild true make a well-formed file whose values
// are out of range. Examples are 65 recorders when the head has room for 64, or one recorder
// listed twice.
const Damage kDamages[] = {
    {"truncated by one byte", [](std::vector<uint8_t>& b, JobRecord&) { b.pop_back(); }, false},
    {"truncated inside the head", [](std::vector<uint8_t>& b, JobRecord&) { b.resize(100); }, false},
    {"empty", [](std::vector<uint8_t>& b, JobRecord&) { b.clear(); }, false},
    {"byte after the end mark", [](std::vector<uint8_t>& b, JobRecord&) { b.push_back(0); }, false},
    {"first mark", [](std::vector<uint8_t>& b, JobRecord&) { b[0] ^= 1; }, false},
    {"end mark", [](std::vector<uint8_t>& b, JobRecord&) { b[b.size() - 1] ^= 0x80; }, false},
    {"string longer than the file", [](std::vector<uint8_t>& b, JobRecord&) { b[280] = 0xFF; b[281] = 0xFF; }, false},
    {"kind 0", [](std::vector<uint8_t>&, JobRecord& j) { j.kind = 0; }, true},
    {"kind 9", [](std::vector<uint8_t>&, JobRecord& j) { j.kind = 9; }, true},
    {"reader -2", [](std::vector<uint8_t>&, JobRecord& j) { j.reader = -2; }, true},
    {"recorder count 65", [](std::vector<uint8_t>&, JobRecord& j) { j.recorderCount = 65; }, true},
    {"recorder count -1", [](std::vector<uint8_t>&, JobRecord& j) { j.recorderCount = -1; }, true},
    {"recorder -1 inside the count", [](std::vector<uint8_t>&, JobRecord& j) { j.recorders[1] = -1; }, true},
    {"recorder listed twice", [](std::vector<uint8_t>&, JobRecord& j) { j.recorders[1] = 1; }, true},
    {"copies 0", [](std::vector<uint8_t>&, JobRecord& j) { j.copies = 0; }, true},
    {"copies 10000", [](std::vector<uint8_t>&, JobRecord& j) { j.copies = 10000; }, true},
    {"action 6", [](std::vector<uint8_t>&, JobRecord& j) { j.action = 6; }, true},
    {"action -1", [](std::vector<uint8_t>&, JobRecord& j) { j.action = -1; }, true},
    {"verify 5", [](std::vector<uint8_t>&, JobRecord& j) { j.verify = 5; }, true},
    {"track count 100", [](std::vector<uint8_t>&, JobRecord& j) { j.trackCount = 100; }, true},
    {"entry count -3", [](std::vector<uint8_t>&, JobRecord& j) { j.entryCount = -3; }, true},
};

TEST(JobFile, DamagedFilesAreRefusedAndChangeNothing) {
    TempDir dir;
    // An open job and its file stay as they were whatever the refused file held.
    auto goodPath = dir / "good.qoj";
    // Slot 1 is filled from a good file first, so every refusal can be checked for leaving it
    // alone.
    ASSERT_TRUE(saveJobFile(goodPath, sampleJob(5)));
    JobTable table;
    ASSERT_EQ(openJobFile(table, goodPath, 0, {}), 1);
    const JobSlot before = table.at(1);
    const int slotsBefore = table.slotCount();

    for (const Damage& d : kDamages) {
        SCOPED_TRACE(d.name);
        JobRecord job = sampleJob(4);
        auto bytes = handMadeFile(job);
        d.apply(bytes, job);
        // After a change to the record, the bytes are built anew, so only the value is wrong.
        if (d.rebuild) bytes = handMadeFile(job);
        auto path = dir / "bad.qoj";
        test::writeBytes(path, bytes);
        std::string msg, detail;
        // Every refusal returns 0 with the same message and a non-empty detail, and the bad file
        // is left byte for byte.
        EXPECT_EQ(openJobFile(table, path, 0, {}, &msg, &detail), 0);
        EXPECT_EQ(msg, "ファイル「" + path.string() + "」は無効かまたは壊れています。");
        EXPECT_FALSE(detail.empty());
        EXPECT_EQ(test::readBytes(path), bytes);
        EXPECT_EQ(table.countJobs(), 1);
        EXPECT_EQ(table.slotCount(), slotsBefore);
        EXPECT_EQ(table.at(1).record, before.record);
        EXPECT_EQ(table.at(1).run.jobFile, before.run.jobFile);
    }
}

TEST(JobFile, OpenRefusesMissingAndAlreadyOpenFiles) {
    TempDir dir;
    JobTable table;
    std::string msg;
    auto missing = dir / "none.qoj";
    EXPECT_EQ(openJobFile(table, missing, 0, {}, &msg), 0);
    EXPECT_EQ(msg, "ファイル「" + missing.string() + "」は見つかりませんでした。");

    auto path = dir / "a.qoj";
    ASSERT_TRUE(saveJobFile(path, sampleJob(2)));
    ASSERT_EQ(openJobFile(table, path, 0, {}), 1);
    auto upper = dir / "A.QOJ";
    std::filesystem::copy_file(path, upper);
    // A.QOJ differs from the open a.qoj only in case and is refused as already open.
    EXPECT_EQ(openJobFile(table, upper, 0, {}, &msg), 0);
    EXPECT_EQ(msg, "このジョブは既に開かれています。");
}

TEST(JobFile, StringsTooLongForTheLengthFieldRefuseTheSaveAndKeepTheOldFile) {
    TempDir dir;
    auto path = dir / "big.qoj";
    JobRecord job = sampleJob(4);
    ASSERT_TRUE(saveJobFile(path, job));
    auto old = test::readBytes(path);

    JobRecord big = job;
    big.entries.assign(65534, 'x');
    // 65534 bytes still save; from 65535 up, the save fails.
    ASSERT_TRUE(saveJobFile(path, big)) << "65534 bytes still fit";
    EXPECT_EQ(*loadJobFile(path), big);
    // Saving job again puts the file back to the old bytes, so the checks below can show that a
    // refused save left it untouched.
    ASSERT_TRUE(saveJobFile(path, job));

    for (size_t n : {size_t(65535), size_t(65536), size_t(200000)}) {
        big.entries.assign(n, 'x');
        JobFileError err;
        EXPECT_FALSE(saveJobFile(path, big, &err));
        EXPECT_EQ(err.message, "ファイル「" + path.string() + "」に書き込み中にエラーが発生しました。");
        // The detail names the field that was too long.
        EXPECT_NE(err.detail.find("entries"), std::string::npos);
        EXPECT_EQ(test::readBytes(path), old);
    }
}

TEST(JobFile, OpenDropsDrivesTheDriveListDoesNotHold) {
    TempDir dir;
    std::vector<DriveRecord> drives(5);
    // Drives with 0x7 act as recorders; drive 3, with 0x1, does not.
    for (auto& d : drives) d.capabilities = 0x7;
    drives[3].capabilities = 0x1;  // a reader

    struct Case {
        std::vector<int32_t> recorders;
        int32_t reader;
        int32_t expectCount;
        int32_t expectReader;
    } cases[] = {
        {{1, 2}, 4, 2, 4},
        {{1, 7}, 5, 0, -1},   // recorder 7 of 5 drives: no recorder at all
        {{0, 3}, -1, 0, -1},  // drive 3 is no recorder
    };
    for (const auto& c : cases) {
        JobRecord job = sampleJob(1);
        // Unused recorder slots are -1, so the saved record holds only the listed drives.
        job.recorders.fill(-1);
        job.recorderCount = int32_t(c.recorders.size());
        std::copy(c.recorders.begin(), c.recorders.end(), job.recorders.begin());
        job.reader = c.reader;
        ASSERT_TRUE(saveJobFile(dir / "d.qoj", job));
        JobTable table;
        ASSERT_EQ(openJobFile(table, dir / "d.qoj", 0, drives), 1);
        EXPECT_EQ(table.record(1).recorderCount, c.expectCount);
        EXPECT_EQ(table.record(1).reader, c.expectReader);
        if (c.expectCount == 0) {
            // A dropped list leaves -1 in every slot, not just a zero count.
            for (int32_t r : table.record(1).recorders) EXPECT_EQ(r, -1);
        }
    }
}

TEST(JobFile, SaveAsRefusesAPathOpenInAnotherSlot) {
    TempDir dir;
    JobTable table;
    ASSERT_TRUE(saveJobFile(dir / "a.qoj", sampleJob(4)));
    ASSERT_EQ(openJobFile(table, dir / "a.qoj", 0, {}), 1);
    // newJob fills the lowest free slot, 2.
    int second = table.newJob(JobKind::Audio, {}, {});
    ASSERT_EQ(second, 2);
    std::string msg;
    // A.qoj differs from the name open in slot 1 only in case and is refused.
    EXPECT_FALSE(saveJobAs(table, second, dir / "A.qoj", 0, &msg));
    EXPECT_EQ(msg, "ワークスペースに同名の別ジョブが既に存在しています。");
    // markChanged makes the slot dirty, so the successful save can be seen clearing it.
    table.markChanged(second);
    // The fourth argument is stored as the window state, as the load below shows.
    EXPECT_TRUE(saveJobAs(table, second, dir / "b.qoj", 1, &msg)) << msg;
    EXPECT_EQ(table.run(second).dirty, 0);
    EXPECT_EQ(loadJobFile(dir / "b.qoj")->windowState, 1);
}

// A save killed at any moment leaves either the old or the new job file, never a mix.
TEST(JobFile, KillDuringSaveLeavesAWholeFile) {
    TempDir dir;
    auto path = dir / "kill.qoj";
    JobRecord a = sampleJob(4), b = sampleJob(5);
    // Large entries make each save slow enough that a kill is likely to land in the middle of one.
    a.entries.assign(60000, 'a');
    b.entries.assign(60000, 'b');
    for (auto& t : b.tracks) t.cdText.assign(500, 't');
    ASSERT_TRUE(saveJobFile(path, a));
    for (int round = 0; round < 12; ++round) {
        // The child saves b and a in turn forever and never returns; it ends only by the parent's
        // SIGKILL.
        pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            for (int i = 0;; ++i) saveJobFile(path, i % 2 ? a : b);
        }
        // The sleeps grow from 3 to 25 ms, so the kills fall at different points of a save.
        std::this_thread::sleep_for(std::chrono::milliseconds(3 + round * 2));
        kill(child, SIGKILL);
        int status = 0;
        // waitpid reaps the child before the file is read, so no write is still under way.
        waitpid(child, &status, 0);
        JobFileError err;
        auto back = loadJobFile(path, &err);
        ASSERT_TRUE(back) << err.detail;
        EXPECT_TRUE(*back == a || *back == b);
    }
}

}  // namespace
}  // namespace vardo::app
