#include "record/start_writing.h"

#include <algorithm>
#include <cstring>

#include "commands/builders.h"
#include "disc/engine_port.h"
#include "record/classes/bugs_fallbacks.h"
#include "record/classes/ddcd.h"
#include "record/classes/make_recorder.h"
#include "record/file_source.h"
#include "record/format_before_writing.h"
#include "record/mmc_recorder.h"
#include "record/pass.h"
#include "record/ring.h"

namespace qo::record {
namespace {

RecorderTraits recorderTraits(const DriveEntry& e) {
    RecorderTraits t{e.driveClass, e.bugs, e.flags, e.busType == kBusScsi};
    t.writesCdText = e.cdTextWrite != 0;
    return t;
}

// What the first recorder's disc asks of every layout: a DDCD disc (seen in the ATIP of a
// recorder that looks there) is written track-at-once in its own form, or refused by a drive
// that cannot write one (-28), and verified by its user data; Mode 2 tracks from files take
// the form of the write.
int32_t applyFirstRecorderMedium(OperationContext& c, const DriveEntry& first, CommandPort& port,
                                 std::vector<Layout>& passes) {
    const bool verify = !passes.empty() && passes.front().verify();
    // A track list is laid out on the disc the program analysed, which may be a DDCD already.
    const bool listOnDdcd = !passes.empty() && (passes.front().flags & op_flag::sourceTrackList) &&
                            (c.disc.medium == medium::ddcdR || c.disc.medium == medium::ddcdRw);
    if (listOnDdcd || (readsAtipBeforeWriting(first) && atipSaysDdcd(port))) {
        if (!verify && (first.bugs & bug::noDdcd)) return -28;
        if (!verify && !listOnDdcd) c.disc.medium = medium::ddcdR;
        for (auto& layout : passes) writeAsDdcd(layout);
    }
    for (auto& layout : passes) storeMode2AsWritten(layout, first.driveClass);
    return 1;
}

void markEntries(DiscDescription& disc, const Layout& layout, int32_t state) {
    for (const auto& t : layout.tracks)
        if (t.entry >= 0 && t.entry < kMaxTrackEntries) disc.tracks[size_t(t.entry)].state = state;
}

}  // namespace

int32_t checkWriteStart(int32_t ctx, int32_t count, const int32_t* drives, WriteStart& out) {
    return checkOperationTargets(ctx, count, drives, kMaxRecorders, out);
}

bool nextSessionAllowedByFlags(int32_t flags) { return (flags & (op_flag::leaveDiscOpen | op_flag::keepOpen)) != 0; }

LayoutTrack layoutTrackOf(const DiscDescription& disc, int index) {
    const TrackEntry& e = disc.tracks[size_t(index)];
    LayoutTrack t;
    t.entry = index;
    t.number = index + 1;
    t.mode = e.mode;
    t.sectorSize = sectorSizeOf(e.mode);
    t.start = e.start;
    t.length = e.length;
    const int32_t pregap = disc.pregaps[size_t(index)];
    if (index == 0) {
        t.pregap = kDefaultFirstPregap;
    } else if (pregap < 0) {
        t.pregapInPrevious = -pregap;
    } else {
        t.pregap = pregap;
    }
    t.isrc.assign(e.isrc.data(), strnlen(e.isrc.data(), e.isrc.size()));
    t.preEmphasis = e.preEmphasis != 0;
    t.copyPermitted = e.copyPermitted != 0;
    t.sourceFlags = e.flags;
    return t;
}

std::function<void(int32_t, int32_t)> markFedTracks(OperationContext& ctx) {
    return [&ctx](int32_t entry, int32_t unfed) {
        if (entry < 0 || entry >= kMaxTrackEntries) return;
        TrackEntry& e = ctx.disc.tracks[size_t(entry)];
        e.state = 4;
        // A live track the program ended early: the entry and the total say what was written,
        // so that progress reaches its end.
        if (unfed > 0 && unfed <= e.length) {
            ctx.totalSectors -= unfed;
            e.length -= unfed;
        }
    };
}

int32_t startWriting(WriteStart& s, std::vector<Layout> passes, int32_t speed, int32_t bufferCount,
                     std::shared_ptr<SectorSource> source, int32_t sourceDrive) {
    auto ctx = s.ctx;
    for (const auto& d : s.drives) {
        ctx->driveStatus[size_t(d.index)] = 21;
        ctx->progress[size_t(d.index)] = 0;
    }
    int64_t total = 0;
    for (const auto& layout : passes) {
        for (const auto& t : layout.tracks) total += t.length;
        markEntries(ctx->disc, layout, kTrackPending);
    }
    ctx->totalSectors = static_cast<int32_t>(std::min<int64_t>(total, 0x7FFFFFFF));
    return ctx->start(
        [drives = s.drives, given = std::move(passes), speed, bufferCount, source, sourceDrive](OperationContext& c) {
            std::vector<Layout> passes = given;
            std::vector<std::unique_ptr<ExecutorPort>> ports;
            for (const auto& d : drives) {
                c.driveStatus[size_t(d.index)] = kStatusNeverStarted;
                ports.push_back(std::make_unique<ExecutorPort>(d, &c));
                ports.back()->send(setCdSpeed(speed), {});
            }
            if (int32_t r = applyFirstRecorderMedium(c, drives.front().entry(), *ports.front(), passes); r != 1) {
                for (const auto& d : drives) c.driveStatus[size_t(d.index)] = r;
                return r;
            }
            std::vector<std::unique_ptr<Recorder>> recorders;
            RecorderMaker maker(speed);
            // A verify pass reads the discs as they are, and a test pass leaves them so.
            const bool readOnly = !passes.empty() && (passes.front().verify() || passes.front().test());
            for (size_t i = 0; i < drives.size(); ++i) {
                const auto& d = drives[i];
                const int32_t format =
                    readOnly ? kNothingToFormat : formatBeforeWriting(d, *ports[i], c.totalSectors, c.abortNow);
                if (format != kNothingToFormat && format != kFormattedNow) {
                    // A disc that could not be formatted cannot be written; the others go on.
                    c.driveStatus[size_t(d.index)] = format;
                    continue;
                }
                recorders.push_back(maker.make(*ports[i], d.index, recorderTraits(d.entry()), format == kFormattedNow));
            }
            if (c.abortNow) {
                for (const auto& d : drives)
                    if (c.driveStatus[size_t(d.index)] == kStatusNeverStarted) c.driveStatus[size_t(d.index)] = 81;
                if (sourceDrive >= 0) c.driveStatus[size_t(sourceDrive)] = 81;
                return 81;
            }
            PassReport report;
            report.driveStatus = c.driveStatus;
            report.progress = c.progress;
            report.abortNow = &c.abortNow;
            report.abortAfterTrack = &c.abortAfterTrack;
            report.sourceFailureEndsOperation = sourceDrive >= 0;
            if (sourceDrive >= 0) c.driveStatus[size_t(sourceDrive)] = kStatusRunning;
            report.trackFed = markFedTracks(c);
            report.mismatch = [&c](int32_t drive, int32_t address) {
                SenseRecord sense{};
                for (int k = 0; k < 4; ++k) sense[size_t(k)] = static_cast<uint8_t>(uint32_t(address) >> (24 - 8 * k));
                c.keepError(drive, {}, &sense);
            };
            int32_t r = 1;
            for (size_t p = 0; p < passes.size(); ++p) {
                // A later session goes only to the recorders that wrote the earlier ones.
                std::vector<Recorder*> active;
                for (auto& rec : recorders)
                    if (p == 0 || c.driveStatus[size_t(rec->drive())] == 1) active.push_back(rec.get());
                if (active.empty()) break;
                r = runPass(passes[p], *source, active, bufferCount, report);
                markEntries(c.disc, passes[p], 4);
                if (r != 1) break;
            }
            if (sourceDrive >= 0) c.driveStatus[size_t(sourceDrive)] = r;
            return r;
        },
        true);
}

}  // namespace qo::record
