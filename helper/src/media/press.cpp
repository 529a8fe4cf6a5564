/*
 * Turns a DiscPlan into a finished disc, a sector file and a disc file. pressPlan first rejects
 * plans the medium cannot be (planFault) and sources their files cannot supply (sourcesFit). It
 * then gives every track its block addresses and its byte offset in the sector file, and validates
 * the layout. Only after that does it stream each track's sources through copySource into a
 * temporary sector file, commit that file and save the disc file. The remaining functions build
 * plans from an image or by file extension, make blank discs, and find the PCM data of a WAVE
 * file.
 */
#include "press.h"

#include <algorithm>
#include <cstring>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vardo/base/fd_io.h>
#include <vardo/base/le_record.h>
#include <vardo/base/temporary_file.h>

#include "sector_forms.h"

namespace qohelper {
namespace {

namespace fs = std::filesystem;

// Sectors are copied in batches so a big image streams through a small buffer.
constexpr int32_t kBatch = 64;

// Where the next block of a track lands: its address (for the sub-channel a kept track
// stores) and its byte offset in the sector file.
struct TrackCursor {
    // The references tie a cursor to the layout being pressed, so the layout must outlive it; lba
    // starts at the track's pregapStart and at starts at its dataOffset, and copySource advances
    // both across all of the track's sources.
    const DiscLayout& disc;
    const Track& track;
    int32_t lba = 0;
    uint64_t at = 0;
};

// Kept sub-channel: P and Q as the pressed layout makes them, R-W from the source (zeros
// where it has none).
void keptSubchannel(const TrackCursor& c, const uint8_t* rw, uint8_t* out) {
    // Only bits 7 and 6 (P and Q) are taken from the computed P-W bytes; the low six bits come
    // from the source's R-W, or stay zero when rw is null.
    auto pw = subchannelRaw(c.disc, c.track, c.lba);
    for (size_t k = 0; k < pw.size(); ++k) out[k] = static_cast<uint8_t>((pw[k] & 0xC0) | (rw ? rw[k] & 0x3F : 0));
}

// Each sector fills one stride-sized slot of the batch buffer: the stored bytes first, then 96
// sub-channel bytes when the track keeps them. Each batch of up to kBatch sectors is written at
// c.at in one call.
bool copySource(const SectorSource& src, TrackCursor& c, SectorFile& out, std::string* error) {
    const uint32_t stored = c.track.storedSize();
    const uint32_t stride = c.track.stride();
    // The sector data in one file sector; with raw R-W the last 96 bytes are sub-channel, so a
    // 2448-byte file sector holds 2352 bytes of data.
    const uint32_t fileData = src.rawRw ? src.fileSectorSize - 96 : src.fileSectorSize;
    std::vector<uint8_t> buf(size_t(stride) * kBatch);
    int fd = -1;
    // A source with no file keeps fd at -1 and produces zero sectors; the Closer closes the
    // descriptor only when it is non-negative.
    if (!src.file.empty() && (fd = vardo::openRegularFile(src.file.c_str())) < 0) {
        if (error) *error = "cannot open " + src.file.string();
        return false;
    }
    struct Closer {
        int fd;
        ~Closer() { if (fd >= 0) ::close(fd); }
    } closer{fd};
    // The read position runs on across batches and is never reset, so consecutive file sectors
    // follow one another from src.offset.
    uint64_t readAt = src.offset;
    std::vector<uint8_t> fileSector(src.fileSectorSize);
    for (int32_t done = 0; done < src.sectors; done += kBatch) {
        int32_t n = std::min(kBatch, src.sectors - done);
        // The zero fill leaves zeros wherever less than stored is copied and in every slot of a
        // zero source.
        std::fill(buf.begin(), buf.end(), 0);
        for (int32_t i = 0; i < n; ++i) {
            uint8_t* dst = buf.data() + size_t(i) * stride;
            const uint8_t* rw = nullptr;
            if (!src.file.empty()) {
                std::fill(fileSector.begin(), fileSector.end(), 0);
                // A file that ends inside its last sector is padded with zeros, as burners do.
                if (!vardo::preadFull(fd, fileSector.data(), src.fileSectorSize, static_cast<off_t>(readAt))) {
                    if (error) *error = "cannot read " + src.file.string();
                    return false;
                }
                readAt += src.fileSectorSize;
                // Only the smaller of the stored size and the file's data size is copied; anything
                // beyond it stays zero from the fill above.
                std::memcpy(dst, fileSector.data(), std::min<size_t>(stored, fileData));
                if (src.swapBytes)
                    for (size_t k = 0; k + 1 < stored; k += 2) std::swap(dst[k], dst[k + 1]);
                if (src.rawRw) rw = fileSector.data() + fileData;
            }
            // The sub-channel is computed from c.lba, which is why lba advances once per sector
            // even for zero sources.
            if (c.track.hasSubchannel) keptSubchannel(c, rw, dst + stored);
            ++c.lba;
        }
        if (!out.write(c.at, std::span<const uint8_t>(buf.data(), size_t(n) * stride))) {
            if (error) *error = "cannot write the sector file";
            return false;
        }
        c.at += uint64_t(n) * stride;
    }
    return true;
}

// Returns an explicit discType unless it is 0xFF; otherwise 0x20 when any track of that session is
// Mode2 or Mode2Xa, and 0x00 otherwise.
uint8_t decideDiscType(const DiscPlan& plan, uint8_t session) {
    if (plan.discType != 0xFF) return plan.discType;
    for (const auto& t : plan.tracks)
        if (t.session == session && (t.mode == TrackMode::Mode2Xa || t.mode == TrackMode::Mode2)) return 0x20;
    return 0x00;
}

// The checks run in order and the first that fails gives the message; nullptr means the plan is
// acceptable.
const char* planFault(const DiscPlan& plan) {
    if (plan.tracks.empty() || plan.tracks.size() > 99) return "a disc needs 1 to 99 tracks";
    if (plan.open && !isRecordable(plan.kind)) return "only a recordable medium can be left open";
    if (plan.layers > 2) return "a DVD has one or two layers";
    if (isCd(plan.kind) && (plan.layers > 1 || plan.oppositeTrackPath)) return "a CD has one layer";
    if (plan.oppositeTrackPath && plan.layers != 2) return "an opposite track path needs two layers";
    if (!isCd(plan.kind))
        for (const auto& t : plan.tracks)
            if (t.mode == TrackMode::Audio) return "a DVD holds no audio tracks";
    return nullptr;
}

// Layers of a DVD: as asked, else two when the blocks do not fit on one. Two layers hold
// half the blocks each, layer 0 the larger half.
void setLayers(DiscLayout& d, const DiscPlan& plan) {
    // Example: two layers and 5,000,001 used blocks give layer0Blocks = 2,500,001. With layers
    // left at 0, two layers are chosen only when used exceeds the DVD-ROM default capacity.
    const int32_t used = d.usedBlocks();
    d.layers = plan.layers ? plan.layers : used > defaultCapacity(MediumKind::DvdRom) ? 2 : 1;
    d.oppositeTrackPath = plan.oppositeTrackPath;
    d.layer0Blocks = d.layers == 2 ? (used + 1) / 2 : used;
}

// Blocks a disc of the kind can address: a CD up to 99:59:74 of absolute time, a DVD two
// full layers.
int64_t addressableBlocks(MediumKind kind) {
    // For a CD, 100 × 60 × 75 − 150 = 449,850 blocks, which is absolute time up to 99:59:74 less
    // the 150 blocks before address 0.
    return isCd(kind) ? int64_t{100} * 60 * 75 - 150 : 2 * int64_t{defaultCapacity(MediumKind::DvdRom)};
}

// Every source's length against its file, and the whole against the medium, before a byte
// is written: a header may claim what no file holds.
bool sourcesFit(const DiscPlan& plan, std::string* error) {
    // The total counts each source's sectors plus a session gap at every change of session, summed
    // the same way pressPlan lays the sessions out.
    int64_t blocks = 0;
    for (size_t i = 0; i < plan.tracks.size(); ++i) {
        if (i > 0 && plan.tracks[i].session != plan.tracks[i - 1].session) blocks += sessionGap(plan.tracks[i - 1].session);
        for (const auto& s : plan.tracks[i].sources) {
            // A zero file sector size is refused with the same message as a negative length.
            if (s.sectors < 0 || s.fileSectorSize == 0) {
                if (error) *error = "track " + std::to_string(i + 1) + " has a negative length";
                return false;
            }
            blocks += s.sectors;
            if (s.file.empty()) continue;
            struct stat st{};
            if (::stat(s.file.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
                if (error) *error = "cannot read " + s.file.string() + " (not a regular file)";
                return false;
            }
            // The last sector may end early: it is padded with zeros.
            const uint64_t need = s.offset + uint64_t(s.sectors) * s.fileSectorSize;
            // Example: 10 sectors of 2352 bytes at offset 0 need 23,520 bytes. A file of 21,169
            // bytes passes (21,169 + 2,351 = 23,520), while 21,168 bytes fails, so the last sector
            // must have at least one byte.
            if (s.sectors > 0 && need > uint64_t(st.st_size) + s.fileSectorSize - 1) {
                if (error)
                    *error = s.file.string() + " holds " + std::to_string(st.st_size) + " bytes, but track " +
                             std::to_string(i + 1) + " wants " + std::to_string(need) + " from it";
                return false;
            }
        }
        // Once the total is past the limit, the remaining files are not checked with stat; the
        // test below reports the overflow.
        if (blocks > addressableBlocks(plan.kind)) break;
    }
    if (blocks > addressableBlocks(plan.kind)) {
        if (error) *error = "the source is larger than the medium can hold (" + std::to_string(addressableBlocks(plan.kind)) + " blocks)";
        return false;
    }
    return true;
}

}  // namespace

std::optional<Medium> pressPlan(const DiscPlan& plan, const fs::path& discFile, std::string* error) {
    if (const char* fault = planFault(plan)) {
        if (error) *error = fault;
        return std::nullopt;
    }
    if (!sourcesFit(plan, error)) return std::nullopt;
    DiscLayout d;
    d.kind = plan.kind;
    d.state = plan.open ? DiscState::Appendable : DiscState::Closed;
    d.mcn = plan.mcn;
    // cursor is the next block address and offset is the next byte of the sector file; the two
    // advance together track by track.
    int32_t cursor = 0;
    uint64_t offset = 0;
    for (size_t i = 0; i < plan.tracks.size(); ++i) {
        const TrackPlan& p = plan.tracks[i];
        if (i > 0 && p.session != plan.tracks[i - 1].session) {
            // A later session must be exactly one higher than the one before it; going back or
            // skipping a number is refused.
            if (p.session != plan.tracks[i - 1].session + 1) {
                if (error) *error = "sessions must follow each other";
                return std::nullopt;
            }
            // The session being left ends at the last block laid out so far.
            d.sessions.back().leadout = cursor;
            // The first track of a later session starts after the lead-out, the lead-in
            // and its own 150-block pregap; a longer pregap is added on top.
            cursor += sessionGap(d.sessions.back().number) - std::min<int32_t>(p.pregap, 150);
        }
        // A Session record is added for the first track and at each change of session; its
        // lead-out of 0 is filled in when the session closes.
        if (d.sessions.empty() || d.sessions.back().number != p.session)
            d.sessions.push_back({p.session, decideDiscType(plan, p.session), 0});
        Track t;
        t.number = static_cast<uint8_t>(i + 1);
        t.session = p.session;
        t.mode = p.mode;
        t.storage = p.storage;
        t.copyPermitted = p.copyPermitted;
        t.preEmphasis = p.preEmphasis;
        t.fourChannel = p.fourChannel;
        t.isrc = p.isrc;
        t.hasSubchannel = p.keepsSubchannel;
        int32_t total = 0;
        for (const auto& s : p.sources) total += s.sectors;
        // The sources cover the pregap as well as the body, so the total must exceed the pregap to
        // leave index 1 at least one block.
        if (total <= p.pregap) {
            if (error) *error = "track " + std::to_string(i + 1) + " has no sectors after its pregap";
            return std::nullopt;
        }
        // Example with a session gap G after a lead-out at X: a pregap of 200 makes cursor X + G −
        // 150, so the track starts at X + G + 50. A pregap of 100 makes cursor X + G − 100, so the
        // track starts at X + G.
        t.pregapStart = cursor;
        t.start = cursor + p.pregap;
        t.end = cursor + total;
        // Index offsets are relative to index 1, so they are added to the track's start.
        for (int32_t off : p.indexOffsets) t.indexes.push_back(t.start + off);
        t.dataOffset = offset;
        // Tracks lie back to back in the sector file, each taking total × stride bytes.
        offset += uint64_t(total) * t.stride();
        cursor = t.end;
        d.tracks.push_back(std::move(t));
    }
    d.sessions.back().leadout = cursor;
    // An open disc keeps the rest of the blank medium for what is recorded next.
    d.capacity = plan.open ? std::max(d.usedBlocks(), defaultCapacity(d.kind)) : d.usedBlocks();
    if (isCd(d.kind)) d.cdText = encodeCdText(plan.cdText, 1, static_cast<int>(d.tracks.size()));
    else setLayers(d, plan);
    std::string why;
    // The layout is validated before any file is created, so an impossible disc writes nothing.
    if (!d.validate(&why)) {
        if (error) *error = "the source makes an impossible disc: " + why;
        return std::nullopt;
    }

    // The sectors go to a file of no fixed name (a planted link there would be written
    // through), which an interrupted or killed press does not leave behind.
    fs::path sectorPath = Medium::sectorFileFor(discFile);
    vardo::TemporaryFile tmp;
    if (!tmp.create(sectorPath, error)) return std::nullopt;
    // The duplicate gives the SectorFile a descriptor of its own, close-on-exec, so it can be
    // closed apart from the temporary file's.
    const int fd = ::fcntl(tmp.fd(), F_DUPFD_CLOEXEC, 0);
    if (fd < 0) {
        if (error) *error = "cannot write the sector file " + sectorPath.string();
        return std::nullopt;
    }
    SectorFile out = SectorFile::adopt(fd);
    for (size_t i = 0; i < plan.tracks.size(); ++i) {
        // The tracks are copied in layout order; each one's sources share one cursor and run in
        // plan order.
        TrackCursor cursor{d, d.tracks[i], d.tracks[i].pregapStart, d.tracks[i].dataOffset};
        for (const auto& s : plan.tracks[i].sources)
            if (!copySource(s, cursor, out, error)) return std::nullopt;
    }
    // The sector file is committed before the disc file is saved, so the disc file is written only
    // once its sectors are in place.
    if (!tmp.commit(error)) return std::nullopt;
    auto medium = Medium::fromParts(std::move(d), discFile, std::move(out));
    if (!medium.save(error)) return std::nullopt;
    return medium;
}

std::optional<DiscPlan> planFromIso(const fs::path& iso, std::string* error) {
    std::error_code ec;
    auto size = fs::file_size(iso, ec);
    if (ec || size == 0) {
        if (error) *error = "cannot read the image " + iso.string();
        return std::nullopt;
    }
    // The size is rounded up to whole sectors, so a 2049-byte image gives 2 sectors, and its short
    // tail is padded with zeros when copied.
    int64_t sectors = int64_t((size + 2047) / 2048);
    DiscPlan plan;
    // An image too big for an 80-minute CD becomes a DVD-ROM.
    plan.kind = sectors > defaultCapacity(MediumKind::CdR) ? MediumKind::DvdRom : MediumKind::CdRom;
    // This limit equals the DVD figure that addressableBlocks uses in sourcesFit.
    if (sectors > 2 * int64_t(defaultCapacity(MediumKind::DvdRom))) {
        if (error) *error = "the image is larger than a two-layer DVD";
        return std::nullopt;
    }
    TrackPlan t;
    t.mode = TrackMode::Mode1;
    t.storage = SectorStorage::User2048;
    // The fields are file, offset 0, 2048-byte sectors, no byte swapping, and the sector count;
    // rawRw stays false.
    t.sources.push_back({iso, 0, 2048, false, static_cast<int32_t>(sectors)});
    plan.tracks.push_back(std::move(t));
    return plan;
}

std::optional<DiscPlan> planFromSource(const fs::path& source, std::string* error) {
    std::string ext = source.extension().string();
    // The extension is lowercased first, so ".ISO" and ".Cue" are recognised too.
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
    if (ext == ".iso" || ext == ".img") return planFromIso(source, error);
    if (ext == ".cue") return planFromCue(source, error);
    if (ext == ".toc") return planFromToc(source, error);
    if (error) *error = "unknown source kind (expected .iso, .cue or .toc): " + source.string();
    return std::nullopt;
}

std::optional<Medium> newBlankDisc(MediumKind kind, const fs::path& discFile, std::string* error, DvdRamForm form) {
    if (!isRecordable(kind)) {
        if (error) *error = "a blank disc must be recordable (cdr, cdrw, dvdr, dvdrw, dvdplusr, dvdplusrw, dvdram)";
        return std::nullopt;
    }
    auto m = Medium::blank(kind, discFile);
    // Only a formatted DVD-RAM is formatted here. formatWhole saves the disc itself, so this path
    // skips the save below, and on failure it removes any sector file that formatWhole created.
    if (kind == MediumKind::DvdRam && form == DvdRamForm::Formatted) {
        // The sector file is sparse: a formatted disc reads zeros and takes no space until written.
        if (!m.formatWhole(m.layout().capacity, false, error)) {
            std::error_code ec;
            fs::remove(Medium::sectorFileFor(discFile), ec);
            return std::nullopt;
        }
        return m;
    }
    if (!m.save(error)) return std::nullopt;
    return m;
}

std::optional<WaveData> findWaveData(const fs::path& wav, std::string* error) {
    auto bad = [&](const std::string& why) -> std::optional<WaveData> {
        if (error) *error = wav.string() + ": " + why;
        return std::nullopt;
    };
    // Reads the RIFF header and then walks at most 64 chunks. A "fmt " chunk must come before
    // "data"; the first "data" chunk after it gives the result.
    const int fd = vardo::openRegularFile(wav.c_str());
    if (fd < 0) return bad(errno == EINVAL ? "not a regular file" : "cannot open");
    struct Closer {
        int fd;
        // The descriptor is known to be valid here, having been checked just above.
        ~Closer() { ::close(fd); }
    } closer{fd};
    auto readAt = [&](uint64_t at, uint8_t* out, size_t n) {
        auto got = vardo::preadFull(fd, out, n, static_cast<off_t>(at));
        // A read counts only when it returns every byte asked for, so a chunk cut short by the end
        // of the file fails.
        return got && *got == n;
    };
    uint8_t head[12];
    if (!readAt(0, head, 12) || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
        return bad("not a WAVE file");
    bool haveFormat = false;
    uint64_t at = 12;
    for (int chunks = 0; chunks < 64; ++chunks) {
        uint8_t ch[8];
        // When a chunk header cannot be read, the walk ends and the result is "no data chunk".
        if (!readAt(at, ch, 8)) break;
        uint32_t len = vardo::loadLe32(ch + 4);
        at += 8;
        if (std::memcmp(ch, "fmt ", 4) == 0) {
            uint8_t f[16];
            if (len < 16 || !readAt(at, f, 16)) return bad("short format chunk");
            // The format tag is checked at byte 0 (1 for PCM), the channel count at byte 2, the
            // sample rate at byte 4 and the bits per sample at byte 14.
            if (vardo::loadLe16(f) != 1 || vardo::loadLe16(f + 2) != 2 || vardo::loadLe32(f + 4) != 44100 ||
                vardo::loadLe16(f + 14) != 16)
                return bad("not 44100 Hz 16-bit stereo PCM");
            haveFormat = true;
        } else if (std::memcmp(ch, "data", 4) == 0) {
            if (!haveFormat) return bad("data before the format chunk");
            // The length is the chunk's declared size and is not checked against the size of the
            // file.
            return WaveData{at, len};
        }
        // A chunk of odd length is followed by one pad byte, so a 5-byte chunk moves the walk on
        // by 6 bytes after its header.
        at += len + (len & 1);
    }
    return bad("no data chunk");
}

}  // namespace qohelper
