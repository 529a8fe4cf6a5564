// Every recorder class of the drive table writes on an emulated recorder of its own model:
// the commands each receives for one track-at-once and one disc-at-once disc, a recorder that
// stops answering, and recorders of different classes writing one global image together.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "frame/engine.h"
#include "image/global_image.h"
#include "qo_api.h"
#include "recorder_bus.h"

using qo::test::BusDevice;
using qo::test::RecorderBus;

namespace {

constexpr int32_t kSectors = 320;

struct ClassRow {
    int32_t driveClass;
    BusDevice device;
};

// The first row of every recording class of the drive table, with a blank disc it writes.
std::vector<ClassRow> recordingClasses() {
    std::vector<ClassRow> out;
    for (int32_t row = 0;; ++row) {
        int32_t type = 0, cls = 0;
        char vendor[9] = {}, product[17] = {};
        if (Qo_GetTableRow(row, &type, &cls, vendor, product, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                           nullptr, nullptr, nullptr, nullptr, nullptr, nullptr) != 1)
            break;
        if (type == 0xFF || !(type & 0x202) || cls == 0) continue;
        bool seen = false;
        for (const auto& r : out) seen |= r.driveClass == cls;
        if (seen) continue;
        const bool dvdOnly = !(type & 0x2) || cls == 1302;
        out.push_back({cls, {vendor, product, dvdOnly ? "dvdr" : "cdr"}});
    }
    return out;
}

// One word per command: the operation code, "z" for a WRITE(10) or vendor write without
// blocks, "c" for a WRITE(10) whose control byte says more follows, the function of a CLOSE
// TRACK/SESSION (1 track, 2 session). Repeats (the data
// writes, the polls) and alternating pairs (a buffer check before each write) count once.
std::vector<std::string> words(const std::string& log, size_t skipLines) {
    std::vector<std::string> w;
    std::istringstream in(log);
    std::string line;
    for (size_t n = 0; std::getline(in, line); ++n) {
        if (n < skipLines || line.size() < 2) continue;
        std::string cdb = line.substr(0, line.find(' '));
        auto byte = [&](size_t i) { return i * 2 + 2 <= cdb.size() ? std::stoi(cdb.substr(i * 2, 2), nullptr, 16) : 0; };
        std::string word = cdb.substr(0, 2);
        if (word == "2A" && byte(7) == 0 && byte(8) == 0) word += "z";
        else if (word == "2A" && byte(9) == 0x80) word += "c";
        if (word == "5B") word += std::to_string(byte(2) & 7);
        if (word == "E1" && byte(6) == 0 && byte(7) == 0 && byte(8) == 0 && byte(9) == 0) word += "z";
        w.push_back(word);
        for (size_t k = 1; k <= 2; ++k)
            while (w.size() >= 2 * k && std::equal(w.end() - long(k), w.end(), w.end() - long(2 * k))) w.resize(w.size() - k);
    }
    return w;
}

std::string joined(const std::vector<std::string>& w) {
    std::string s;
    for (const auto& x : w) s += (s.empty() ? "" : " ") + x;
    return s;
}

size_t lineCount(const std::string& s) { return size_t(std::count(s.begin(), s.end(), '\n')); }

std::string sourceImage(const std::filesystem::path& dir) {
    std::string data(size_t(kSectors) * 2048, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 7 + i / 2048) & 0xFF);
    std::ofstream(dir / "src.img", std::ios::binary) << data;
    return data;
}

// What each class's recorder is sent, for one Mode 1 track of a blank disc, from the speed
// the operation starts with to the last command of the pass. The standard path sets the
// speed again after the write parameters of the layout and of every track.
struct Expected {
    const char* trackAtOnce;
    const char* discAtOnce;
};
const std::map<int32_t, Expected> kSequences = {
    // Standard path, ATAPI, no calibration before the first track, TEST UNIT READY polls,
    // test bit cleared at the end of every layout.
    {1000, {"BB 5A 55 BB 52 2A 35 00 5A 55 5B2 00", "BB 01 5A 55 BB 52 5D 2A 35 00 5A 55"}},
    {1010, {"BB 5A 55 BB 52 2A 35 51 5A 55 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35 51 5A 55"}},
    {1050, {"BB 5A 55 BB 52 2A 35 00 5A 55 5B2 00", "BB 01 5A 55 BB 52 5D 2A 35 00 5A 55"}},
    {1060, {"BB 5A 55 BB 52 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35 51"}},
    // SCSI: the laser is calibrated after the cue sheet as well.
    {1100, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    {1101, {"BB 5A 55 BB 52 54 2A 35 00 5B2 00", "BB 01 5A 55 BB 52 5D 2A 35 00"}},
    // DVD recorders: a reserved track; incremental tracks close with track and session.
    {1200, {"BB 5A 55 BF 53 52 2A 35 51 5B1 51 5B2 51", "BB 51 5A 55 52 B6 BF 53 52 2A 35 51"}},
    {1300, {"BB 5A 55 BF 53 52 2A 35 51 5B1 51 5B2 51", "BB 51 5A 55 52 B6 BF 53 52 2A 35 51"}},
    {1301, {"BB 5A 55 BF 53 52 2A 35 51 5B1 51 5B2 51", "BB 51 5A 55 52 B6 BF 53 52 2A 35 51"}},
    {1302, {"BB 46 5A 55 BF 53 52 2A 35 51 5B1 51 5B2 51", "BB 46 51 5A 55 52 B6 BF 53 52 2A 35 51"}},
    {1303, {"BB 5A 55 BF 53 52 2A 35 51 5B1 51 5B2 51", "BB 51 5A 55 52 B6 BF 53 52 2A 35 51"}},
    {1400, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    {1401, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    {1402, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    // A zero-length WRITE(10) follows the cue sheet.
    {1403, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2Az 2A 35 51"}},
    // REZERO UNIT before every track-at-once track.
    // Flags bit 1: underrun protection in vendor page 0x30 (read with MODE SENSE(10), then (6)).
    {1500, {"BB 01 5A 55 5A 1A BB 52 54 2A 35 00 5B2 00", "BB 01 5A 55 5A 1A BB 52 5D 2A 35 00"}},
    {1700, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    {1701, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35 51"}},
    {1702, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    // A zero-length WRITE(10) instead of calibration, and after the cue sheet.
    {1900, {"BB 5A 55 BB 52 2Az 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2Az 2A 35 51"}},
    // The vendor family: disc-at-once data goes out with 0xE1, without pregaps; class 2100
    // checks its buffer before every track-at-once write; 2101 ends tracks its own way.
    {2100, {"BB 5A 55 BB 52 54 5C 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D E1z E1 35 51"}},
    {2101, {"BB 5A 55 BB 52 54 2A 35 00 51 00 5B2 51", "BB 01 5A 55 BB 52 5D E1z E1 35 00 51 00"}},
    {2102, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D E1z E1 35 51"}},
    {2103, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D E1z E1 35 51"}},
    {2104, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D E1z E1 35 51"}},
    {2200, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 54 2A 35 51"}},
    // The vendor protocol: set-up pages, start address, ranges and descriptors, the table
    // of contents; the last write of a track (or the layout) has control byte 0.
    {2300, {"BB 15 EC E4 43 E6 B3 C2 2Ac 2A B3 C2 00 E1z 00 E4 C2 E3",
            "BB 15 EC E4 43 E6 B3 C2 2Ac 2A 00"}},
    {2400, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35 51"}},
    {2701, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35 51"}},
    // Flushed without the immediate bit, and not polled.
    {3300, {"BB 5A 55 BB 52 54 2A 35 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35"}},
    {3400, {"BB 5A 55 BB 52 54 2A 35 51 5B2 51", "BB 01 5A 55 BB 52 5D 2A 35 51"}},
    // The medium decides between CD and DVD+RW.
    {3500, {"BB 46 01 5A 55 5A 1A BB 52 54 2A 35 00 5B2 00", "BB 46 01 5A 55 5A 1A BB 52 5D 2A 35 00"}},
};

class ClassSequences : public ::testing::TestWithParam<int32_t> {};

TEST_P(ClassSequences, EachClassIsSentItsSequenceAndItsDiscReadsBack) {
    const int32_t flags = GetParam();
    const bool dao = flags & 0x20;
    const auto classes = recordingClasses();
    ASSERT_GE(classes.size(), kSequences.size());
    std::vector<BusDevice> devices;
    for (const auto& c : classes) devices.push_back(c.device);
    RecorderBus bus;
    ASSERT_EQ(bus.start(devices), "");
    const std::string source = sourceImage(bus.dir());
    std::vector<size_t> before;
    for (size_t i = 0; i < devices.size(); ++i) {
        ASSERT_EQ(Qo_GetDriveClass(bus.recorders[i]), classes[i].driveClass) << devices[i].product;
        before.push_back(lineCount(bus.log(i)));
    }
    const int32_t ctx = Qo_NewContext();
    const std::string image = (bus.dir() / "src.img").string();
    ASSERT_EQ(Qo_WriteImageFile(ctx, int32_t(devices.size()), bus.recorders.data(), 0, flags, 0, image.c_str()), 78);
    EXPECT_EQ(bus.waitForEnd(ctx), 1);
    auto c = qo::Engine::instance().contexts().get(ctx);
    for (size_t i = 0; i < devices.size(); ++i) {
        const int32_t cls = classes[i].driveClass;
        SCOPED_TRACE("class " + std::to_string(cls) + " " + devices[i].product);
        const std::string log = bus.log(i);
        EXPECT_EQ(c->driveStatus[size_t(bus.recorders[i])], 1) << log.substr(0, 4000);
        const std::string exported = bus.exportIso(i);
        EXPECT_TRUE(exported.size() >= source.size() && exported.compare(0, source.size(), source) == 0)
            << "exported " << exported.size() << " bytes";
        auto it = kSequences.find(cls);
        ASSERT_NE(it, kSequences.end()) << "no expected sequence for this class";
        EXPECT_EQ(joined(words(log, before[i])), dao ? it->second.discAtOnce : it->second.trackAtOnce);
    }
}

INSTANTIATE_TEST_SUITE_P(TrackAtOnceAndDiscAtOnce, ClassSequences, ::testing::Values(0x10 | 0x8, 0x20));

// A global image of one Mode 1 track, written as its description says.
std::string writeGlobalImage(const std::filesystem::path& file, bool trackAtOnce) {
    qo::DiscDescription d{};
    d.discKind = qo::disc_kind::mode1Dao;
    d.medium = qo::medium::cdR;
    d.discState = qo::disc_state::closed;
    d.trackAtOnce = trackAtOnce;
    d.usedSectors = kSectors;
    d.trackCount = 1;
    qo::TrackEntry& t = d.tracks[0];
    t.session = 1;
    t.start = 0;
    t.length = kSectors;
    t.mode = qo::track_mode::mode1;
    t.present = true;
    std::string data(size_t(kSectors) * 2048, '\0');
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>((i * 13 + i / 2048 + (trackAtOnce ? 1 : 0)) & 0xFF);
    qo::image::GlobalImageWriter w;
    const auto bytes = std::span(reinterpret_cast<const uint8_t*>(data.data()), data.size());
    if (w.create(file) != 1 || w.writeDescription(d) != 1 || w.beginTrack(d, 0) != 1 || w.appendSectors(bytes) != 1 ||
        w.finish() != 1)
        return {};
    return data;
}

// The standard path, the vendor protocol and the 0xE1 family, one recorder each.
const std::vector<BusDevice> kThreeFamilies = {{"MATSHITA", "UJDA310"}, {"TEAC", "CD-R55S"}, {"HP", "CD-Writer+ 9500"}};

TEST(RecorderClasses, ThreeClassesWriteOneGlobalImageTogether) {
    for (bool trackAtOnce : {false, true}) {
        SCOPED_TRACE(trackAtOnce ? "track-at-once image" : "disc-at-once image");
        RecorderBus bus;
        ASSERT_EQ(bus.start(kThreeFamilies), "");
        const auto file = bus.dir() / "disc.gi";
        const std::string source = writeGlobalImage(file, trackAtOnce);
        ASSERT_FALSE(source.empty());
        const int32_t ctx = Qo_NewContext();
        ASSERT_EQ(Qo_WriteImage(ctx, 3, bus.recorders.data(), 0, 0x8, 8, file.string().c_str()), 78);
        EXPECT_EQ(bus.waitForEnd(ctx), 1);
        auto c = qo::Engine::instance().contexts().get(ctx);
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(kThreeFamilies[i].product);
            EXPECT_EQ(c->driveStatus[size_t(bus.recorders[i])], 1) << bus.log(i).substr(0, 3000);
            const std::string exported = bus.exportIso(i);
            EXPECT_TRUE(exported.size() >= source.size() && exported.compare(0, source.size(), source) == 0)
                << "exported " << exported.size() << " bytes";
        }
    }
}

// A recorder that stops answering in the middle of its set-up ends with the time-out's -9
// when the command's own time-out runs out; the other recorder finishes its disc.
TEST(RecorderClasses, ARecorderThatStopsAnsweringEndsWithTimeOut) {
    RecorderBus bus;
    ASSERT_EQ(bus.start({kThreeFamilies[0], kThreeFamilies[1]}, 300), "");
    const std::string source = sourceImage(bus.dir());
    ASSERT_EQ(bus.helper("fault 0:1 hang=0x15 --socket '" + bus.socket() + "'"), 0);
    const int32_t ctx = Qo_NewContext();
    const std::string image = (bus.dir() / "src.img").string();
    ASSERT_EQ(Qo_WriteImageFile(ctx, 2, bus.recorders.data(), 0, 0x10 | 0x8, 8, image.c_str()), 78);
    EXPECT_EQ(bus.waitForEnd(ctx), 1);
    auto c = qo::Engine::instance().contexts().get(ctx);
    EXPECT_EQ(c->driveStatus[size_t(bus.recorders[1])], -9);
    EXPECT_NE(bus.log(1).find("HANG"), std::string::npos);
    EXPECT_EQ(c->driveStatus[size_t(bus.recorders[0])], 1);
    EXPECT_EQ(bus.exportIso(0).compare(0, source.size(), source), 0);
}

}  // namespace

namespace {

// A benchmark disc keeps the checksum of what it was sent, and the checksum is the source's.
TEST(RecorderClasses, ABenchmarkDiscKeepsTheChecksumOfItsSectors) {
    RecorderBus bus;
    ASSERT_EQ(bus.start({{"MATSHITA", "UJDA310", "cdr", true}}), "");
    const std::string source = sourceImage(bus.dir());
    uint64_t fnv = 0xcbf29ce484222325ull;
    for (char b : source) fnv = (fnv ^ uint8_t(b)) * 0x100000001b3ull;
    char expected[17];
    std::snprintf(expected, sizeof expected, "%016llx", static_cast<unsigned long long>(fnv));
    const int32_t ctx = Qo_NewContext();
    ASSERT_EQ(Qo_WriteImageFile(ctx, 1, bus.recorders.data(), 0, 0x20, 8, (bus.dir() / "src.img").c_str()), 78);
    EXPECT_EQ(bus.waitForEnd(ctx), 1);
    EXPECT_EQ(qo::test::slurp(bus.disc(0).string() + ".sum"), expected);
    EXPECT_FALSE(std::filesystem::exists(bus.disc(0).string() + ".sectors")) << "no sectors kept";
}

}  // namespace

namespace {

// The engine formats a blank DVD+RW of the class 3500 writer before the pass (after looking
// at the disc), the drive goes on formatting in the background while the data is written, and
// the track ends when the drive reports the format complete; a formatted disc is written
// again without a new format.
TEST(RecorderClasses, ABlankDvdPlusRwIsFormattedThenWritten) {
    RecorderBus bus;
    ASSERT_EQ(bus.start({{"HP", "dvd-writer", "dvdplusrw"}}), "");
    const std::string source = sourceImage(bus.dir());
    const std::string image = (bus.dir() / "src.img").string();
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass == 0 ? "blank disc" : "formatted disc");
        const size_t before = lineCount(bus.log(0));
        const int32_t ctx = Qo_NewContext();
        ASSERT_EQ(Qo_WriteImageFile(ctx, 1, bus.recorders.data(), 0, 0x20, 8, image.c_str()), 78);
        EXPECT_EQ(bus.waitForEnd(ctx), 1);
        auto c = qo::Engine::instance().contexts().get(ctx);
        const std::string log = bus.log(0);
        EXPECT_EQ(c->driveStatus[size_t(bus.recorders[0])], 1) << log.substr(0, 3000);
        // REQUEST SENSE (03) may follow the format's readiness polls, for its progress.
        std::vector<std::string> w = words(log, before);
        w.erase(std::remove(w.begin(), w.end(), "03"), w.end());
        EXPECT_EQ(joined(w), pass == 0 ? "BB 46 AD 51 52 04 00 46 2A 4A" : "BB 46 AD 51 46 25 BE 28 52 AD 46 2A 35 00");
        // The export of a formatted disc holds all its 4.7 GB; the sector file holds the
        // written blocks from its start (DISC_FORMAT.md).
        std::ifstream sectors(bus.disc(0).string() + ".sectors", std::ios::binary);
        std::string written(source.size(), '\0');
        sectors.read(written.data(), std::streamsize(written.size()));
        EXPECT_TRUE(written == source);
        // And the drive reads back what it was sent.
        const int32_t check = Qo_NewContext();
        ASSERT_EQ(Qo_WriteImageFile(check, 1, bus.recorders.data(), 0, 0x20 | 0x80, 8, image.c_str()), 78);
        EXPECT_EQ(bus.waitForEnd(check), 1);
        EXPECT_EQ(qo::Engine::instance().contexts().get(check)->driveStatus[size_t(bus.recorders[0])], 1);
    }
}

}  // namespace

namespace {

// Two data tracks track-at-once on the vendor protocol: the second track starts where the
// drive says writing goes on (0xE6), as the session being written is not in the TOC yet.
TEST(RecorderClasses, TheVendorProtocolWritesTwoTracksTrackAtOnce) {
    RecorderBus bus;
    ASSERT_EQ(bus.start({{"TEAC", "CD-R55S"}}), "");
    qo::DiscDescription d{};
    d.discKind = qo::disc_kind::mode1Dao;
    d.medium = qo::medium::cdR;
    d.discState = qo::disc_state::closed;
    d.trackAtOnce = true;
    d.trackCount = 2;
    for (int i = 0; i < 2; ++i) {
        qo::TrackEntry& t = d.tracks[size_t(i)];
        t.session = 1;
        t.start = i * (kSectors + 150);
        t.length = kSectors;
        t.mode = qo::track_mode::mode1;
        t.present = true;
    }
    d.pregaps[1] = 150;
    const auto file = bus.dir() / "two.gi";
    qo::image::GlobalImageWriter w;
    std::vector<uint8_t> sectors(size_t(kSectors) * 2048, 0x5A);
    ASSERT_EQ(w.create(file), 1);
    ASSERT_EQ(w.writeDescription(d), 1);
    for (int i = 0; i < 2; ++i) {
        ASSERT_EQ(w.beginTrack(d, i), 1);
        ASSERT_EQ(w.appendSectors(sectors), 1);
    }
    ASSERT_EQ(w.finish(), 1);
    const int32_t ctx = Qo_NewContext();
    ASSERT_EQ(Qo_WriteImage(ctx, 1, bus.recorders.data(), 0, 0x8, 8, file.string().c_str()), 78);
    EXPECT_EQ(bus.waitForEnd(ctx), 1);
    const std::string log = bus.log(0);
    EXPECT_EQ(qo::Engine::instance().contexts().get(ctx)->driveStatus[size_t(bus.recorders[0])], 1) << log.substr(0, 4000);
    std::string info;
    bus.helper("disc info '" + bus.disc(0).string() + "'", &info);
    EXPECT_NE(info.find("1 session(s), 2 track(s)"), std::string::npos) << info;
}

}  // namespace
