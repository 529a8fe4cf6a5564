/*
 * Writes a disc out as cue/bin, as a cdrdao-style .toc with its bin, or as one ISO image per
 * session that holds data. Sector data comes from the Medium, either as raw 2352-byte sectors
 * through rawSector or as the stored sectors of each track. Each bin and ISO goes through FileOut,
 * which writes into a temporary file and renames it into place only when every write succeeded.
 * The text file is produced last, after its bin is committed, and replaces any old file in one
 * step. The cue and toc sheets are built in memory while the sectors stream out, so their offsets
 * and index times follow the same byte and sector counts as the data.
 */
#include "export.h"

#include <array>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <system_error>

#include <vardo/base/atomic_file.h>
#include <vardo/base/fd_io.h>
#include <vardo/base/temporary_file.h>

#include "cd_math.h"
#include "cd_text.h"
#include "sector_forms.h"

namespace qohelper {
namespace {

namespace fs = std::filesystem;

// The bytes of one sector as a cue/bin or toc file holds it for this track.
uint32_t fileSectorSize(const Track& t) { return t.mode == TrackMode::Audio ? 2352 : t.storedSize(); }

// An export file: written under no fixed name (a link planted at one would be written
// through) and renamed into place when whole; nothing is left when it fails.
class FileOut {
public:
    // Whether the temporary file could be created decides good_; every later write is skipped once
    // good_ is false.
    explicit FileOut(const fs::path& p) : path_(p) { good_ = tmp_.create(p, nullptr); }
    bool ok() const { return good_; }
    void write(const uint8_t* p, size_t n) { good_ = good_ && vardo::writeAll(tmp_.fd(), p, n); }
    // The single place a FileOut becomes a named file; a failed earlier write or a failed commit
    // discards the temporary file and reports the target name.
    bool finish(std::string* error) {
        if (!good_ || !tmp_.commit(nullptr)) {
            tmp_.discard();
            if (error) *error = "cannot write " + path_.string();
            return false;
        }
        return true;
    }

private:
    fs::path path_;
    vardo::TemporaryFile tmp_;
    bool good_ = false;
};

// Copies stored sectors [from, to) of one track. The audio byte swap reverses the two bytes of
// each 16-bit sample, and with withSubchannel each sector is followed by its 96 sub-channel bytes,
// so each file sector is stored size plus 96 bytes.
bool writeTrackData(const Medium& m, const Track& t, int32_t from, int32_t to, bool swapAudio, bool withSubchannel,
                    FileOut& out, std::string* error) {
    std::vector<uint8_t> buf(t.storedSize());
    for (int32_t lba = from; lba < to; ++lba) {
        if (!m.readStored(t, lba, buf)) {
            if (error) *error = "cannot read sector " + std::to_string(lba) + " of the disc";
            return false;
        }
        if (swapAudio && t.mode == TrackMode::Audio)
            for (size_t k = 0; k + 1 < buf.size(); k += 2) std::swap(buf[k], buf[k + 1]);
        out.write(buf.data(), buf.size());
        if (withSubchannel) {
            // The R-W symbols the track kept, six bits a byte as on the disc.
            std::array<uint8_t, 96> sub{};
            if (!m.readStoredSub(t, lba, sub)) {
                if (error) *error = "cannot read the sub-channel of sector " + std::to_string(lba) + " of the disc";
                return false;
            }
            // Clearing the top two bits of each byte drops P and Q and keeps the six R-W bits.
            for (auto& b : sub) b &= 0x3F;
            out.write(sub.data(), sub.size());
        }
    }
    // Reports a write failure noticed by FileOut even when every read succeeded.
    return out.ok();
}

// Wraps in double quotes, escaping quotes and backslashes: a"b becomes "a\"b".
std::string cueQuoted(std::string_view s) {
    std::string out = "\"";
    for (char c : s) {
        if (c == '"' || c == '\\') out.push_back('\\');
        out.push_back(c);
    }
    out.push_back('"');
    return out;
}

bool writeText(const fs::path& p, const std::string& text, std::string* error) {
    return vardo::replaceFileAtomically(p, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()), error);
}

}  // namespace

// Each track is written with its pregap as raw sectors, one after another. fileAt counts the
// sectors already in the bin, so index times are positions in the bin: for a first track with 1000
// blocks and a 150-block pregap, INDEX 00 is 0, INDEX 01 is 150 sectors, and the next track begins
// at 1000.
bool exportCue(const Medium& m, const fs::path& cue, std::string* error) {
    const DiscLayout& d = m.layout();
    if (d.tracks.empty()) {
        if (error) *error = "the disc holds no tracks";
        return false;
    }
    // One bin of raw 2352-byte sectors: every reader of cue sheets takes that form, and
    // index times then count the same sectors for every track.
    fs::path bin = cue;
    bin.replace_extension(".bin");
    FileOut out(bin);
    std::ostringstream s;
    if (!d.mcn.empty()) s << "CATALOG " << d.mcn << "\n";
    // Without decodable CD-TEXT, textFor writes nothing.
    auto text = decodeCdText(d.cdText);
    auto textFor = [&](uint8_t track, const char* indent) {
        if (!text) return;
        for (const auto& it : text->items)
            if (it.track == track && it.type <= 0x82) s << indent << cdTextTypeName(it.type) << " " << cueQuoted(it.text) << "\n";
    };
    textFor(0, "");
    s << "FILE " << cueQuoted(bin.filename().string()) << " BINARY\n";
    std::vector<uint8_t> raw(2352);
    int32_t fileAt = 0;
    uint8_t session = 0;
    for (const auto& t : d.tracks) {
        // Session markers appear only on multi-session discs, zero-padded: session 2 gives "REM
        // SESSION 02".
        if (d.sessions.size() > 1 && t.session != session) {
            session = t.session;
            s << "  REM SESSION " << (session < 10 ? "0" : "") << int(session) << "\n";
        }
        for (int32_t lba = t.pregapStart; lba < t.end; ++lba) {
            if (!rawSector(m, t, lba, std::span<uint8_t, 2352>(raw.data(), 2352))) {
                if (error) *error = "cannot read sector " + std::to_string(lba) + " of the disc";
                return false;
            }
            out.write(raw.data(), raw.size());
        }
        char num[16];
        std::snprintf(num, sizeof num, "%02d", t.number);
        // Both Mode 2 forms share one cue type: CDI/2352 when the track's session is marked CD-i
        // (0x10), MODE2/2352 otherwise.
        const char* mode = t.mode == TrackMode::Audio ? "AUDIO" : t.mode == TrackMode::Mode1 ? "MODE1/2352"
                           : d.sessionOf(t) && d.sessionOf(t)->discType == 0x10            ? "CDI/2352"
                                                                                            : "MODE2/2352";
        s << "  TRACK " << num << " " << mode << "\n";
        textFor(t.number, "    ");
        std::string flags;
        if (t.copyPermitted) flags += " DCP";
        if (t.preEmphasis) flags += " PRE";
        if (t.fourChannel) flags += " 4CH";
        if (!flags.empty()) s << "    FLAGS" << flags << "\n";
        if (!t.isrc.empty()) s << "    ISRC " << t.isrc << "\n";
        // INDEX 00 is written only for a track that has a pregap.
        if (t.start > t.pregapStart) s << "    INDEX 00 " << msfText(fileAt) << "\n";
        s << "    INDEX 01 " << msfText(fileAt + t.start - t.pregapStart) << "\n";
        int n = 2;
        for (int32_t at : t.indexes) {
            std::snprintf(num, sizeof num, "%02d", n++);
            s << "    INDEX " << num << " " << msfText(fileAt + at - t.pregapStart) << "\n";
        }
        fileAt += t.end - t.pregapStart;
    }
    // The bin is committed before the sheet, so a cue never names a bin that was not written.
    if (!out.finish(error)) return false;
    return writeText(cue, s.str(), error);
}

// A .toc holds a single session, so any disc with more is refused. Each track's stored sectors go
// into the bin through writeTrackData with audio byte-swapped, and offset tracks the byte position
// where the next track's data begins.
bool exportToc(const Medium& m, const fs::path& toc, std::string* error) {
    const DiscLayout& d = m.layout();
    if (d.tracks.empty()) {
        if (error) *error = "the disc holds no tracks";
        return false;
    }
    if (d.sessions.size() > 1) {
        if (error) *error = "a .toc file describes one session; this disc has " + std::to_string(d.sessions.size());
        return false;
    }
    fs::path bin = toc;
    bin.replace_extension(".bin");
    FileOut out(bin);
    std::ostringstream s;
    uint8_t type = d.sessions.front().discType;
    bool anyData = false;
    for (const auto& t : d.tracks) anyData = anyData || t.isData();
    // The disc type follows the session's disc type byte, and falls back to CD_ROM when any track
    // holds data or CD_DA when none does.
    s << (type == 0x20 ? "CD_ROM_XA" : type == 0x10 ? "CD_I" : anyData ? "CD_ROM" : "CD_DA") << "\n";
    if (!d.mcn.empty()) s << "CATALOG \"" << d.mcn << "\"\n";
    auto text = decodeCdText(d.cdText);
    // Writes a CD_TEXT block for one track, or for the disc when track is 0. A track with no text
    // gets no block; the disc block is always written when text decoded, since it carries the
    // language map.
    auto textBlock = [&](uint8_t track, const char* indent, bool withMap) {
        if (!text) return;
        bool any = false;
        for (const auto& it : text->items) any = any || it.track == track;
        if (!any && !withMap) return;
        s << indent << "CD_TEXT {\n";
        // On one line: libcdio's reader refuses the map spread over lines; cdrdao takes either.
        if (withMap) s << indent << "  LANGUAGE_MAP { 0 : " << int(text->language) << " }\n";
        s << indent << "  LANGUAGE 0 {\n";
        for (const auto& it : text->items)
            if (it.track == track) s << indent << "    " << (it.type == 0x8E && track > 0 ? "ISRC" : cdTextTypeName(it.type)) << " " << cueQuoted(it.text) << "\n";
        s << indent << "  }\n" << indent << "}\n";
    };
    textBlock(0, "", true);
    uint64_t offset = 0;
    for (const auto& t : d.tracks) {
        s << "\n// Track " << int(t.number) << "\n";
        // Raw storage gives the _RAW modes, since those sectors are kept whole; Mode 2 in stored
        // form is MODE2_FORM_MIX for XA and MODE2 otherwise.
        const char* mode = t.mode == TrackMode::Audio                                  ? "AUDIO"
                           : t.mode == TrackMode::Mode1                                ? (t.storage == SectorStorage::Raw2352 ? "MODE1_RAW" : "MODE1")
                           : t.storage == SectorStorage::Raw2352                       ? "MODE2_RAW"
                           : t.mode == TrackMode::Mode2Xa                              ? "MODE2_FORM_MIX"
                                                                                       : "MODE2";
        // A track recorded with its R-W sub-channel carries it after each sector of the file.
        s << "TRACK " << mode << (t.hasSubchannel ? " RW_RAW" : "") << "\n";
        s << (t.copyPermitted ? "COPY" : "NO COPY") << "\n";
        if (t.mode == TrackMode::Audio) {
            s << (t.preEmphasis ? "PRE_EMPHASIS" : "NO PRE_EMPHASIS") << "\n";
            s << (t.fourChannel ? "FOUR_CHANNEL_AUDIO" : "TWO_CHANNEL_AUDIO") << "\n";
            if (!t.isrc.empty()) s << "ISRC \"" << t.isrc << "\"\n";
        }
        textBlock(t.number, "", false);
        if (!writeTrackData(m, t, t.pregapStart, t.end, true, t.hasSubchannel, out, error)) return false;
        int32_t blocks = t.end - t.pregapStart;
        // Bytes each sector takes in the bin; offset advances by blocks times this.
        uint32_t size = fileSectorSize(t) + (t.hasSubchannel ? 96 : 0);
        // An audio track that starts on a whole audio frame of the file is placed by its frame
        // position, which libcdio's reader takes as cdrdao does; a byte offset ("#") it refuses.
        if (t.mode == TrackMode::Audio && !t.hasSubchannel && offset % 2352 == 0)
            s << "FILE \"" << bin.filename().string() << "\" " << msfText(int32_t(offset / 2352)) << " " << msfText(blocks) << "\n";
        else if (t.mode == TrackMode::Audio && !t.hasSubchannel)
            s << "FILE \"" << bin.filename().string() << "\" #" << offset << " 0 " << msfText(blocks) << "\n";
        else
            s << "DATAFILE \"" << bin.filename().string() << "\" #" << offset << " " << msfText(blocks) << "\n";
        // START and INDEX times are relative: START counts from index 0, extra indexes count from
        // index 1.
        if (t.start > t.pregapStart) s << "START " << msfText(t.start - t.pregapStart) << "\n";
        for (int32_t at : t.indexes) s << "INDEX " << msfText(at - t.start) << "\n";
        offset += uint64_t(blocks) * size;
    }
    if (!out.finish(error)) return false;
    return writeText(toc, s.str(), error);
}

// A session with no data track produces no file. The first image written takes the given path and
// each later one its stem plus "-sN.iso": data in sessions 1 and 3 gives out.iso and out-s3.iso,
// while data only in session 2 gives out.iso. Any read or write failure returns an empty list,
// even when earlier images were already written.
std::vector<fs::path> exportIso(const Medium& m, const fs::path& iso, std::string* error) {
    const DiscLayout& d = m.layout();
    std::vector<fs::path> written;
    for (const auto& session : d.sessions) {
        std::vector<const Track*> data;
        for (const auto& t : d.tracks)
            if (t.session == session.number && t.isData()) data.push_back(&t);
        if (data.empty()) continue;
        fs::path target = iso;
        if (!written.empty()) {
            target.replace_extension();
            target += "-s" + std::to_string(session.number) + ".iso";
        }
        FileOut out(target);
        std::vector<uint8_t> raw(2352);
        for (const Track* t : data) {
            // Pregaps are left out: each image starts at index 1 of its first data track.
            for (int32_t lba = t->start; lba < t->end; ++lba) {
                if (!rawSector(m, *t, lba, std::span<uint8_t, 2352>(raw.data(), 2352))) {
                    if (error) *error = "cannot read sector " + std::to_string(lba);
                    return {};
                }
                // Form 2 sectors hold no 2048-byte user data: an ISO takes Form 1 only.
                if (t->mode == TrackMode::Mode1) out.write(raw.data() + 16, 2048);
                else if (t->mode == TrackMode::Mode2Xa && !isForm2(std::span<const uint8_t, 2352>(raw.data(), 2352)))
                    out.write(raw.data() + 24, 2048);
                else if (t->mode == TrackMode::Mode2)
                    out.write(raw.data() + 16, 2048);
            }
        }
        if (!out.finish(error)) return {};
        written.push_back(target);
    }
    if (written.empty() && error) *error = "the disc holds no data session";
    return written;
}

}  // namespace qohelper
