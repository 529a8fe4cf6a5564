/*
 * Turns a list of MPEG or RIFF CDXA sources into one track image each, then patches a copy of the
 * data-track template so it points at them. prepare first opens every source and gives each a
 * start sector and a length, so a missing file or a disc that is too long is reported before
 * anything is written. It then writes each track through TrackWriter: 30 empty sectors, the
 * stream, then 55 empty sectors. Finally patchTemplate writes sizes, dates, directory records, PAL
 * bits and BCD entry points into the copy, which goes to the first target. Errors carry the
 * 1-based source index k.
 */
#include "vcd_prepare.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

#include "event_pump.h"
#include "unique_fd.h"
#include "vcd_mpeg.h"
#include "vcd_template.h"
#include "vardo/base/fd_io.h"
#include "vardo/base/le_record.h"

namespace qosub::vcd {

namespace {

// Sectors left between one track and the next; also added to a track's start to get its entry
// point.
constexpr uint32_t kGap = 150;
// Addresses count sectors at 75 per second: 100 × 60 × 75 − 1 = 449999.
constexpr uint32_t kLastAddress = 100 * 60 * 75 - 1;  // 99:59:74, the last time BCD holds
// One batch buffers 64 × 2336 = 149504 bytes.
constexpr size_t kBatch = 64;                         // sectors per read and write

// Packs a value below 100 as two decimal digits with the tens in the high nibble, e.g. 59 becomes
// 0x59.
uint8_t bcd(uint32_t v) { return uint8_t((v / 10) << 4 | (v % 10)); }

// Both-byte-order field as ISO 9660 stores it: the value little-endian in the first 4 bytes, then
// big-endian in the next 4.
void storeBoth32(uint8_t* p, uint32_t v) {
    vardo::storeLe32(p, v);
    vardo::storeBe32(p + 4, v);
}

// Local time with its offset from UTC in quarter hours.
struct LocalTime {
    std::tm tm{};
    int8_t quarters = 0;
};
// tm_gmtoff is in seconds, so dividing by 900 gives quarter hours (+3600 s becomes 4). The clamp
// keeps the result within −48..52.
LocalTime localTime(std::time_t t) {
    LocalTime out;
    localtime_r(&t, &out.tm);
    out.quarters = int8_t(std::clamp<long>(out.tm.tm_gmtoff / 900, -48, 52));
    return out;
}

// A 17-byte date: 16 ASCII digits (year to second, then hundredths, always 00), then the offset
// byte. The year is taken modulo 10000 so it stays four digits, and yearsLater moves only the
// year.
void volumeDate(uint8_t* p, const LocalTime& t, int yearsLater) {
    char text[64];
    std::snprintf(text, sizeof text, "%04d%02d%02d%02d%02d%02d%02d", (t.tm.tm_year + 1900 + yearsLater) % 10000,
                  t.tm.tm_mon + 1, t.tm.tm_mday, t.tm.tm_hour, t.tm.tm_min, t.tm.tm_sec, 0);
    std::memcpy(p, text, 16);
    p[16] = uint8_t(t.quarters);
}

// The 4-byte subheader (file, channel, submode, coding) is stored twice, at 0 and 4, filling the 8
// bytes before the data.
void fillSubheader(uint8_t* p, uint8_t file, uint8_t channel, uint8_t submode, uint8_t coding) {
    const uint8_t h[4] = {file, channel, submode, coding};
    std::memcpy(p, h, 4);
    std::memcpy(p + 4, h, 4);
}

// A track image being written, in batches of sectors; the message pump runs after each sector.
class TrackWriter {
public:
    // Truncates any existing file; if the open fails, fd_ stays invalid and this returns false.
    bool open(const std::string& path) {
        fd_ = UniqueFd(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        return fd_.valid();
    }
    // Returns the next zeroed sector of the batch buffer, writing the full buffer out first once
    // all 64 slots are taken. It returns nullptr only when that write fails. The sector is counted
    // as soon as it is handed out, and pumpEvents runs once per sector.
    uint8_t* next() {
        if (used_ == kBatch && !flush()) return nullptr;
        uint8_t* p = buffer_.data() + used_ * kBlock;
        std::memset(p, 0, kBlock);
        ++used_;
        ++sectors_;
        pumpEvents();
        return p;
    }
    // Margin sectors: file 1, channel 0, submode 0x60, with zero data.
    bool empties(int count) {
        for (int i = 0; i < count; ++i) {
            uint8_t* p = next();
            if (!p) return false;
            fillSubheader(p, 1, 0, 0x60, 0);
        }
        return true;
    }
    // Writes only the used slots. When the write fails, used_ keeps its value, so those sectors
    // stay counted as buffered.
    bool flush() {
        if (used_ && !vardo::writeAll(fd_.get(), buffer_.data(), used_ * kBlock)) return false;
        used_ = 0;
        return true;
    }
    // Closes the descriptor even when the flush failed, and returns true only when both succeed.
    bool close() {
        const bool flushed = flush();
        return ::close(fd_.release()) == 0 && flushed;
    }
    // Every sector handed out, margins included.
    uint32_t sectors() const { return sectors_; }

private:
    UniqueFd fd_;
    std::vector<uint8_t> buffer_ = std::vector<uint8_t>(kBatch * kBlock);
    size_t used_ = 0;
    uint32_t sectors_ = 0;
};

// The descriptor stays open from openSource until convert reads the file. head holds at most the
// first 2336 bytes and is used to tell the file's kind.
struct Source {
    UniqueFd fd;
    uint64_t size = 0;
    std::time_t modified = 0;
    bool cdxa = false;
    std::vector<uint8_t> head;
};

// Opens source k and tells its kind; 1 or the error of that source.
int32_t openSource(const std::string& path, int k, Source& s) {
    s.fd = UniqueFd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat st{};
    // A failed open, a failed stat or a file that is not regular all give -(100 + k); for source 3
    // that is -103.
    if (!s.fd.valid() || ::fstat(s.fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return -(100 + k);
    s.size = uint64_t(st.st_size);
    s.modified = st.st_mtime;
    s.head.resize(kBlock);
    auto got = vardo::preadFull(s.fd.get(), s.head.data(), kBlock, 0);
    if (!got) return -(100 + k);
    // A short file yields fewer bytes, so head is trimmed and the kind checks see only bytes that
    // were actually read.
    s.head.resize(*got);
    s.cdxa = isRiffCdxa(s.head);
    // Neither a CDXA header nor a pack header at offset 0 gives -(200 + k).
    if (!s.cdxa && !isPackHeader(s.head, 0)) return -(200 + k);
    return 1;
}

// The stream's sectors between the margins; 1 or the error of source k.
int32_t convert(Source& s, int k, TrackWriter& out) {
    // CDXA is read as raw 2352-byte sectors after its 44-byte header; plain MPEG is read in
    // 2324-byte chunks, one per Form 2 sector.
    const size_t unit = s.cdxa ? kRawSector : kChunk;
    const uint64_t begin = s.cdxa ? kCdxaHeader : 0;
    // A trailing partial unit is dropped: a 10000-byte MPEG file gives 10000 / 2324 = 4 sectors,
    // and the last 704 bytes are not written.
    const uint64_t units = s.size < begin ? 0 : (s.size - begin) / unit;
    std::vector<uint8_t> in(kBatch * unit);
    for (uint64_t done = 0; done < units;) {
        const size_t batch = size_t(std::min<uint64_t>(kBatch, units - done));
        auto got = vardo::preadFull(s.fd.get(), in.data(), batch * unit, off_t(begin + done * unit));
        // fstat promised these bytes, so a short read counts as a read error of the source.
        if (!got || *got < batch * unit) return -(100 + k);
        for (size_t i = 0; i < batch; ++i) {
            const uint8_t* chunk = in.data() + i * unit;
            uint8_t* p = out.next();
            // A failed batch write inside TrackWriter::next surfaces here as -(300 + k).
            if (!p) return -(300 + k);
            if (s.cdxa) {
                // The first 16 bytes of the raw sector are skipped; the 2336 bytes after them,
                // subheader included, are copied unchanged.
                std::memcpy(p, chunk + 16, kBlock);
                continue;
            }
            // A chunk is audio when the start code 00 00 01 C0 sits at byte 12; every other chunk
            // is written as video.
            const bool audio = chunk[12] == 0 && chunk[13] == 0 && chunk[14] == 1 && chunk[15] == 0xC0;
            // File number is the source index k and channel is 1; submode and coding differ
            // between audio and video sectors.
            fillSubheader(p, uint8_t(k), 1, audio ? 0x64 : 0x62, audio ? 0x7F : 0x0F);
            std::memcpy(p + 8, chunk, kChunk);
        }
        done += batch;
    }
    return 1;
}

}  // namespace

// Splits on CR LF only, so a lone LF stays inside a path. An empty input gives no entries and a
// trailing CR LF adds no empty entry. An empty line in the middle, as in "a\r\n\r\nb", does give
// an empty string.
std::vector<std::string> splitList(std::string_view text) {
    std::vector<std::string> out;
    while (!text.empty()) {
        const size_t end = text.find("\r\n");
        out.emplace_back(text.substr(0, end));
        if (end == std::string_view::npos) break;
        text.remove_prefix(end + 2);
    }
    return out;
}

// Besides the used slots, unused slots up to 32 get their records and entries zeroed. A template
// that once held more tracks therefore keeps no old entries.
void patchTemplate(std::vector<uint8_t>& t, std::span<const TrackPlace> tracks, uint32_t volumeSectors,
                   std::time_t now) {
    std::memcpy(t.data() + kSystemIdOffset, "CD-RTOS CD-BRIDGE", 17);
    std::memset(t.data() + kVolumeIdOffset, ' ', 32);
    std::memcpy(t.data() + kVolumeIdOffset, "VideoCD", 7);
    storeBoth32(t.data() + kVolumeSpaceOffset, volumeSectors);
    const LocalTime local = localTime(now);
    for (size_t at : kDateOffsets) volumeDate(t.data() + at, local, 0);
    volumeDate(t.data() + kEffectiveDateOffset, local, 100);

    vardo::storeBe16(t.data() + kEntryCountOffset, uint16_t(tracks.size()));
    // Clears all 4 flag bytes, then sets bit k % 8 of byte k / 8 for each PAL track; track index 9
    // sets bit 1 of the second byte.
    std::memset(t.data() + kPalFlagsOffset, 0, (kMaxTracks + 7) / 8);
    for (size_t k = 0; k < tracks.size(); ++k)
        if (tracks[k].pal) t[kPalFlagsOffset + k / 8] |= uint8_t(1u << (k % 8));
    for (size_t k = 0; k < size_t(kMaxTracks); ++k) {
        uint8_t* record = t.data() + kMpegRecordOffset + kMpegRecordSize * k;
        uint8_t* entry = t.data() + kEntryOffset + 4 * k;
        if (k >= tracks.size()) {
            std::memset(record, 0, kMpegRecordSize);
            std::memset(entry, 0, 4);
            continue;
        }
        const TrackPlace& track = tracks[k];
        storeBoth32(record + 2, track.start);
        // Bytes are counted as 2048 per sector for all but 10 of the track's sectors. 1000 sectors
        // give 990 × 2048 = 2027520; 10 or fewer give 0.
        storeBoth32(record + 10, (track.sectors > 10 ? track.sectors - 10 : 0) * 2048u);
        const LocalTime m = localTime(track.modified);
        // Years since 1900, clamped to a byte, then month from 1, day, time, and the offset in
        // quarter hours.
        const uint8_t date[7] = {uint8_t(std::clamp(m.tm.tm_year, 0, 255)), uint8_t(m.tm.tm_mon + 1),
                                 uint8_t(m.tm.tm_mday), uint8_t(m.tm.tm_hour), uint8_t(m.tm.tm_min),
                                 uint8_t(m.tm.tm_sec), uint8_t(m.quarters)};
        std::memcpy(record + 18, date, 7);
        // Offsets 50–51 are the XA attribute field and 54 is the XA file number, as
        // directoryRecord lays them out for a 13-character name (base 33 + 13 = 46, plus 4 and 8).
        record[50] = 0x31;
        record[51] = 0x11;
        record[54] = uint8_t(k + 1);
        // Entry point is start plus the gap. Start 300 gives 450, which is minute 450 / 4500 = 0,
        // second 450 / 75 % 60 = 6 and frame 0.
        const uint32_t time = track.start + kGap;
        // The first source gets track number 2.
        entry[0] = bcd(uint32_t(k + 2));
        entry[1] = bcd(time / 4500);
        entry[2] = bcd(time / 75 % 60);
        entry[3] = bcd(time % 75);
    }
}

int32_t prepare(std::span<const uint8_t> templ, const std::vector<std::string>& sources,
                const std::vector<std::string>& targets, std::time_t now) {
    if (!templateUsable(templ)) return kBadTemplate;
    if (sources.empty() || sources.size() > size_t(kMaxTracks)) return kTooManyTracks;

    // Every source is opened and placed before anything is written, so that a missing file
    // or a disc too long costs no conversion.
    std::vector<Source> opened(sources.size());
    std::vector<TrackPlace> places(sources.size());
    // The first track starts one gap after the template's last sector; a 152-sector template puts
    // it at 302.
    uint64_t next = templ.size() / kBlock + kGap;
    for (size_t i = 0; i < sources.size(); ++i) {
        const int k = int(i + 1);
        if (int32_t r = openSource(sources[i], k, opened[i]); r != 1) return r;
        places[i].start = uint32_t(std::min<uint64_t>(next, UINT32_MAX));
        places[i].sectors = uint32_t(std::min<int64_t>(trackSectorsOf(opened[i].size, opened[i].cdxa), UINT32_MAX));
        places[i].modified = opened[i].modified;
        // PAL is set only when the file can be analysed and its sequence header has 288 lines;
        // otherwise it stays false.
        if (auto facts = analyzeMpegFile(sources[i])) places[i].pal = facts->header.height == 288;
        next += uint64_t(places[i].sectors) + kGap;
        // Checked after adding the track and its trailing gap, so the end of the last gap must
        // also fit.
        if (next > kLastAddress) return kTooLong;
    }

    for (size_t i = 0; i < sources.size(); ++i) {
        const int k = int(i + 1);
        TrackWriter out;
        // targets[0] is the template, so source i writes targets[i + 1]; too few targets counts as
        // a write error of that source.
        if (i + 1 >= targets.size() || !out.open(targets[i + 1])) return -(300 + k);
        if (!out.empties(30)) return -(300 + k);
        if (int32_t r = convert(opened[i], k, out); r != 1) return r;
        if (!out.empties(55) || !out.close()) return -(300 + k);
        // The count actually written, margins included, replaces the computed one for the
        // directory record. Starts and the volume size keep their placed values.
        places[i].sectors = out.sectors();
    }

    std::vector<uint8_t> patched;
    try {
        patched.assign(templ.begin(), templ.end());
    } catch (const std::bad_alloc&) {
        // A failed allocation while copying the template becomes kNoMemory rather than an
        // exception.
        return kNoMemory;
    }
    // next is at most 449999 here, so narrowing it to 32 bits keeps the value.
    patchTemplate(patched, places, uint32_t(next), now);
    UniqueFd fd(targets.empty() ? -1 : ::open(targets[0].c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid() || !vardo::writeAll(fd.get(), patched.data(), patched.size())) return kTemplateNotWritten;
    // A failed close also counts as the template not being written.
    return ::close(fd.release()) == 0 ? 1 : kTemplateNotWritten;
}

}  // namespace qosub::vcd
