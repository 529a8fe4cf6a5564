// Cue sheets (CDRWIN style) with BINARY, MOTOROLA and WAVE files, REM SESSION for
// multisession discs, pregaps, indexes, ISRC, CATALOG and CD-TEXT fields.
#include <algorithm>
#include <fstream>
#include <sstream>
#include <system_error>

#include <vardo/base/atomic_file.h>

#include "cd_math.h"
#include "press.h"
#include "text_lines.h"

namespace qohelper {
namespace {

namespace fs = std::filesystem;

// One FILE line. For WAVE, offset and length are the data chunk found by findWaveData; for BINARY
// and MOTOROLA they cover the whole file, with swap set for MOTOROLA.
struct CueFile {
    fs::path path;
    uint64_t dataOffset = 0;
    uint64_t dataLength = 0;
    bool swap = false;
};

// One TRACK line and the commands after it. file indexes into the files vector, pointing at the
// latest FILE seen at the TRACK line.
struct CueTrack {
    int number = 0;
    size_t file = 0;
    TrackMode mode = TrackMode::Audio;
    uint32_t sectorSize = 2352;
    uint8_t session = 1;
    bool copy = false, pre = false, four = false;
    std::string isrc;
    int32_t pregapSilence = 0;  // PREGAP: not in the file
    int32_t postgap = 0;
    // Times are frames counted from the start of the file, as returned by parseMsfText.
    std::vector<std::pair<int, int32_t>> indexes;  // number, frames into the file
    std::vector<CdTextItem> text;
};

// Matches the mode word case-sensitively and yields the track mode and the sector size in the
// file. CDI words map to Mode2Xa.
bool modeFromCue(std::string_view word, TrackMode& mode, uint32_t& size) {
    struct M {
        std::string_view name;
        TrackMode mode;
        uint32_t size;
    };
    static constexpr M kModes[] = {
        {"AUDIO", TrackMode::Audio, 2352},      {"MODE1/2048", TrackMode::Mode1, 2048},
        {"MODE1/2352", TrackMode::Mode1, 2352}, {"MODE2/2336", TrackMode::Mode2Xa, 2336},
        {"MODE2/2352", TrackMode::Mode2Xa, 2352}, {"CDI/2336", TrackMode::Mode2Xa, 2336},
        {"CDI/2352", TrackMode::Mode2Xa, 2352},
    };
    for (const auto& m : kModes)
        if (m.name == word) {
            mode = m.mode;
            size = m.size;
            return true;
        }
    return false;
}

SectorStorage storageFor(TrackMode mode, uint32_t fileSize) {
    // Audio is always stored raw, and so is a data track in 2352-byte sectors; 2048 becomes
    // User2048 and anything else Block2336.
    if (mode == TrackMode::Audio || fileSize == 2352) return SectorStorage::Raw2352;
    return fileSize == 2048 ? SectorStorage::User2048 : SectorStorage::Block2336;
}

}  // namespace

std::optional<DiscPlan> planFromCue(const fs::path& cue, std::string* error) {
    // Passes a size limit of 1 << 20 bytes for the cue sheet.
    auto bytes = vardo::readWholeFile(cue, 1 << 20, error);
    if (!bytes) return std::nullopt;
    return planFromCueText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()), cue, error);
}

std::optional<DiscPlan> planFromCueText(std::string_view text, const fs::path& cue, std::string* error) {
    auto lines = splitTextLines(text, cue.string(), error);
    if (!lines) return std::nullopt;
    DiscPlan plan;
    std::vector<CueFile> files;
    std::vector<CueTrack> tracks;
    uint8_t session = 1;
    bool cdi = false;
    auto fail = [&](size_t line, const std::string& why) -> std::optional<DiscPlan> {
        if (error) *error = cue.string() + ":" + std::to_string(line) + ": " + why;
        return std::nullopt;
    };
    for (size_t ln = 0; ln < lines->size(); ++ln) {
        Words w((*lines)[ln]);
        std::string key = w.next();
        // Only the keyword is uppercased. File types, mode words and flags are compared as
        // written.
        std::transform(key.begin(), key.end(), key.begin(), ::toupper);
        if (key.empty()) continue;
        // REM lines other than SESSION are ignored. A session number applies to every later TRACK
        // until the next one.
        if (key == "REM") {
            std::string what = w.next();
            if (what == "SESSION") {
                int n = 0;
                if (!parseInt(w.next(), n) || n < 1 || n > 99) return fail(ln + 1, "bad session number");
                session = static_cast<uint8_t>(n);
            }
            continue;
        }
        if (key == "CATALOG") {
            plan.mcn = w.next();
            if (plan.mcn.size() != 13 || !std::all_of(plan.mcn.begin(), plan.mcn.end(), ::isdigit))
                return fail(ln + 1, "CATALOG must be 13 digits");
        } else if (key == "FILE") {
            std::string name = w.next();
            std::string type = w.next();
            if (name.empty() || type.empty()) return fail(ln + 1, "FILE needs a name and a type");
            CueFile f;
            // Relative names resolve against the cue sheet's folder.
            f.path = fs::path(name).is_absolute() ? fs::path(name) : cue.parent_path() / name;
            std::error_code ec;
            if (type == "WAVE") {
                std::string why;
                auto wd = findWaveData(f.path, &why);
                if (!wd) return fail(ln + 1, why);
                f.dataOffset = wd->offset;
                f.dataLength = wd->length;
            } else if (type == "BINARY" || type == "MOTOROLA") {
                f.dataLength = fs::file_size(f.path, ec);
                if (ec) return fail(ln + 1, "cannot read " + f.path.string());
                f.swap = type == "MOTOROLA";
            } else {
                return fail(ln + 1, "file type " + type + " is not supported (BINARY, MOTOROLA, WAVE)");
            }
            files.push_back(f);
        } else if (key == "TRACK") {
            if (files.empty()) return fail(ln + 1, "TRACK before FILE");
            CueTrack t;
            if (!parseInt(w.next(), t.number) || t.number < 1 || t.number > 99) return fail(ln + 1, "bad track number");
            std::string mode = w.next();
            if (!modeFromCue(mode, t.mode, t.sectorSize)) return fail(ln + 1, "track mode " + mode + " is not supported");
            // rfind with position 0 is a prefix test for the CDI mode words.
            cdi = cdi || mode.rfind("CDI", 0) == 0;
            t.file = files.size() - 1;
            t.session = session;
            // Each track number must be one more than the last; the first may be any number from 1
            // to 99.
            if (!tracks.empty() && t.number != tracks.back().number + 1) return fail(ln + 1, "tracks out of order");
            tracks.push_back(t);
        } else if (tracks.empty() && (key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER")) {
            plan.cdText.items.push_back({*cdTextTypeFromName(key), 0, w.next()});
        } else if (key == "CDTEXTFILE") {
            continue;
        } else if (tracks.empty()) {
            return fail(ln + 1, "unexpected " + key);
        } else if (key == "FLAGS") {
            for (std::string f = w.next(); !f.empty(); f = w.next()) {
                if (f == "DCP") tracks.back().copy = true;
                else if (f == "PRE") tracks.back().pre = true;
                else if (f == "4CH") tracks.back().four = true;
                else if (f != "SCMS") return fail(ln + 1, "unknown flag " + f);
            }
        } else if (key == "ISRC") {
            tracks.back().isrc = w.next();
            if (tracks.back().isrc.size() != 12) return fail(ln + 1, "ISRC must be 12 characters");
        } else if (key == "PREGAP" || key == "POSTGAP") {
            auto t = parseMsfText(w.next());
            if (!t) return fail(ln + 1, "bad time");
            (key == "PREGAP" ? tracks.back().pregapSilence : tracks.back().postgap) = *t;
        } else if (key == "INDEX") {
            int n = -1;
            if (!parseInt(w.next(), n) || n < 0 || n > 99) return fail(ln + 1, "bad index number");
            auto t = parseMsfText(w.next());
            if (!t) return fail(ln + 1, "bad index time");
            auto& idx = tracks.back().indexes;
            // Each INDEX must carry the next number, with a time not earlier than the previous
            // one.
            if (!idx.empty() && (idx.back().first + 1 != n || idx.back().second > *t))
                return fail(ln + 1, "indexes out of order");
            if (idx.empty() && n > 1) return fail(ln + 1, "index list must start with 0 or 1");
            idx.emplace_back(n, *t);
        } else if (key == "TITLE" || key == "PERFORMER" || key == "SONGWRITER") {
            tracks.back().text.push_back({*cdTextTypeFromName(key), static_cast<uint8_t>(tracks.back().number), w.next()});
        } else {
            return fail(ln + 1, "unknown command " + key);
        }
    }
    if (tracks.empty()) return fail(lines->size(), "no tracks");

    for (size_t i = 0; i < tracks.size(); ++i) {
        CueTrack& c = tracks[i];
        // A list that starts with 00 needs a second entry, which the order rule makes 01.
        if (c.indexes.empty() || (c.indexes.front().first == 0 && c.indexes.size() < 2))
            return fail(0, "track " + std::to_string(c.number) + " has no INDEX 01");
        const CueFile& f = files[c.file];
        // The file's sectors are rounded up; for example, 2352*10+1 bytes gives 11.
        uint64_t fileSectors = (f.dataLength + c.sectorSize - 1) / c.sectorSize;
        int32_t first = c.indexes.front().second;
        int32_t index1 = c.indexes.front().first == 0 ? c.indexes[1].second : first;
        int32_t endInFile = static_cast<int32_t>(fileSectors);
        // A track ends where the next track in the same file begins (its INDEX 00 if present), and
        // otherwise at the end of the file.
        if (i + 1 < tracks.size() && tracks[i + 1].file == c.file) endInFile = tracks[i + 1].indexes.front().second;
        if (first >= endInFile || uint64_t(endInFile) > fileSectors) return fail(0, "track " + std::to_string(c.number) + " lies outside its file");

        TrackPlan p;
        p.mode = c.mode;
        p.storage = storageFor(c.mode, c.sectorSize);
        p.session = c.session;
        p.copyPermitted = c.copy;
        p.preEmphasis = c.pre;
        p.fourChannel = c.four;
        p.isrc = c.isrc;
        // The pregap is the PREGAP silence plus the INDEX 00 span. For example, INDEX 00 at 1000
        // and 01 at 1150 with no PREGAP gives 150.
        p.pregap = c.pregapSilence + (index1 - first);
        // Indexes after 01 become offsets from INDEX 01.
        for (size_t k = (c.indexes.front().first == 0 ? 2 : 1); k < c.indexes.size(); ++k)
            p.indexOffsets.push_back(c.indexes[k].second - index1);
        // Silence sources have an empty path. The file source starts at the first index, so a
        // pregap held in the file is included.
        if (c.pregapSilence > 0) p.sources.push_back({{}, 0, c.sectorSize, false, c.pregapSilence});
        p.sources.push_back({f.path, f.dataOffset + uint64_t(first) * c.sectorSize, c.sectorSize, f.swap, endInFile - first});
        if (c.postgap > 0) p.sources.push_back({{}, 0, c.sectorSize, false, c.postgap});
        // A data track's body keeps the file's own form; for audio swap only applies.
        plan.cdText.items.insert(plan.cdText.items.end(), c.text.begin(), c.text.end());
        plan.tracks.push_back(std::move(p));
    }
    // A single CDI track sets the disc type of the whole plan.
    if (cdi) plan.discType = 0x10;
    return plan;
}

}  // namespace qohelper
