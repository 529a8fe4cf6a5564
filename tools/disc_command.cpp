// `vardo disc DRIVE [--pregaps] [--json] [--transport N]`: what the engine's analysis finds on
// the disc in a drive: kind, medium, state, sessions, tracks, pregaps, catalog number, ISRC,
// CD-TEXT. DRIVE is the drive's number or its address adapter:target (see vardo drives).
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "disc_report.h"
#include "engine_session.h"
#include "json_writer.h"
#include "vardo/app/drive_argument.h"

namespace vardo::tools {
namespace {

// Flag bits for Qo_GetDiscInfo. The catalog and ISRC bits are always set, and the pregap bit is
// added only by --pregaps.
constexpr int32_t kMeasurePregaps = 0x2, kCatalog = 0x4000, kIsrc = 0x8000;
// Qo_GetCDTextSupport answers under which CD-TEXT is read. Any other answer leaves the three
// CD-TEXT strings empty.
constexpr int32_t kCdTextRead = 83, kCdTextReadWrite = 85;

int usage() {
    std::fprintf(stderr, "vardo disc: usage: vardo disc DRIVE [--pregaps] [--json] [--transport 2|3|86]\n");
    return 2;
}

// The rest of the report after the analysis filled its first fields.
void completeReport(EngineSession& session, int32_t drive, int32_t count, DiscReport& r) {
    // Must run only after Qo_GetDiscInfo returned 1 and gave `count`. Track info is fetched by
    // 0-based index on the context, while catalog, ISRC and CD-TEXT reads also name the drive.
    auto& qo = session.qo();
    const int32_t ctx = session.context();
    r.state = qo.Qo_GetDiscState(ctx, drive);
    // Zeroed so that r.mcn stops at the first NUL. A result other than 1 leaves mcn empty, which
    // both printers treat as absent.
    char catalog[14] = {};
    if (qo.Qo_ReadCatalog(ctx, drive, catalog) == 1) r.mcn = catalog;
    for (int32_t t = 0; t < count; ++t) {
        TrackReport tr;
        // Report numbers are 1-based while the engine index t is 0-based. writeDiscReport uses
        // this number to pick CD-TEXT line n for track n.
        tr.number = t + 1;
        qo.Qo_GetTrackInfo(ctx, t, &tr.session, &tr.mode, &tr.pregap, &tr.start, &tr.length);
        char isrc[13] = {};
        // ISRCs are asked only of audio tracks (mode 0). Data tracks and failed reads keep an
        // empty isrc, which prints as nothing in text and as null in JSON.
        if (tr.mode == 0 && qo.Qo_ReadISRC(ctx, drive, t, isrc) == 1) tr.isrc = isrc;
        r.tracks.push_back(tr);
    }
    const int32_t cdText = qo.Qo_GetCDTextSupport(drive);
    if (cdText == kCdTextRead || cdText == kCdTextReadWrite) {
        std::vector<char> titles(8192), performers(8192), composers(8192);
        // Both the read and the fetch must return 1; otherwise the texts stay empty and
        // cdTextLines yields no lines for them.
        if (qo.Qo_ReadCDText(ctx, drive) == 1 &&
            qo.Qo_GetCDTextTitles(ctx, drive, titles.data(), performers.data(), composers.data()) == 1) {
            r.titles = titles.data();
            r.performers = performers.data();
            r.composers = composers.data();
        }
    }
}

}  // namespace

int runDiscCommand(Args args) {
    std::string_view driveText;
    int32_t transport = 0, flags = kCatalog | kIsrc;
    bool json = false;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pregaps") flags |= kMeasurePregaps;
        else if (args[i] == "--json") json = true;
        else if (args[i] == "--transport" && i + 1 < args.size()) transport = args[++i] == "2" ? 2 : args[i] == "3" ? 3 : 86;
        else if (driveText.empty() && !args[i].starts_with("--")) driveText = args[i];
        else return usage();
    }
    if (driveText.empty()) return usage();
    EngineSession session;
    std::string error;
    int32_t drive = -1, number = -1;
    // `drive` becomes the engine index used by the engine calls, and `number` its position in the
    // program's drive list. Both are set only when lookup succeeds.
    if (!session.open(transport, &error) || (drive = session.driveArgument(driveText, &error, &number)) < 0) {
        std::fprintf(stderr, "vardo disc: %s\n", error.c_str());
        return 1;
    }
    DiscReport report;
    int32_t count = 0, reserved = 0;
    const int32_t r = session.qo().Qo_GetDiscInfo(session.context(), drive, flags, &report.kind, &report.medium, &count,
                                                  &report.used, &report.free, &report.id, &reserved, &report.leadIn);
    if (r != 1) {
        // Results -10, -13 and -20 get a hint after the code. Any other failure prints only the
        // number.
        std::fprintf(stderr, "vardo disc: the disc in drive %.*s cannot be analysed (engine result %d%s)\n",
                     int(driveText.size()), driveText.data(), r,
                     r == -10 ? ", no disc or not ready" : r == -13 || r == -20 ? ", not a valid disc" : "");
        return 1;
    }
    completeReport(session, drive, count, report);
    if (!json) {
        printDiscReport(report);
        return 0;
    }
    JsonWriter j;
    // `number` indexes the same session drive list that driveArgument resolved against, so it is a
    // valid position.
    j.beginObject().field("drive", number).field("address", app::driveAddress(session.drives().drives[size_t(number)]));
    writeDiscReport(j, report);
    std::printf("%s\n", j.endObject().text().c_str());
    return 0;
}

}  // namespace vardo::tools
