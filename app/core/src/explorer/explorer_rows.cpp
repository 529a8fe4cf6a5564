// The disc list's rows and the names, sizes and speeds of extractions.
#include <cstdio>

#include "vardo/app/disc_explorer.h"
#include "vardo/base/format_message.h"

namespace vardo::app {
namespace {

// At least two digits: 7 gives "07", 123 gives "123".
std::string twoDigits(int64_t v) {
    char b[24];
    std::snprintf(b, sizeof b, "%02lld", static_cast<long long>(v));
    return b;
}

// Six digits in brackets behind a blank, e.g. 1000 gives " (001000)".
std::string sectorCount(int64_t sectors) {
    char b[32];
    std::snprintf(b, sizeof b, " (%06lld)", static_cast<long long>(sectors));
    return b;
}

bool isAudioCd(int32_t kind) { return kind >= 161 && kind <= 165; }

std::string trackKindText(int32_t mode, bool dvd) {
    if (mode == 0) return "オーディオトラック";
    if (mode == 2) return "データトラック Mode2 XA";
    return dvd ? "ゾーン" : "データトラック Mode1";
}

int trackIcon(int32_t mode) { return mode == 0 ? kIconAudio : mode == 2 ? kIconMode2 : kIconMode1; }

// Rounds up to whole KB: 1025 bytes give 2, 0 gives 0.
std::string entrySizeText(uint32_t bytes) { return formatSizeKB((int64_t(bytes) + 1023) / 1024); }

}  // namespace


int discIcon(int32_t medium) {
    switch (medium) {
    case 5: case 88: return kIconDdcd;
    case 6: case 89: return kIconRw;
    case 8: case 9: return kIconDvd;
    default: return kIconCd;
    }
}

// Two KB per sector: 1000 sectors give 2000 KB, plus " (001000)" when sectors are shown.
std::string dataSizeText(int64_t sectors, bool sectorsShown) {
    std::string t = formatSizeKB(sectors * 2);
    if (sectorsShown) t += sectorCount(sectors);
    return t;
}

std::string startHeader(bool showPregaps) { return showPregaps ? "開始 - Pre-gap" : "開始"; }

// Builds a flat tree whose tag is the key of the parent row: "DISC", session rows such as "01S",
// track rows such as "03T" and entry rows such as "03T/5".
std::vector<ExplorerRow> explorerRows(const ExplorerDisc& disc, const ExplorerOptions& o) {
    std::vector<ExplorerRow> rows;
    const DiscFacts& f = disc.description.facts;
    const bool dvd = isDvdMedium(f.medium);
    ExplorerRow top;
    top.key = "DISC";
    // The disc text up to its first comma; without a comma the whole text.
    top.text = disc.description.text.substr(0, disc.description.text.find(','));
    if (isAudioCd(f.discKind) && o.showUpcIsrc && !disc.catalog.empty()) top.text += " - UPC: " + disc.catalog;
    top.icon = discIcon(f.medium);
    rows.push_back(std::move(top));
    int32_t lastSession = 0;
    // The highest session number, the only one that can be labelled open.
    for (const auto& t : disc.tracks) lastSession = std::max(lastSession, t.facts.session);
    int32_t session = 0;
    for (size_t i = 0; i < disc.tracks.size(); ++i) {
        const ExplorerTrack& t = disc.tracks[i];
        const std::string sessionKey = twoDigits(t.facts.session) + "S";
        // A session row appears whenever the number differs from the previous track's, so tracks
        // must come in session order to get one row per session.
        if (t.facts.session != session) {
            session = t.facts.session;
            ExplorerRow s;
            s.key = sessionKey;
            s.tag = "DISC";
            s.text = formatMessage(dvd ? "ボーダ%1" : "セッション%1", {std::to_string(session)}) + "   ";
            if (disc.lastSessionOpen && session == lastSession) s.text += ", オープン";
            s.icon = kIconSession;
            rows.push_back(std::move(s));
        }
        ExplorerRow r;
        r.key = twoDigits(t.number) + "T";
        r.tag = sessionKey;
        r.track = int(i);
        r.icon = trackIcon(t.facts.mode);
        r.text = "      " + twoDigits(t.number) + " - " + trackKindText(t.facts.mode, dvd);
        std::string detail;
        // A track with a read file system shows its volume ID and creation text; ISRC is only
        // shown for audio tracks.
        if (t.volume.present) {
            detail = t.volume.volumeId;
            if (!detail.empty()) detail += "  ";
            detail += t.volume.created;
        } else if (t.facts.mode == 0 && o.showUpcIsrc && !t.isrc.empty()) {
            detail = "ISRC: " + t.isrc;
        }
        if (!detail.empty()) r.text += " - " + detail;
        r.start = cdTimeText(t.facts.start, o.sizesInSectors);
        if (o.showPregaps) r.start += " - " + cdTimeText(t.facts.pregap, o.sizesInSectors);
        // Audio lengths show as time, data lengths as a size.
        r.length = t.facts.mode == 0 ? cdTimeText(t.facts.length, o.sizesInSectors) : dataSizeText(t.facts.length, o.sizesInSectors);
        const std::string trackKey = r.key;
        rows.push_back(std::move(r));
        const auto& entries = t.volume.entries;
        for (size_t e = 0; e < entries.size(); ++e) {
            const IsoEntry& en = entries[e];
            ExplorerRow fr;
            fr.key = trackKey + "/" + std::to_string(e);
            // A parent index points into the same entries vector; a negative one hangs the entry
            // under the track row.
            fr.tag = en.parent < 0 ? trackKey : trackKey + "/" + std::to_string(en.parent);
            fr.track = int(i);
            fr.entry = int(e);
            fr.error = !en.error.empty();
            fr.text = en.name + (fr.error ? " - " + en.error : "");
            fr.icon = fr.error ? kIconBadEntry : en.folder ? kIconFolder : kIconFile;
            // Folders and damaged entries get no size.
            if (!en.folder && !fr.error) fr.length = entrySizeText(en.size);
            rows.push_back(std::move(fr));
        }
    }
    return rows;
}

std::string printedFirstColumn(const std::string& text) {
    std::string s = text;
    // Track rows lose five of their six leading blanks and session rows lose three.
    if (s.rfind("      ", 0) == 0) s.erase(0, 5);
    else if (s.rfind("   ", 0) == 0) s.erase(0, 3);
    // Characters, not bytes: UTF-8 continuation bytes do not count.
    size_t chars = 0, cut = std::string::npos;
    for (size_t i = 0; i < s.size(); ++i) {
        if ((static_cast<unsigned char>(s[i]) & 0xC0) == 0x80) continue;
        if (chars == 29) cut = i;
        ++chars;
    }
    // Longer than 32 characters becomes the first 29 plus "..."; cut is the byte offset of the
    // 30th character.
    if (chars > 32) s = s.substr(0, cut) + "...";
    return s;
}

// --- names ------------------------------------------------------------------------------

bool hasExtension(const std::string& name) {
    // Only a dot after the last slash counts, so "dir.x/name" has no extension.
    const auto slash = name.find_last_of('/');
    return name.find('.', slash == std::string::npos ? 0 : slash + 1) != std::string::npos;
}

std::string globalImageName(std::string name) {
    if (!hasExtension(name)) name += ".gi";
    return name;
}

std::string trackImageName(std::string name, bool audio, OutputKind kind) {
    // Data tracks get ".iso"; audio gets ".wav" for Wave and ".mp3" for every other kind.
    if (!hasExtension(name)) name += !audio ? ".iso" : kind == OutputKind::Wave ? ".wav" : ".mp3";
    return name;
}

// Puts " NN" before the extension: "song.mp3" with track 3 gives "song 03.mp3", and "dir.x/song"
// gives "dir.x/song 03".
std::string numberedName(const std::string& name, int32_t track) {
    const auto slash = name.find_last_of('/');
    const auto dot = name.find_last_of('.');
    const bool ext = dot != std::string::npos && (slash == std::string::npos || dot > slash);
    const std::string number = " " + twoDigits(track);
    return ext ? name.substr(0, dot) + number + name.substr(dot) : name + number;
}

std::vector<std::string> trackOutputNames(const std::string& name, std::span<const int32_t> numbers) {
    std::vector<std::string> out;
    // A single track keeps the typed name unnumbered.
    for (int32_t n : numbers) out.push_back(numbers.size() > 1 ? numberedName(name, n) : name);
    return out;
}

// Case-insensitive suffix check: ".wav" forces Wave, while ".mp3" switches only from Wave and then
// to Mp3At128, keeping any other MP3 rate already chosen.
OutputKind kindForTypedName(const std::string& name, OutputKind current) {
    auto endsWith = [&](std::string_view e) {
        if (name.size() < e.size()) return false;
        for (size_t i = 0; i < e.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[name.size() - e.size() + i])) != e[i]) return false;
        return true;
    };
    if (endsWith(".wav")) return OutputKind::Wave;
    if (endsWith(".mp3") && current == OutputKind::Wave) return OutputKind::Mp3At128;
    return current;
}

int64_t estimatedKB(int32_t mode, int64_t sectors) {
    // 147/64 KB is 2352 bytes and 73/32 KB is 2336 bytes per sector: 1000 audio sectors give 2296
    // KB.
    if (mode == 0) return sectors * 147 / 64;
    if (mode == 2) return sectors * 73 / 32;
    return sectors * 2;
}

int32_t copyAnalysisFlags(bool copyPregaps, bool copyUpcIsrc) {
    return (copyPregaps ? 0x2 : 0) | (copyUpcIsrc ? 0x4000 | 0x8000 : 0);
}

// Raw reading adds 512; each MP3 kind adds 0x800000 and one bit of its own, and Wave adds nothing.
int32_t ripFlags(OutputKind kind, bool rawReading) {
    int32_t f = rawReading ? 512 : 0;
    switch (kind) {
    case OutputKind::Mp3At96: f |= 0x800000 | 0x400000; break;
    case OutputKind::Mp3At128: f |= 0x800000 | 0x200000; break;
    case OutputKind::Mp3At192: f |= 0x800000 | 0x100000; break;
    case OutputKind::Wave: break;
    }
    return f;
}

std::string readSpeedText(int64_t sectors, int64_t ms) {
    // Equals sectors per second divided by 75: 7500 sectors in 10000 ms give "10.0x"; zero or
    // negative time gives "0.0x".
    const double x = ms > 0 ? double(sectors) * 200.0 / (double(ms) * 15.0) : 0.0;
    char b[32];
    std::snprintf(b, sizeof b, "%.1fx", x);
    return b;
}

std::string serialText(int32_t id) {
    char b[16];
    const auto u = static_cast<uint32_t>(id);
    // The high and low 16 bits in hex: 0x12AB34CD gives "12AB-34CD".
    std::snprintf(b, sizeof b, "%04X-%04X", u >> 16, u & 0xFFFF);
    return b;
}

}  // namespace vardo::app
