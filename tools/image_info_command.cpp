// `vardo image-info FILE [--json]`: the description in a global image file (kind, medium,
// tracks, MCN, ISRCs, CD-TEXT), or the sector forms a track image file can hold. A global
// image is read by the engine's own reader, so no drive or transport is needed.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "cdtext/cdtext.h"
#include "command.h"
#include "disc_report.h"
#include "image/global_image.h"
#include "json_writer.h"

namespace vardo::tools {
namespace {

// Tried in order, and one file can match several. A file of 301056 bytes lists 147 sectors of 2048
// and 128 of 2352, but none of 2336.
constexpr struct {
    unsigned bytes;
    const char* form;
} kSectorForms[] = {{2048u, "Mode 1 / Form 1 user data"}, {2336u, "Mode 2 blocks"}, {2352u, "raw or audio sectors"}};

bool isGlobalImage(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char mark[4] = {};
    // A file whose first four bytes equal the fixed mark is a global image. A file shorter than
    // four bytes fails the read and is not.
    return in.read(reinterpret_cast<char*>(mark), 4) && mark[0] == 0xDA && mark[1] == 0xDA && mark[2] == 0xFE && mark[3] == 0xFE;
}

// Any file without the mark is described only by how its size divides into sector sizes.
int describeTrackImage(const std::string& file, bool json) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        std::fprintf(stderr, "vardo image-info: %s cannot be read: %s\n", file.c_str(), ec.message().c_str());
        return 1;
    }
    // The JSON is built in both modes but printed only with --json.
    JsonWriter j;
    j.beginObject().field("file", file).field("type", "track image").field("bytes", int64_t(size)).key("sectorForms").beginArray();
    if (!json) std::printf("track image, %llu bytes\n", static_cast<unsigned long long>(size));
    bool any = false;
    for (const auto& f : kSectorForms)
        if (size % f.bytes == 0 && size > 0) {
            j.beginObject().field("sectorBytes", int64_t(f.bytes)).field("sectors", int64_t(size / f.bytes)).field("form", f.form).endObject();
            if (!json)
                std::printf("  %llu sectors of %u bytes (%s)\n", static_cast<unsigned long long>(size / f.bytes), f.bytes, f.form);
            any = true;
        }
    if (json) std::printf("%s\n", j.endArray().endObject().text().c_str());
    else if (!any) std::printf("  not a whole number of 2048, 2336 or 2352-byte sectors\n");
    return 0;
}

DiscReport reportOf(const qo::DiscDescription& d) {
    DiscReport r;
    r.kind = d.discKind;
    r.medium = d.medium;
    r.state = d.discState;
    r.used = d.usedSectors;
    r.free = d.freeSectors;
    r.id = d.discId;
    // Catalog and ISRC are fixed arrays that may lack a terminator, so strnlen bounds them by the
    // array size.
    r.mcn = std::string(d.catalog.data(), strnlen(d.catalog.data(), d.catalog.size()));
    // Assumes trackCount is not larger than the tracks or pregaps arrays it indexes.
    for (int32_t i = 0; i < d.trackCount; ++i) {
        const qo::TrackEntry& t = d.tracks[size_t(i)];
        TrackReport tr;
        tr.number = i + 1;
        tr.session = t.session;
        tr.mode = t.mode;
        tr.start = t.start;
        tr.length = t.length;
        // Pregaps come from a separate per-track array in the description, not from the track
        // entry.
        tr.pregap = d.pregaps[size_t(i)];
        tr.isrc = std::string(t.isrc.data(), strnlen(t.isrc.data(), t.isrc.size()));
        r.tracks.push_back(tr);
    }
    // Decoded into the CR LF per-line form cdTextLines expects. leadIn is never set here, so image
    // reports print no lead-in line.
    if (!d.cdText.empty()) {
        r.titles = qo::cdtext::decodeText(d.cdText, qo::cdtext::kTitle, d.trackCount);
        r.performers = qo::cdtext::decodeText(d.cdText, qo::cdtext::kPerformer, d.trackCount);
        r.composers = qo::cdtext::decodeText(d.cdText, qo::cdtext::kComposer, d.trackCount);
    }
    return r;
}

}  // namespace

int runImageInfoCommand(Args args) {
    std::string file;
    bool json = false;
    for (std::string_view a : args) {
        if (a == "--json") json = true;
        else if (file.empty() && !a.starts_with("--")) file = std::string(a);
        else file = "\n";  // a second file or an unknown option
    }
    if (file.empty() || file == "\n") {
        std::fprintf(stderr, "vardo image-info: usage: vardo image-info FILE [--json]\n");
        return 2;
    }
    // Missing paths and directories are rejected with exit 1 before any bytes are read.
    if (!std::filesystem::is_regular_file(file)) {
        std::fprintf(stderr, "vardo image-info: %s is not a file\n", file.c_str());
        return 1;
    }
    // Files without the mark never reach the engine's reader.
    if (!isGlobalImage(file)) return describeTrackImage(file, json);
    qo::DiscDescription d;
    const auto result = qo::image::readImageInfo(file, d);
    if (!result.ok()) {
        // The reader's message is preferred; the bare result code is shown only when the message
        // is empty.
        const std::string why = result.message.empty() ? "engine result " + std::to_string(result.code) : result.message;
        std::fprintf(stderr, "vardo image-info: %s is not a usable global image (%s)\n", file.c_str(), why.c_str());
        return 1;
    }
    const DiscReport report = reportOf(d);
    if (json) {
        JsonWriter j;
        j.beginObject().field("file", file).field("type", "global image");
        writeDiscReport(j, report);
        std::printf("%s\n", j.endObject().text().c_str());
    } else {
        std::printf("global image\n");
        printDiscReport(report);
    }
    return 0;
}

}  // namespace vardo::tools
