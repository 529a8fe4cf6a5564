// `vardo read DRIVE -o FILE.gi [--zeros] [--transport N]`: the disc in a drive (its number or
// its address adapter:target) into a global image file, with progress on a terminal; with
// `--tracks all|N,M...` its tracks into track images (FILE itself for one track, "FILE NN.ext"
// for several).
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "command.h"
#include "engine_session.h"
#include "vardo/app/disc_images.h"
#include "vardo/app/progress_line.h"

namespace vardo::tools {
namespace {

// Wrong usage exits with status 2.
int usage() {
    std::fprintf(stderr, "vardo read: usage: vardo read DRIVE -o FILE [--tracks all|N,M...] [--zeros] [--transport 2|3|86]\n");
    return 2;
}

// "all", or track numbers separated by commas; empty on a bad list.
std::vector<int32_t> trackNumbers(std::string_view text, int32_t count) {
    // With count 6, "all" gives 1 to 6 and "2,5" gives {2,5}. An empty text, an empty element as
    // in "2,,5", a trailing comma, a number outside 1..count or any other character makes the
    // whole list empty.
    std::vector<int32_t> out;
    if (text == "all") {
        for (int32_t t = 1; t <= count; ++t) out.push_back(t);
        return out;
    }
    int32_t n = 0;
    bool digits = false;
    for (size_t i = 0; i <= text.size(); ++i) {
        // Digits are taken only while n is below 100, so a fourth digit, as in "1000", falls into
        // the failure branch.
        if (i < text.size() && text[i] >= '0' && text[i] <= '9' && n < 100) {
            n = n * 10 + (text[i] - '0');
            digits = true;
        } else if ((i == text.size() || text[i] == ',') && digits && n >= 1 && n <= count) {
            out.push_back(n);
            n = 0;
            digits = false;
        } else {
            return {};
        }
    }
    return out;
}

int readTracks(EngineSession& session, int32_t drive, int32_t trackCount, std::string_view list, const std::string& target,
               int32_t flags) {
    auto& qo = session.qo();
    const int32_t ctx = session.context();
    const auto numbers = trackNumbers(list, trackCount);
    if (numbers.empty()) {
        std::fprintf(stderr, "vardo read: --tracks wants \"all\" or track numbers from 1 to %d\n", trackCount);
        return 2;
    }
    std::vector<app::DiscTrack> tracks;
    // The engine is asked for each track by zero-based index, so track n is queried as n - 1. A
    // failed query or mode 69 stops the command before anything is read.
    for (int32_t n : numbers) {
        app::DiscTrack t;
        t.number = n;
        int32_t session = 0, pregap = 0;
        if (qo.Qo_GetTrackInfo(ctx, n - 1, &session, &t.mode, &pregap, &t.start, &t.length) != 1 || t.mode == 69) {
            std::fprintf(stderr, "vardo read: track %d cannot be read\n", n);
            return 1;
        }
        tracks.push_back(t);
    }
    auto engine = app::makeQoDiscReadEngine(qo);
    app::DiscImageReader reader(*engine, ctx, drive, int32_t(0x80000000u), flags);
    // Progress is shown every 100 ms while tick reports work left. If startTracks fails, the loop
    // is skipped and the state check below reports the failure.
    if (reader.startTracks(target, tracks)) {
        app::ProgressLine line(stderr);
        while (reader.tick()) {
            line.show("reading tracks", reader.done(), reader.total());
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    if (reader.state() != app::DiscReadState::Succeeded) {
        std::fprintf(stderr, "vardo read: the tracks could not be read (engine result %d); no image was kept\n",
                     reader.error());
        return 1;
    }
    for (const auto& f : reader.files()) std::printf("%s\n", f.c_str());
    return 0;
}

}  // namespace

int runReadCommand(Args args) {
    std::string_view driveText, output, trackList;
    // transport stays 0 without the option; --transport maps "2" to 2, "3" to 3 and any other
    // value to 86.
    int32_t transport = 0, flags = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        // The first argument not starting with '-' is the drive. A second such argument, an
        // unknown option or an option without its value is wrong usage.
        if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
        else if (args[i] == "--tracks" && i + 1 < args.size()) trackList = args[++i];
        else if (args[i] == "--zeros") flags |= 0x200;  // unreadable audio becomes silence
        else if (args[i] == "--transport" && i + 1 < args.size()) transport = args[++i] == "2" ? 2 : args[i] == "3" ? 3 : 86;
        else if (driveText.empty() && !args[i].starts_with("-")) driveText = args[i];
        else return usage();
    }
    if (driveText.empty() || output.empty()) return usage();
    EngineSession session;
    std::string error;
    int32_t drive = -1;
    if (!session.open(transport, &error) || (drive = session.driveArgument(driveText, &error)) < 0) {
        std::fprintf(stderr, "vardo read: %s\n", error.c_str());
        return 1;
    }
    auto& qo = session.qo();
    const int32_t ctx = session.context();
    int32_t trackCount = 0;
    // The track count is needed for --tracks, and the call also checks that the disc can be
    // analysed before any image is started.
    int32_t r = qo.Qo_GetDiscInfo(ctx, drive, 0x4000 | 0x8000, nullptr, nullptr, &trackCount, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r != 1) {
        std::fprintf(stderr, "vardo read: the disc in drive %.*s cannot be analysed (engine result %d)\n",
                     int(driveText.size()), driveText.data(), r);
        return 1;
    }
    const std::string target(output);
    if (!trackList.empty()) return readTracks(session, drive, trackCount, trackList, target, flags);
    r = qo.Qo_ReadDiscToImage(ctx, drive, target.c_str(), flags);
    // Only 78 means the reading has started; -22 gets an extra note about the image file.
    if (r != 78) {
        std::fprintf(stderr, "vardo read: the reading could not start (engine result %d%s)\n", r,
                     r == -22 ? ", the image file cannot be created" : "");
        return 1;
    }
    const int32_t status = session.waitForOperation("reading");
    const int32_t driveStatus = qo.Qo_GetDriveStatus(ctx, drive, nullptr, nullptr);
    // The read counts as done when the wait returns 1 and the drive status is 1 or 10001; 10001
    // still succeeds but brings the warning below.
    if (status != 1 || (driveStatus != 1 && driveStatus != 10001)) {
        uint8_t command[12] = {}, sense[14] = {};
        qo.Qo_GetDriveError(ctx, drive, command, sense);
        // Prints the command's opcode and the sense key, ASC and ASCQ from bytes 2, 12 and 13 of
        // fixed-format SCSI sense data.
        std::fprintf(stderr,
                     "vardo read: the disc could not be read (status %d, drive %d, command %02X, sense %X/%02X/%02X); no "
                     "image was written\n",
                     status, driveStatus, command[0], sense[2] & 0x0F, sense[12], sense[13]);
        return 1;
    }
    if (driveStatus == 10001)
        std::fprintf(stderr, "vardo read: the last two blocks of a track could not be read and were stored as zeros\n");
    std::printf("%s\n", target.c_str());
    return 0;
}

}  // namespace vardo::tools
