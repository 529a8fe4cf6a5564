// Media that change how a disc is written: a DVD+RW the engine formats before writing, a
// double-density CD on the recorder class that writes one, and Mode 2 (CD-ROM XA) tracks
// from images and mastered trees. Each disc is judged by what the drive service exports and
// by outside readers.
#include <gtest/gtest.h>

#include <cstdio>

#include "identify/drive_table.h"
#include "image/global_image.h"
#include "mastering_calls.h"
#include "record/file_source.h"
#include "record/verify_compare.h"
#include "track_list_bench.h"

using namespace qo::test;

namespace {

constexpr int32_t kMode2Image = 0x10000;
constexpr size_t kBlock = 2336, kUser = 2048, kSubHeader = 8;

// Mode 2 Form 1 blocks of `user` (a whole number of 2048-byte sectors): sub-header, user data
// and an EDC/ECC area left for the recorder to make.
std::string form1Blocks(const std::string& user) {
    std::string out;
    for (size_t at = 0; at + kUser <= user.size(); at += kUser) {
        const char sub[kSubHeader] = {0, 0, 0x08, 0, 0, 0, 0x08, 0};
        out.append(sub, kSubHeader);
        out.append(user, at, kUser);
        out.append(kBlock - kSubHeader - kUser, '\0');
    }
    return out;
}

// The user data of Mode 2 Form 1 blocks.
std::string userDataOf(const std::string& blocks) {
    std::string out;
    for (size_t at = 0; at + kBlock <= blocks.size(); at += kBlock) out.append(blocks, at + kSubHeader, kUser);
    return out;
}

bool startsWith(const std::string& s, const std::string& prefix) {
    return s.size() >= prefix.size() && s.compare(0, prefix.size(), prefix) == 0;
}

// A drive service of the devices a test names, the engine on it and one context.
class MediaBench : public ::testing::Test {
protected:
    void TearDown() override {
        if (ctx > 0) Qo_FreeContext(ctx);
    }
    void start(const std::vector<BenchDevice>& devices) {
        std::string error;
        ASSERT_TRUE(bench.start(devices, &error)) << error;
        for (const auto& d : devices) drives.push_back(bench.drive(d.name));
        ctx = Qo_NewContext();
        ASSERT_GT(ctx, 0);
    }
    fs::path at(const std::string& name) const { return bench.dir() / name; }
    // Device `i`'s command log, one command a line, its command block first.
    std::vector<std::string> log(size_t i) const {
        const std::string cmd = "'" + bench.helper() + "' log 0:" + std::to_string(i) + " --socket '" + bench.socket() + "'";
        std::vector<std::string> lines;
        if (FILE* p = ::popen(cmd.c_str(), "r")) {
            char buf[4096];
            while (std::fgets(buf, sizeof buf, p)) lines.emplace_back(buf);
            ::pclose(p);
        }
        return lines;
    }
    // The position of the first (or last) command whose block begins with `opcode`, or -1.
    static long find(const std::vector<std::string>& log, const std::string& opcode, bool last = false) {
        long found = -1;
        for (size_t i = 0; i < log.size(); ++i)
            if (startsWith(log[i], opcode)) {
                found = long(i);
                if (!last) break;
            }
        return found;
    }
    std::string exported(const std::string& disc, const std::string& as, const std::string& name) {
        if (!bench.run({bench.helper(), "disc", "export", disc, as, at(name).string()})) return {};
        return textOf(at(name));
    }
    int32_t driveStatus(size_t i) const { return Qo_GetDriveStatus(ctx, drives[i], nullptr, nullptr); }

    PressedDiscBench bench;
    std::vector<int32_t> drives;
    int32_t ctx = 0;
};

std::string patterned(size_t sectors, unsigned seed) {
    std::string data(sectors * kUser, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / kUser + seed) & 0xFF);
    return data;
}

// --- Format before writing ------------------------------------------------------------------

BenchDevice dvdPlusRwWriter(PressedDiscBench& bench, const std::string& disc) {
    return {"DVDP", "HP", "dvd-writer", "cd,dvd", "cd,dvd", bench.blank("dvdplusrw", disc)};
}

// A blank DVD+RW beside a CD recorder: the engine formats it before the pass, the writes
// follow, and every track's end waits for the background format; both discs hold the source.
TEST_F(MediaBench, ABlankDvdPlusRwIsFormattedBeforeThePassAndItsTrackEndWaitsForTheFormat) {
    ASSERT_NO_FATAL_FAILURE(start({dvdPlusRwWriter(bench, "plus.qodisc"),
                                   {"CDRW", "MATSHITA", "UJDA310", "cd", "cd", bench.blank("cdr", "cd.qodisc")}}));
    const std::string source = patterned(320, 1);
    bench.write("src.img", source);
    ASSERT_EQ(Qo_WriteImageFile(ctx, 2, drives.data(), 0, kDiscAtOnce, 8, at("src.img").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(driveStatus(0), 1);
    EXPECT_EQ(driveStatus(1), 1);

    const auto dvd = log(0);
    const long format = find(dvd, "04"), firstWrite = find(dvd, "2A"), lastWrite = find(dvd, "2A", true),
               waitForFormat = find(dvd, "4A", true);
    ASSERT_GE(format, 0) << "no FORMAT UNIT";
    EXPECT_LT(format, firstWrite) << "formatted before the first write";
    const long progressPoll = find(dvd, "03");
    EXPECT_TRUE(progressPoll < 0 || progressPoll > firstWrite)
        << "writing begins once the drive is ready; the background format goes on meanwhile";
    EXPECT_GT(waitForFormat, lastWrite) << "the track's end polls GET EVENT STATUS NOTIFICATION";
    EXPECT_EQ(find(dvd, "35"), -1) << "a formatted-now disc ends its track by the format's event alone";
    std::ifstream sectors(at("plus.qodisc").string() + ".sectors", std::ios::binary);
    std::string written(source.size(), '\0');
    sectors.read(written.data(), std::streamsize(written.size()));
    EXPECT_TRUE(written == source);
    EXPECT_TRUE(startsWith(exported(at("cd.qodisc"), "--iso", "cd.iso"), source));
    EXPECT_EQ(find(log(1), "04"), -1) << "the CD recorder is not formatted";
}

// An abort while the disc is being formatted ends the operation with 81 before any write.
TEST_F(MediaBench, AnAbortDuringTheFormatEndsTheOperationWith81) {
    ASSERT_NO_FATAL_FAILURE(start({dvdPlusRwWriter(bench, "plus.qodisc")}));
    bench.write("src.img", patterned(64, 2));
    ASSERT_EQ(Qo_WriteImageFile(ctx, 1, drives.data(), 0, kDiscAtOnce, 8, at("src.img").c_str()), 78);
    bool formatting = false;
    for (int i = 0; i < 400 && !formatting; ++i) {
        formatting = find(log(0), "04") >= 0;
        if (!formatting) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_TRUE(formatting) << "FORMAT UNIT never came";
    int32_t done = 0, total = 0;
    Qo_GetStatus(ctx, 1, &done, &total);
    EXPECT_EQ(waitForEnd(ctx), 81);
    EXPECT_EQ(driveStatus(0), 81);
    EXPECT_EQ(find(log(0), "2A"), -1) << "nothing was written";
}

// A verify pass and a test pass leave a blank DVD+RW as it is: nothing formats it, and the
// test pass (which a DVD+RW cannot simulate) writes nothing.
TEST_F(MediaBench, VerifyAndTestPassesLeaveADvdPlusRwAsItIs) {
    ASSERT_NO_FATAL_FAILURE(start({dvdPlusRwWriter(bench, "plus.qodisc")}));
    bench.write("src.img", patterned(32, 4));
    ASSERT_EQ(Qo_WriteImageFile(ctx, 1, drives.data(), 0, kDiscAtOnce | kVerify, 8, at("src.img").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_NE(driveStatus(0), 1) << "a blank disc does not hold the image";
    constexpr int32_t kTestWrite = 0x1;
    ASSERT_EQ(Qo_WriteImageFile(ctx, 1, drives.data(), 0, kDiscAtOnce | kTestWrite, 8, at("src.img").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(driveStatus(0), 1);
    const auto commands = log(0);
    EXPECT_EQ(find(commands, "04"), -1) << "no format";
    EXPECT_EQ(find(commands, "2A"), -1) << "no write";
    EXPECT_FALSE(fs::exists(at("plus.qodisc").string() + ".sectors")) << "the disc holds nothing";
}

// --- Double-density CD ----------------------------------------------------------------------

// A double-density recorder of class 2130 in a spare row of the drive table, with the Bugs
// value a test gives.
qo::DriveTableRow ddcdRow(const char* product, uint32_t bugs) {
    qo::DriveTableRow r;
    r.type = qo::kTypeReadCd | qo::kTypeWriteCdR | qo::kTypeWriteCdRw | qo::kTypeWriteDdcdR | qo::kTypeWriteDdcdRw;
    r.driveClass = 2130;
    r.setVendor("QUELTO");
    r.setProduct(product);
    r.writeSpeeds = {2, 4, 0};
    r.rewriteSpeeds = {2, 0};
    r.maxReadSpeedCD = 24;
    r.feedType = 50;
    r.busType = 25;
    r.readCommand = 0xBE;
    r.bugs = bugs;
    return r;
}

class DdcdBench : public MediaBench {
protected:
    void SetUp() override {
        auto table = qo::DriveTable::builtIn();
        table.setSpareRow(0, ddcdRow("DDCD-W2130", 0x40));
        table.setSpareRow(1, ddcdRow("DDCD-X2130", 0xC0));
        qo::replaceDriveTable(std::move(table));
    }
    void TearDown() override {
        MediaBench::TearDown();
        qo::replaceDriveTable(qo::DriveTable::builtIn());
    }
    // A global image of one closed disc-at-once Mode 2 track of `blocks`.
    bool writeMode2Image(const fs::path& file, const std::string& blocks) {
        qo::DiscDescription d{};
        d.discKind = qo::disc_kind::mode2Dao;
        d.medium = qo::medium::cdR;
        d.discState = qo::disc_state::closed;
        d.trackCount = 1;
        const auto length = static_cast<int32_t>(blocks.size() / kBlock);
        d.usedSectors = length;
        qo::TrackEntry& t = d.tracks[0];
        t.session = 1;
        t.length = length;
        t.mode = qo::track_mode::mode2;
        t.present = true;
        qo::image::GlobalImageWriter w;
        const auto bytes = std::span(reinterpret_cast<const uint8_t*>(blocks.data()), blocks.size());
        return w.create(file) == 1 && w.writeDescription(d) == 1 && w.beginTrack(d, 0) == 1 &&
               w.appendSectors(bytes) == 1 && w.finish() == 1;
    }
};

// Class 2130 reads the ATIP, finds a DDCD-R and writes the Mode 2 image track-at-once as
// 2048-byte blocks without calibrating first; the disc reads back as a DDCD-R holding the
// image's file system, and a verify finds the image's user data there. The same drive
// without DDCD writing (Bugs bit 7) refuses with -28,
// at the start of a track list too, and leaves the disc blank.
TEST_F(DdcdBench, Class2130WritesAModeTwoImageOnADdcdAndBugsBit7Refuses) {
    ASSERT_TRUE(bench.writeDataSources());
    const std::string iso = textOf(at("data.iso"));
    ASSERT_EQ(iso.size() % kUser, 0u);
    // The last block says "end of file", as a mastered file's does; the DDCD gets the drive's
    // own sub-headers, so a verify reads the user data alone.
    std::string blocks = form1Blocks(iso);
    blocks[blocks.size() - kBlock + 2] = blocks[blocks.size() - kBlock + 6] = char(0x89);
    ASSERT_TRUE(writeMode2Image(at("xa.gi"), blocks));
    ASSERT_NO_FATAL_FAILURE(start({{"DDCW", "QUELTO", "DDCD-W2130", "cd", "cd", bench.blank("ddcdr", "w.qodisc")},
                                   {"DDCX", "QUELTO", "DDCD-X2130", "cd", "cd", bench.blank("ddcdr", "x.qodisc")}}));
    ASSERT_EQ(Qo_GetDriveClass(drives[0]), 2130);

    ASSERT_EQ(Qo_WriteImage(ctx, 1, &drives[0], 0, 0, 8, at("xa.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    const auto written = log(0);
    EXPECT_EQ(driveStatus(0), 1) << (written.empty() ? "" : written.back());
    const long atip = find(written, "43000400"), firstWrite = find(written, "2A");
    EXPECT_GE(atip, 0) << "the ATIP is read before writing";
    EXPECT_LT(atip, firstWrite);
    EXPECT_EQ(find(written, "5D"), -1) << "no cue sheet: a DDCD goes track-at-once";
    EXPECT_EQ(find(written, "54"), -1) << "no laser calibration on a DDCD";
    EXPECT_TRUE(startsWith(exported(at("w.qodisc"), "--iso", "w.iso"), iso));
    int32_t medium = 0, kind = 0;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drives[0], 0, &kind, &medium, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(medium, 88) << "the written disc is a DDCD-R";
    ASSERT_EQ(Qo_WriteImage(ctx, 1, &drives[0], 0, kVerify, 8, at("xa.gi").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(driveStatus(0), 1) << "the DDCD holds the image's user data";

    ASSERT_EQ(Qo_WriteImage(ctx, 1, &drives[1], 0, 0, 8, at("xa.gi").c_str()), 78);
    EXPECT_EQ(waitForEnd(ctx), -28);
    EXPECT_EQ(driveStatus(1), -28);
    EXPECT_EQ(find(log(1), "2A"), -1);
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drives[1], 0, &kind, &medium, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(medium, 88);
    EXPECT_EQ(kind, 187) << "still blank";
    EXPECT_EQ(Qo_BeginTracks(ctx, 1, &drives[1], 0, kTrackAtOnce), -28);
}

// --- Mode 2 ---------------------------------------------------------------------------------

constexpr int32_t kXaMode2 = 0x100;

// A tree mastered with XA Mode 2 blocks builds into a plain image of whole 2336-byte blocks and
// a global image of one Mode 2 track; the plain image written track-at-once and disc-at-once
// reads back as the mastered file system, cd-info sees an XA track, and a verify of the disc
// passes against the image and fails with -18 at a changed block.
TEST_F(MediaBench, AMasteredXaTreeBuildsModeTwoImagesThatWriteAndVerify) {
    for (const char* tool : {"xorriso", "cd-info"})
        if (!bench.run({"sh", "-c", std::string("command -v ") + tool + " >/dev/null"})) GTEST_SKIP() << tool << " missing";
    ASSERT_NO_FATAL_FAILURE(start({{"TAOW", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", bench.blank("cdr", "tao.qodisc")},
                                   {"DAOW", "Aopen", "CRW1232", "cd", "cd", bench.blank("cdr", "dao.qodisc")}}));
    const MasteringCalls m;
    ASSERT_TRUE(m.loaded());
    bench.writeBytes("a.bin", 200 * 1024 + 5, 7);
    bench.write("b.txt", "mode two\n");
    const int32_t tree = m.create(kXaMode2, 0, at("catalog.tmp").c_str(), at("cache.tmp").c_str());
    ASSERT_GT(tree, 0);
    ASSERT_GE(m.folder(tree, "\\", 0x10, 0, 0), 1001);
    ASSERT_GE(m.file(tree, "\\A.BIN", at("a.bin").c_str(), 0x20, 200 * 1024 + 5, 0, 0x01D00000), 1001);
    ASSERT_GE(m.file(tree, "\\B.TXT", at("b.txt").c_str(), 0x20, 9, 0, 0x01D00000), 1001);
    const int32_t closedDao = kDiscAtOnce | kCloseSession;
    ASSERT_EQ(Qo_BuildImageFile(ctx, tree, at("xa.img").c_str(), kXaMode2, "XA", "", "", "", closedDao), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(Qo_BuildGlobalImage(ctx, tree, at("xa.gi").c_str(), kXaMode2, "XA", "", "", "", closedDao | 0x100), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    m.close(tree);

    const std::string blocks = textOf(at("xa.img"));
    ASSERT_EQ(blocks.size() % kBlock, 0u) << "whole Mode 2 blocks";
    ASSERT_EQ(uint8_t(blocks[2]), 0x08) << "a Form 1 data sub-header";
    const std::string iso = userDataOf(blocks);
    bench.write("xa.iso", iso);
    ASSERT_TRUE(bench.run({"sh", "-c", "cd '" + bench.dir().string() + "' && xorriso -osirrox on -indev xa.iso -extract / tree 2>/dev/null"}));
    EXPECT_TRUE(textOf(at("tree/A.BIN")) == textOf(at("a.bin")));
    EXPECT_EQ(textOf(at("tree/B.TXT")), "mode two\n");
    int32_t kind = 0, medium = 0, tracks = 0, used = 0;
    ASSERT_EQ(Qo_ReadImageInfo(ctx, at("xa.gi").c_str(), &kind, &medium, &tracks, &used, nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(kind, 213) << "a disc-at-once Mode 2 disc";
    EXPECT_EQ(size_t(used) * kBlock, blocks.size());

    struct Way {
        const char* name;
        int32_t flags;
        size_t device;
    };
    for (const Way& w : {Way{"track-at-once", kTrackAtOnce | kCloseSession, 0}, Way{"disc-at-once", kDiscAtOnce, 1}}) {
        SCOPED_TRACE(w.name);
        const int32_t drive = drives[w.device];
        ASSERT_EQ(Qo_WriteImageFile(ctx, 1, &drive, 0, w.flags | kMode2Image, 8, at("xa.img").c_str()), 78);
        ASSERT_EQ(waitForEnd(ctx), 1);
        ASSERT_EQ(driveStatus(w.device), 1) << (log(w.device).empty() ? "" : log(w.device).back());
        const std::string disc = at(w.device == 0 ? "tao.qodisc" : "dao.qodisc").string();
        EXPECT_TRUE(startsWith(exported(disc, "--iso", std::string(w.name) + ".iso"), iso));
        ASSERT_FALSE(exported(disc, "--cue", std::string(w.name) + ".cue").empty());
        std::string info;
        ASSERT_TRUE(bench.run({"sh", "-c", "cd '" + bench.dir().string() + "' && cd-info --no-header --no-device-info --cue-file " +
                                               w.name + ".cue > " + w.name + ".info 2>&1"}));
        info = textOf(at(std::string(w.name) + ".info"));
        EXPECT_NE(info.find("XA"), std::string::npos) << info;
    }

    // Verify the disc written track-at-once against the image without the EDC/ECC that
    // the recorder makes, then against one with a changed block.
    std::string bare = blocks;
    for (size_t b = 0; b < bare.size(); b += kBlock) std::fill_n(bare.begin() + long(b + kSubHeader + kUser), kBlock - kSubHeader - kUser, '\0');
    bench.write("bare.img", bare);
    ASSERT_EQ(Qo_WriteImageFile(ctx, 1, &drives[0], 0, kTrackAtOnce | kVerify | kMode2Image, 8, at("bare.img").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(driveStatus(0), 1) << "the disc holds its image's sub-headers and user data";
    std::string changed = bare;
    const size_t badBlock = 40;
    changed[badBlock * kBlock + kSubHeader + 100] ^= 0x5A;
    bench.write("changed.img", changed);
    ASSERT_EQ(Qo_WriteImageFile(ctx, 1, &drives[0], 0, kTrackAtOnce | kVerify | kMode2Image, 8, at("changed.img").c_str()), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(driveStatus(0), -18);
    uint8_t command[64] = {}, sense[64] = {};
    ASSERT_EQ(Qo_GetDriveError(ctx, drives[0], command, sense), 1);
    const uint32_t address = uint32_t(sense[0]) << 24 | uint32_t(sense[1]) << 16 | uint32_t(sense[2]) << 8 | sense[3];
    EXPECT_EQ(address, badBlock);
}

}  // namespace

namespace {

// A Mode 2 data file of a track list (as VideoCD tracks come) written track-at-once goes out
// as 2332-byte blocks and reads back as its Form 1 user data.
TEST_F(MediaBench, AModeTwoDataFileOfATrackListIsWrittenTrackAtOnce) {
    ASSERT_NO_FATAL_FAILURE(start({{"TAOW", "PLEXTOR", "CD-R   PX-W4220T", "cd", "cd", bench.blank("cdr", "list.qodisc")}}));
    const std::string user = patterned(320, 9);
    bench.write("track.dat", form1Blocks(user));
    constexpr int32_t kMode2File = 0x40;
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drives[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, 1, &drives[0], 0, kTrackAtOnce | kCloseSession), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("track.dat").c_str(), kMode2File, 150, ""), 1);
    ASSERT_EQ(Qo_WriteTracks(ctx, 8), 78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    ASSERT_EQ(driveStatus(0), 1) << (log(0).empty() ? "" : log(0).back());
    EXPECT_TRUE(startsWith(exported(at("list.qodisc"), "--iso", "list.iso"), user));
}

}  // namespace

namespace {

// What a verify compares of a block read back: for Mode 2 the sub-header and the user data of
// the form the sub-header names, never the EDC/ECC the recorder made; other modes all of it.
TEST(VerifyCompare, ModeTwoBlocksAreComparedInTheirFormsDataOnly) {
    struct Case {
        const char* what;
        int32_t mode;
        uint8_t submode;
        size_t changedByte;  // in the second of two blocks
        int32_t expected;
        bool userDataOnly = false;
    };
    const Case cases[] = {
        {"Form 1 user data", 2, 0x08, 8 + 2047, 1},
        {"Form 1 sub-header", 2, 0x08, 2, 1},
        {"Form 1 EDC/ECC", 2, 0x08, 8 + 2048, -1},
        {"Form 2 user data past Form 1's", 2, 0x20, 8 + 2300, 1},
        {"Form 2 EDC", 2, 0x20, 2333, -1},
        {"Mode 1 last byte", 1, 0, 2047, 1},
        {"Form 1 sub-header the drive made", 2, 0x08, 2, -1, true},
        {"Form 1 user data, sub-headers the drive's", 2, 0x08, 8 + 100, 1, true},
        {"audio last byte", 0, 0, 2351, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t size = c.mode == 2 ? 2336 : c.mode == 1 ? 2048 : 2352;
        std::vector<uint8_t> source(2 * size, 0x11);
        if (c.mode == 2)
            for (size_t b = 0; b < 2; ++b) source[b * size + 2] = source[b * size + 6] = c.submode;
        std::vector<uint8_t> back = source;
        back[size + c.changedByte] ^= 0xFF;
        EXPECT_EQ(qo::record::firstDifferentSector(c.mode, source, back, 2, int32_t(size), c.userDataOnly), c.expected);
    }
}

// Which Mode 2 tracks go into the ring as 2332-byte blocks: those from files written
// track-at-once, unless verifying or the first recorder is of class 2300.
TEST(Mode2AsWritten, OnlyFileTracksWrittenTrackAtOnceOnOtherClasses) {
    using namespace qo::record;
    struct Case {
        const char* what;
        int32_t flags;
        int32_t trackSource;
        int32_t firstClass;
        int32_t expected;
    };
    const Case cases[] = {
        {"image, track-at-once", op_flag::sourceGlobalImage | op_flag::trackAtOnce, 0, 1500, 2332},
        {"plain image, track-at-once", int32_t(op_flag::sourcePlainImage | op_flag::trackAtOnce), 0, 1500, 2332},
        {"image, disc-at-once", op_flag::sourceGlobalImage | op_flag::discAtOnce, 0, 1500, 2336},
        {"image, verify", op_flag::sourceGlobalImage | op_flag::trackAtOnce | op_flag::verify, 0, 1500, 2336},
        {"image, class 2300", op_flag::sourceGlobalImage | op_flag::trackAtOnce, 0, 2300, 2336},
        {"list, Mode 2 file", op_flag::sourceTrackList | op_flag::trackAtOnce, 0x40, 1500, 2332},
        {"list, disc range", op_flag::sourceTrackList | op_flag::trackAtOnce, 0x200, 1500, 2336},
        {"copy of a disc", 0x10000000 | op_flag::trackAtOnce, 0, 1500, 2336},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Layout layout;
        layout.flags = c.flags;
        LayoutTrack mode1, mode2;
        mode2.mode = 2;
        mode2.sectorSize = 2336;
        mode2.sourceFlags = c.trackSource;
        layout.tracks = {mode1, mode2};
        storeMode2AsWritten(layout, c.firstClass);
        EXPECT_EQ(layout.tracks[0].sectorSize, 2048);
        EXPECT_EQ(layout.tracks[1].sectorSize, c.expected);
    }
}

}  // namespace
