/*
 * Reads an ISO 9660 or Joliet session through a block reader supplied by the caller and reports
 * its folders and files to a sink. importSession first finds the primary or supplementary volume
 * descriptor. It then reads the path table and turns it into full backslash paths. Next it reads
 * each directory's extent and passes every plain file record to the sink with its size, its extent
 * number as the source and its recording time. Each length, count and block address is checked
 * against the block or volume size before use, and damage ends the import with -1009.
 */
#include "read/session_import.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "vardo/base/codepage.h"
#include "vardo/base/le_record.h"

namespace qo {
namespace {

constexpr size_t kBlock = 2048;
// A path table or directory larger than this is damage, not a file system.
constexpr uint32_t kMaxTableBytes = 16u << 20;
constexpr int32_t kNoDescriptor = -1009, kOutOfMemory = -1007;
// kOnDisc sets the top bit of the attribute word of every imported file; kHidden is added for
// records that carry the ISO hidden flag.
constexpr int32_t kOnDisc = static_cast<int32_t>(0x80000000u), kHidden = 2;

// One path-table record: the directory's first block, its 1-based parent number, its name and its
// full path from the root.
struct PathEntry {
    uint32_t extent = 0;
    uint16_t parent = 0;
    std::string name;
    std::string path;
};

// Joliet names are big-endian UTF-16, two bytes per unit, and an odd trailing byte is dropped;
// plain names are copied byte for byte.
std::string nameOf(std::span<const uint8_t> raw, bool joliet) {
    if (!joliet) return std::string(raw.begin(), raw.end());
    std::u16string wide;
    for (size_t i = 0; i + 1 < raw.size(); i += 2) wide.push_back(static_cast<char16_t>((raw[i] << 8) | raw[i + 1]));
    return vardo::utf16ToUtf8(wide);
}

// Counts days from 1970-01-01 to a proleptic Gregorian date in 400-year eras, with the year
// starting in March so that the leap day falls last. For 1970-01-01, y becomes 1969, era 4, yoe
// 369, doy 306 and doe 135080, and 4*146097 + 135080 - 719468 = 0.
int64_t daysFromCivil(int y, unsigned m, unsigned d) {
    y -= m <= 2;
    const int era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return int64_t(era) * 146097 + int64_t(doe) - 719468;
}

// Parses the path table: entries in order, each parent an earlier (or for the root its own)
// entry, so that every full path is built from names already checked.
bool parsePathTable(std::span<const uint8_t> table, bool joliet, std::vector<PathEntry>& out) {
    size_t pos = 0;
    // Each record has 8 fixed bytes (name length, extended length, extent at 2, parent at 6), then
    // the name, padded to an even length.
    while (pos + 8 <= table.size()) {
        const uint8_t nameLength = table[pos];
        if (nameLength == 0) break;  // padding after the last entry
        if (pos + 8 + nameLength > table.size()) return false;
        PathEntry e;
        e.extent = vardo::loadLe32(&table[pos + 2]);
        e.parent = vardo::loadLe16(&table[pos + 6]);
        e.name = nameOf(table.subspan(pos + 8, nameLength), joliet);
        // index is this entry's 1-based number. The root (1) must name itself as parent and every
        // later entry an earlier one, so no cycle or forward reference can form.
        const size_t index = out.size() + 1;
        if (e.parent == 0 || e.parent > index || (index > 1 && e.parent == index)) return false;
        if (index == 1) {
            e.path = "\\";
        } else {
            // A non-root name that is empty, holds the separator or is a dot name would give paths
            // that collide or climb.
            if (e.name.empty() || e.name.find('\\') != std::string::npos || e.name == "." || e.name == "..") return false;
            const std::string& parentPath = out[e.parent - 1].path;
            e.path = parentPath == "\\" ? "\\" + e.name : parentPath + "\\" + e.name;
        }
        out.push_back(std::move(e));
        pos += 8 + nameLength + (nameLength & 1);
    }
    return true;
}

}  // namespace

uint64_t isoTimeToFileTime(std::span<const uint8_t, 7> t) {
    // The first byte counts years from 1900. Month and day are clamped into range, so a damaged
    // date still yields a time.
    const int year = 1900 + t[0];
    const unsigned month = std::clamp<unsigned>(t[1], 1, 12), day = std::clamp<unsigned>(t[2], 1, 31);
    int64_t seconds = daysFromCivil(year, month, day) * 86400 + int64_t(t[3]) * 3600 + int64_t(t[4]) * 60 + t[5];
    // The last byte is a signed offset from UTC in 15-minute steps; a value of 4 (UTC+1) subtracts
    // 3600 seconds.
    seconds -= int64_t(static_cast<int8_t>(t[6])) * 15 * 60;  // local time to UTC
    // 11644473600 seconds lie between 1601-01-01 and 1970-01-01, and the sum is scaled to 100 ns
    // units, so 1970-01-01 00:00 UTC gives 116444736000000000. Times before 1601 clamp to 0.
    const int64_t fileTime = (seconds + 11644473600LL) * 10000000LL;
    return fileTime < 0 ? 0 : static_cast<uint64_t>(fileTime);
}

int32_t importSession(const UserBlockReader& read, int32_t trackStart, bool joliet, const ImportSink& sink,
                      const std::function<bool()>& aborted) {
    try {
        std::vector<uint8_t> descriptors(16 * kBlock);
        // Volume descriptors start at block 16 of the session. All 16 blocks are fetched in one
        // request, and a read failure is returned unchanged.
        if (int32_t r = read(trackStart + 16, 16, descriptors); r != 1) return r;
        const uint8_t wanted = joliet ? 2 : 1;
        const uint8_t* vd = nullptr;
        // The first descriptor of the wanted type is used. A set terminator ends the search, so no
        // descriptor after it is considered.
        for (size_t i = 0; i < 16 && !vd; ++i) {
            const uint8_t* b = descriptors.data() + i * kBlock;
            if (b[0] == wanted && std::memcmp(b + 1, "CD001", 5) == 0) vd = b;
            if (b[0] == 255 && std::memcmp(b + 1, "CD001", 5) == 0) break;  // set terminator
        }
        if (!vd) return kNoDescriptor;
        // These are little-endian descriptor fields: the path table size at 132, the location of
        // the little-endian path table at 140 and the volume size in blocks at 80.
        const uint32_t tableSize = vardo::loadLe32(vd + 132);
        const uint32_t tableLba = vardo::loadLe32(vd + 140);
        const uint32_t volumeBlocks = vardo::loadLe32(vd + 80);
        if (tableSize == 0) return 1001;
        if (tableSize > kMaxTableBytes || tableLba >= volumeBlocks) return kNoDescriptor;

        // The table is read in whole blocks but parsed over tableSize bytes only, so padding past
        // that size is ignored.
        const int32_t tableBlocks = static_cast<int32_t>((tableSize + kBlock - 1) / kBlock);
        std::vector<uint8_t> table(size_t(tableBlocks) * kBlock);
        if (int32_t r = read(static_cast<int32_t>(tableLba), tableBlocks, table); r != 1) return r;
        std::vector<PathEntry> dirs;
        if (!parsePathTable(std::span<const uint8_t>(table).first(tableSize), joliet, dirs)) return kNoDescriptor;
        if (dirs.empty()) return 1001;

        std::vector<uint8_t> block(kBlock);
        for (const PathEntry& dir : dirs) {
            // The abort request is tested once per directory, before any of its blocks is read.
            if (aborted()) return 81;
            if (dir.extent >= volumeBlocks) return kNoDescriptor;
            if (int32_t r = read(static_cast<int32_t>(dir.extent), 1, block); r != 1) return r;
            // The "." record gives the directory's size and time.
            if (block[0] < 34) return kNoDescriptor;
            const uint32_t dirBytes = vardo::loadLe32(&block[10]);
            if (dirBytes == 0 || dirBytes > kMaxTableBytes) return kNoDescriptor;
            const uint32_t dirBlocks = (dirBytes + kBlock - 1) / kBlock;
            // The sum is widened to 64 bits so that a large extent plus the block count cannot
            // wrap past the volume check.
            if (dir.extent + uint64_t(dirBlocks) > volumeBlocks) return kNoDescriptor;
            if (int32_t r = sink.addFolder(dir.path, isoTimeToFileTime(std::span<const uint8_t, 7>(&block[18], 7))); r < 0) return r;

            for (uint32_t b = 0; b < dirBlocks; ++b) {
                // Block 0 is already in the buffer from the "." check.
                if (b > 0)
                    if (int32_t r = read(static_cast<int32_t>(dir.extent + b), 1, block); r != 1) return r;
                size_t pos = 0;
                while (pos < kBlock) {
                    const uint8_t length = block[pos];
                    if (length == 0) break;  // the rest of this block is padding; records go on in the next
                    // 34 bytes is the smallest record (33 fixed bytes and a one-byte name), and a
                    // record must end inside its own block.
                    if (length < 34 || pos + length > kBlock) return kNoDescriptor;
                    const uint8_t* rec = &block[pos];
                    const uint8_t nameLength = rec[32];
                    if (33u + nameLength > length) return kNoDescriptor;
                    const uint8_t flags = rec[25];
                    // One-byte names 0 and 1 are the "." and ".." records. Flag 0x02 marks
                    // directories, which come from the path table instead, and 0x04 marks
                    // associated files; all of these are skipped.
                    const bool special = nameLength == 1 && (rec[33] == 0 || rec[33] == 1);
                    if (!special && !(flags & 0x02) && !(flags & 0x04)) {
                        std::string name = nameOf(std::span<const uint8_t>(rec + 33, nameLength), joliet);
                        // The version suffix such as ";1" is cut off.
                        if (auto semi = name.find(';'); semi != std::string::npos) name.resize(semi);
                        if (name.empty() || name.find('\\') != std::string::npos) return kNoDescriptor;
                        const std::string path = (dir.path == "\\" ? "\\" : dir.path + "\\") + name;
                        // ISO flag bit 0 becomes the hidden attribute.
                        const int32_t attributes = kOnDisc | ((flags & 0x01) ? kHidden : 0);
                        // The source passed to the sink is the file's first block as decimal text;
                        // the size comes from offset 10 and the time from offset 18.
                        const std::string source = std::to_string(vardo::loadLe32(rec + 2));
                        const int32_t r = sink.addFile(path, source, attributes, vardo::loadLe32(rec + 10),
                                                       isoTimeToFileTime(std::span<const uint8_t, 7>(rec + 18, 7)));
                        if (r < 0) return r;
                    }
                    pos += length;
                }
            }
        }
        return 1;
    } catch (const std::bad_alloc&) {
        return kOutOfMemory;
    }
}

}  // namespace qo
