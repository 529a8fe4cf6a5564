/*
 * Chooses write speeds from a drive's speed list, estimates job time in seconds, turns drive error
 * data into message text, and measures a source's read speed. measureReadSpeed opens the track,
 * does a warm-up read, then times a read. The rate goes through readSpeedCeiling and
 * fastestNotAbove to get the recorder's fastest listed write speed not above that ceiling.
 */
#include "vardo/app/recorder_speeds.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "vardo/app/drive_manager.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

constexpr int32_t kMixedModeDisc = 177;
constexpr int32_t kWholeTrack = static_cast<int32_t>(0x80000000u);
constexpr int32_t kBlock = 16;
constexpr size_t kRawSectorBytes = 2352;
constexpr Rgb kTestColour{255, 192, 96};

// Upper-case hex, two digits per byte: {0x0A, 0xFF} gives "0AFF".
std::string hex(std::span<const uint8_t> bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (uint8_t b : bytes) {
        out += digits[b >> 4];
        out += digits[b & 15];
    }
    return out;
}

}  // namespace

// Entries are scanned in order until a zero or, with a nonzero limit, one above it. The last entry
// not above wanted is kept, or any entry for kSpeedMax. An empty or zero-led list returns wanted;
// nothing fitting gives the first entry. {4,8,16,24} with limit 16 and wanted 10 gives 8.
int32_t resolveSpeed(std::span<const int32_t> list, int32_t mediumLimit, int32_t wanted) {
    if (list.empty() || list.front() == 0) return wanted;
    int32_t result = 0;
    for (int32_t entry : list) {
        if (entry == 0 || (mediumLimit != 0 && entry > mediumLimit)) break;
        if (wanted == kSpeedMax || entry <= wanted) result = entry;
    }
    if (result == 0) result = list.front();
    if (result == 2 && mediumLimit > 4) result = 4;
    return result;
}

int32_t resolveSpeed(DriveEngine& engine, RecorderEngine& extra, int32_t ctx, int32_t engineDrive, int32_t medium,
                     int32_t wanted) {
    // Rewrite lists are capped by the drive's read speed; the others pass limit 0, meaning no cap.
    auto list = DriveEngine::SpeedList::WriteCD;
    bool limited = false;
    switch (medium) {
        case 6: case 89: list = DriveEngine::SpeedList::ReWriteCD; limited = true; break;
        case 8: list = DriveEngine::SpeedList::WriteDVD; break;
        case 9: list = DriveEngine::SpeedList::ReWriteDVD; limited = true; break;
        default: break;
    }
    std::vector<int32_t> speeds;
    engine.getSpeeds(engineDrive, list, speeds);
    const int32_t limit = limited ? extra.getReadSpeed(ctx, engineDrive) : 0;
    return resolveSpeed(speeds, limit, wanted);
}

// One CD pass is (jobSize/75 + 150)/speed plus 12 per source track; DVD uses /675 and +60 with a
// flat 12. Copies are spread over recorders, rounded up, and the total is rounded to the nearest
// 15 s. CD, 75000, speed 4, one track, action 0, one copy: 1150/4 + 12 = 299, giving 300.
int32_t estimateSeconds(const EstimateInput& in) {
    // An unknown speed ("Max" or none) is estimated at 1x rather than dividing by it.
    const int64_t speed = in.speed > 0 ? in.speed : 1;
    const int64_t perPass = in.dvd ? (in.jobSize / 675 + 60) / speed + 12
                                   : (in.jobSize / 75 + 150) / speed + 12 * int64_t{in.sourceTracks};
    int64_t round = 0;
    switch (in.action) {
        case 0: case 5: round = perPass; break;
        case 2: round = perPass + 10; break;
        case 1: case 4: round = 2 * perPass + 10; break;
        default: round = 3 * perPass + 10; break;
    }
    const int64_t recorders = in.recorders > 0 ? in.recorders : 1;
    const int64_t rounds = (std::max<int64_t>(in.copies, 1) + recorders - 1) / recorders;
    const int64_t total = round * rounds;
    const int64_t rest = total % 15;
    const int64_t rounded = total - rest + (rest > 7 ? 15 : 0);
    return static_cast<int32_t>(std::min<int64_t>(rounded, INT32_MAX));
}

std::string senseText(std::span<const uint8_t> cdb, std::span<const uint8_t> sense, int32_t senseClass,
                      bool fullReport) {
    // A one-byte view at i, or an empty view past the end, so a short array prints an empty field.
    auto byte = [](std::span<const uint8_t> s, size_t i) { return s.subspan(std::min(i, s.size()), i < s.size() ? 1 : 0); };
    std::string text;
    if (fullReport) {
        const std::string c = hex(cdb.first(std::min(cdb.size(), kCommandBlockSize)));
        const std::string s = hex(sense.first(std::min(sense.size(), kSenseDataSize)));
        text = formatMessage("コマンド:%1 センス:%2", {c, s});
    } else {
        const std::string c = hex(byte(cdb, 0)), key = hex(byte(sense, 2)), asc = hex(byte(sense, 12)),
                          ascq = hex(byte(sense, 13));
        text = formatMessage("コマンド:%1 センス:%2 ASC:%3 ASCQ:%4", {c, key, asc, ascq});
    }
    // Only these class codes append a description; any other value leaves the text unchanged.
    switch (senseClass) {
        case -25: return text + " - バッファアンダーラン";
        case -26: return text + " - ディスクの読み取りエラーです";
        case -27: return text + " - ディスクへの書き込みエラーです";
        case -28: return text + " - サポート外の機能です";
        case -29: return text + " - サーボエラーです";
        default: return text;
    }
}

std::string senseText(RecorderEngine& engine, int32_t ctx, int32_t engineDrive, bool fullReport) {
    std::array<uint8_t, kCommandBlockSize> cdb{};
    std::array<uint8_t, kSenseDataSize> sense{};
    engine.getDriveError(ctx, engineDrive, cdb, sense);
    return senseText(cdb, sense, engine.classifySense(engineDrive, cdb, sense), fullReport);
}

// Maps a measured rate to a write ceiling: 13.0 gives 10, and below 1.5 gives 0.
int32_t readSpeedCeiling(double s) {
    if (s > 30) return 24;
    if (s > 24) return 20;
    if (s > 19) return 16;
    if (s >= 14.5) return 12;
    if (s >= 12) return 10;
    if (s >= 10) return 8;
    if (s >= 8) return 6;
    if (s >= 5) return 4;
    if (s >= 3) return 2;
    if (s >= 1.5) return 1;
    return 0;
}

// Like resolveSpeed without a limit; returns 0 when no entry fits.
int32_t fastestNotAbove(std::span<const int32_t> list, int32_t ceiling) {
    int32_t result = 0;
    for (int32_t entry : list) {
        if (entry == 0) break;
        if (entry <= ceiling) result = entry;
    }
    return result;
}

// Uses its own engine context, freed on every return by the guard. It returns {-1, 0} when the
// open or a read fails and {-2, 0} when stopped.
ReadTestResult measureReadSpeed(DriveEngine& engine, RecorderEngine& extra, RunClock& clock, ProgressSink& progress,
                                Prompter& prompter, const DriveRecord& source, const DriveRecord& recorder,
                                int32_t sectors, const std::function<bool()>& stopped) {
    const int32_t ctx = engine.newContext();
    struct ContextGuard {
        DriveEngine& e;
        int32_t c;
        ~ContextGuard() {
            if (c > 0) e.freeContext(c);
        }
    } guard{engine, ctx};
    const int32_t drive = source.engineDrive;
    DiscFacts disc;
    engine.getDiscInfo(ctx, drive, 0, disc);
    const int32_t track = disc.discKind == kMixedModeDisc ? 1 : 0;
    TrackFacts facts;
    engine.getTrackInfo(ctx, track, facts);
    int64_t n = sectors;
    if (facts.length < n) n = facts.length - 16;
    // A track of 16 sectors or fewer would give a negative count: it is read whole instead.
    if (n <= 0) n = facts.length;
    progress.reset("テストを開始します", kTestColour);
    if (int32_t r = extra.openTrack(ctx, drive, track, kWholeTrack); r < 0) {
        prompter.tell(formatMessage(kMsgEngineError, {std::to_string(r)}), MessageIcon::Error);
        return {-1, 0.0};
    }
    std::vector<uint8_t> buffer(kBlock * kRawSectorBytes);
    auto readBlock = [&](int64_t offset) {
        // Blocks never reach past the track, whatever the count was cut to.
        const int64_t count = std::min<int64_t>(kBlock, int64_t{facts.length} - offset);
        if (count <= 0) return true;
        return extra.readSectors(ctx, drive, track, static_cast<int32_t>(facts.start + offset),
                                 static_cast<int32_t>(count), buffer.data()) >= 0;
    };
    auto readError = [&] {
        prompter.tell("ディスクの読み取りエラーです.", MessageIcon::Error);
        extra.closeTrack(ctx, drive, track, kWholeTrack);
        return ReadTestResult{-1, 0.0};
    };
    // A warm-up pass before timing. Its offsets run in steps of 16 up to n/16, so n = 3200 reads
    // offsets 0 to 192.
    for (int64_t offset = 0; offset <= n / kBlock; offset += kBlock)
        if (!readBlock(offset)) return readError();
    const int64_t started = clock.nowMs();
    int64_t read = 0;
    bool wasStopped = false;
    for (int64_t offset = 0; offset < n; offset += kBlock) {
        if (stopped && stopped()) {
            wasStopped = true;
            break;
        }
        progress.show("読み取り中...", offset, n);
        if (!readBlock(offset)) return readError();
        // Counts the sectors actually read, because the last block may be short.
        read += std::min<int64_t>(kBlock, facts.length - offset);
    }
    // A read faster than the clock's resolution still took some time.
    const int64_t elapsed = std::max<int64_t>(clock.nowMs() - started, 1);
    extra.closeTrack(ctx, drive, track, kWholeTrack);
    if (wasStopped) return {-2, 0.0};
    // At 75 sectors a second per 1x, sectors per millisecond times 40/3 gives the rate: 1500
    // sectors in 1000 ms gives 20.0.
    double speed = static_cast<double>(read) * 40.0 / (3.0 * static_cast<double>(elapsed));
    // A source on the recorder's host adapter over ATAPI is counted at three quarters of the
    // measured rate.
    if (source.hostAdapter == recorder.hostAdapter && source.bus == kBusAtapi) speed *= 0.75;
    std::vector<int32_t> list;
    engine.getSpeeds(recorder.engineDrive, DriveEngine::SpeedList::WriteCD, list);
    const int32_t result = fastestNotAbove(list, readSpeedCeiling(speed));
    char measured[32], best[32];
    std::snprintf(measured, sizeof measured, "%.1fx", speed);
    std::snprintf(best, sizeof best, "%dx", result);
    std::string text = formatMessage("テスト済み: %1", {measured});
    if (result > 0) text += "  " + formatMessage("最大書き込み速度: %1", {best});
    progress.show(text, 1, 1);
    clock.pause(1000);
    progress.clear();
    return {result, speed};
}

}  // namespace vardo::app
