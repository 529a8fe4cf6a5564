// Faults on one recorder of three, in each way of writing: the faulty recorder ends with its
// own failure, the other two finish their discs, no failed disc is reported good, and the
// operation always ends.
#include <gtest/gtest.h>

#include <array>
#include <cctype>
#include <chrono>
#include <thread>
#include <tuple>

#include "track_list_bench.h"

using namespace qo::test;

namespace {

enum class Way { DiscAtOnce, TrackAtOnce, Raw };

// A fault and what the recorder it falls on must end with: its status, the command that failed
// and that command's sense (key, ASC, ASCQ).
struct Fault {
    const char* request;  // as `QoHelper fault` takes it
    const char* what;
    int32_t status;
    uint8_t command;
    std::array<uint8_t, 3> sense;
};

// Each fault, on the recorder it falls on in turn; the medium error lies inside the track. A
// drive that never becomes ready fails when its write parameters cannot be read (the 6-byte
// MODE SENSE is the last form tried). The hang is on READ TRACK INFORMATION, which finds where
// writing starts in every way of writing and has no fall-back (a hung MODE SENSE or MODE SELECT
// is retried in its 6-byte form and the disc is then good); its short time-out keeps the case
// under a minute. A removed drive's sense is the driver's status for a unit that went away.
const Fault kFaults[] = {
    {"medium-error=200", "medium error", -10, 0x2A, {0x3, 0x0C, 0x00}},
    {"not-ready=1000000", "not ready", -20, 0x1A, {0x2, 0x04, 0x01}},
    {"underrun", "buffer underrun", -10, 0x2A, {0x3, 0x0C, 0x09}},
    {"hang=0x52", "hang", -9, 0x52, {0, 0, 0}},
    {"gone", "removal", -20, 0x1A, {0xF, 0x04, 0x01}},
};
// Longest wait for the operation: the hung command's time-out and grace, twice over.
constexpr auto kLongestOperation = std::chrono::seconds(90);

class FaultMatrix : public TrackLists, public ::testing::WithParamInterface<std::tuple<Way, size_t>> {
protected:
    Way way() const { return std::get<0>(GetParam()); }
    const Fault& fault() const { return kFaults[std::get<1>(GetParam())]; }
    // The recorder the fault falls on: each of the three in turn over the faults.
    size_t faulty() const { return std::get<1>(GetParam()) % 3; }

    // The three recorders of the way of writing, with their disc files: the standard family,
    // or two raw recorders (the host makes their sub-channel) beside a standard one.
    std::vector<std::string> tags, discs;
    std::vector<int32_t> drives;

    void startRecorders() {
        std::vector<BenchDevice> more;
        if (way() == Way::Raw) {
            more = {{"R100", "HP", "CD-Writer+ 7100", "cd", "cd", ""}, {"R105", "HP", "CD-Writer+ 9100c", "cd", "cd", ""}};
            for (size_t i = 0; i < more.size(); ++i) more[i].disc = bench.blank("cdr", "disc" + std::to_string(3 + i) + ".qodisc");
        }
        ASSERT_NO_FATAL_FAILURE(start(more));
        tags = way() == Way::Raw ? std::vector<std::string>{"R100", "R105", "R140"} : std::vector<std::string>{"R140", "R150", "R110"};
        discs = way() == Way::Raw ? std::vector<std::string>{disc(3), disc(4), disc(0)} : std::vector<std::string>{disc(0), disc(1), disc(2)};
        for (const auto& t : tags) drives.push_back(bench.drive(t));
    }
    // The recorder's last commands as the drive service logged them (bus order: the three
    // standard recorders, then the raw ones).
    std::string log(size_t i) {
        const size_t bus = way() == Way::Raw ? (i < 2 ? 3 + i : 0) : i;
        bench.run({"sh", "-c", "'" + bench.helper() + "' log 0:" + std::to_string(bus) + " --socket '" + bench.socket() + "' > log.txt 2>&1"});
        const std::string text = textOf(at("log.txt"));
        return text.substr(text.size() > 1500 ? text.size() - 1500 : 0);
    }
    std::string info(size_t i) {
        bench.run({"sh", "-c", "'" + bench.helper() + "' disc info '" + discs[i] + "' > info.txt 2>&1"});
        return textOf(at("info.txt"));
    }
};

TEST_P(FaultMatrix, TheFaultyRecorderFailsAloneAndTheOperationEnds) {
    ASSERT_TRUE(sh("sox -n -r 44100 -b 16 -c 2 one.wav synth 5 sine 440 sine 660"));
    ASSERT_NO_FATAL_FAILURE(startRecorders());
    const int32_t flags = (way() == Way::TrackAtOnce ? kTrackAtOnce : kDiscAtOnce) | kCloseSession;
    // The track list is laid out on the first recorder's disc, analysed first as the program
    // does; the fault comes after, so that it falls on the writing.
    ASSERT_EQ(Qo_GetDiscInfo(ctx, drives[0], 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), 1);
    ASSERT_EQ(Qo_BeginTracks(ctx, int32_t(drives.size()), drives.data(), 0, flags), 1);
    ASSERT_EQ(Qo_AddTrack(ctx, at("one.wav").c_str(), kWavTrack, 150, ""), 1);
    ASSERT_TRUE(bench.fault(tags[faulty()], fault().request));
    const auto began = std::chrono::steady_clock::now();
    ASSERT_EQ(Qo_WriteTracks(ctx, 16), 78);
    int32_t ended = 80;
    while (ended == 80 && std::chrono::steady_clock::now() - began < kLongestOperation) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ended = Qo_GetStatus(ctx, 0, nullptr, nullptr);
    }
    ASSERT_NE(ended, 80) << "the operation did not end";
    // The operation as a whole finishes: each recorder's outcome is its own status.
    EXPECT_EQ(ended, 1);
    for (size_t i = 0; i < drives.size(); ++i) {
        SCOPED_TRACE(tags[i]);
        int32_t progress = 0, total = 0;
        const int32_t status = Qo_GetDriveStatus(ctx, drives[i], &progress, &total);
        uint8_t sense[14] = {}, command[12] = {};
        Qo_GetDriveError(ctx, drives[i], command, sense);
        const std::string disc = info(i);
        if (i == faulty()) {
            const Fault& f = fault();
            EXPECT_EQ(status, f.status) << "its last commands:\n" << log(i);
            EXPECT_EQ(command[0], f.command);
            EXPECT_EQ((std::array<uint8_t, 3>{uint8_t(sense[2] & 0xF), sense[12], sense[13]}), f.sense);
            EXPECT_EQ(disc.find("closed"), std::string::npos) << "its disc looks complete: " << disc;
        } else {
            EXPECT_EQ(status, 1) << "command " << std::hex << int(command[0]) << " sense " << int(sense[2] & 0xF) << "/"
                                 << int(sense[12]) << "/" << int(sense[13]);
            EXPECT_NE(disc.find("closed, 1 session(s), 1 track(s)"), std::string::npos) << disc;
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Ways, FaultMatrix,
                         ::testing::Combine(::testing::Values(Way::DiscAtOnce, Way::TrackAtOnce, Way::Raw),
                                            ::testing::Range(size_t{0}, std::size(kFaults))),
                         [](const ::testing::TestParamInfo<std::tuple<Way, size_t>>& i) {
                             const Way w = std::get<0>(i.param);
                             std::string name = w == Way::DiscAtOnce ? "DiscAtOnce" : w == Way::TrackAtOnce ? "TrackAtOnce" : "Raw";
                             for (char c : std::string(kFaults[std::get<1>(i.param)].what))
                                 if (std::isalnum(static_cast<unsigned char>(c))) name += c;
                             return name;
                         });

}  // namespace
