#include "image_writer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>

#include "file_time.h"
#include "iso_names.h"
#include "source_guard.h"
#include "vardo/base/cd_sector.h"
#include "vardo/base/fd_io.h"

namespace vardo::mas {
namespace {

constexpr size_t kSector = 2048;

void le16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v); p[1] = static_cast<uint8_t>(v >> 8); }
void be16(uint8_t* p, uint16_t v) { p[0] = static_cast<uint8_t>(v >> 8); p[1] = static_cast<uint8_t>(v); }
void le32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i)); }
void be32(uint8_t* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (24 - 8 * i)); }
void both16(uint8_t* p, uint16_t v) { le16(p, v); be16(p + 2, v); }
void both32(uint8_t* p, uint32_t v) { le32(p, v); be32(p + 4, v); }

std::vector<uint8_t> ucs2(std::u16string_view text) {
    std::vector<uint8_t> out(text.size() * 2);
    for (size_t i = 0; i < text.size(); ++i) be16(&out[2 * i], text[i]);
    return out;
}

// UCS-2 big-endian text of at most `chars` characters, padded with UCS-2 spaces.
void putUcs2Field(uint8_t* p, std::string_view text, size_t bytes, size_t chars) {
    std::u16string t = toUtf16(text);
    if (t.size() > chars) {
        t.resize(chars);
        if (!t.empty() && t.back() >= 0xD800 && t.back() <= 0xDBFF) t.pop_back();
    }
    for (size_t i = 0; i + 1 < bytes; i += 2) be16(p + i, i / 2 < t.size() ? t[i / 2] : u' ');
}

constexpr uint8_t kXaSystemUse[14] = {0, 0, 0, 0, 0x8D, 0x55, 'X', 'A', 0, 0, 0, 0, 0, 0};

}  // namespace

ImageWriter::ImageWriter(ImageTree& tree, SectorHandoff& out)
    : tree_(tree), out_(out), layout_(tree.layout()), xa_(tree.flags() & flag::kXaMode2) {}

ImageWriter::~ImageWriter() {
    if (cacheFd_ >= 0) ::close(cacheFd_);
}

void ImageWriter::run() {
    try {
        emitZeros(16, kData);
        descriptors();
        pathTables(false);
        directories(false);
        if (tree_.flags() & flag::kJoliet) {
            pathTables(true);
            directories(true);
        }
        bool ok = fileData();
        if (cacheFd_ >= 0) {
            ::close(cacheFd_);
            cacheFd_ = -1;
        }
        out_.finish(ok ? result::kOk : result::kUnreadable);
    } catch (const BuildStopped&) {
    } catch (const std::bad_alloc&) {
        out_.finish(result::kOutOfMemory);
    }
}

void ImageWriter::placeXa(uint8_t* block, const uint8_t* data, uint8_t submode) const {
    uint8_t full[kCdMode2BlockBytes];
    const uint8_t sub[8] = {0, 0, submode, 0, 0, 0, submode, 0};
    std::memcpy(full, sub, 8);
    std::memcpy(full + 8, data, kSector);
    // The recorder does not generate the error correction of a Mode 2 block written from
    // the host: without it the sector reads back as damaged.
    fillMode2Form1Ecc(std::span<uint8_t, kCdMode2BlockBytes>(full, kCdMode2BlockBytes));
    std::memcpy(block, full, layout_.blockSize);
}

void ImageWriter::emit(std::span<const uint8_t> sector, uint8_t submode) {
    std::span<uint8_t> room = out_.room();
    if (xa_) placeXa(room.data(), sector.data(), submode);
    else std::memcpy(room.data(), sector.data(), kSector);
    out_.advance(1);
    ++emitted_;
}

void ImageWriter::emitZeros(uint32_t count, uint8_t submode) {
    static const uint8_t kZeros[kSector] = {};
    for (uint32_t i = 0; i < count; ++i) emit(kZeros, submode);
}

void ImageWriter::emitBytes(const std::vector<uint8_t>& bytes, uint32_t sectors, uint8_t submode) {
    uint8_t sector[kSector];
    for (uint32_t s = 0; s < sectors; ++s) {
        size_t from = static_cast<size_t>(s) * kSector;
        size_t n = from < bytes.size() ? std::min(kSector, bytes.size() - from) : 0;
        std::memset(sector, 0, kSector);
        if (n) std::memcpy(sector, bytes.data() + from, n);
        emit(sector, submode);
    }
}

void ImageWriter::descriptors() {
    const auto& entries = tree_.entries();
    const TreeEntry& root = entries.at(layout_.dirOrder.at(0));
    const Identifiers& ids = tree_.identifiers();
    const bool joliet = tree_.flags() & flag::kJoliet;
    // Extents are absolute, so behind a previous session the volume reaches from the disc's
    // start to the end of this image.
    const uint32_t volumeSpace = layout_.start + layout_.total;

    auto common = [&](uint8_t* s, uint8_t type, bool isJoliet) {
        s[0] = type;
        std::memcpy(s + 1, "CD001", 5);
        s[6] = 1;
        both32(s + 80, volumeSpace);
        both16(s + 120, 1);
        both16(s + 124, 1);
        both16(s + 128, kSector);
        both32(s + 132, isJoliet ? layout_.jolietPathTableBytes : layout_.isoPathTableBytes);
        le32(s + 140, isJoliet ? layout_.jolietPathL : layout_.isoPathL);
        be32(s + 148, isJoliet ? layout_.jolietPathM : layout_.isoPathM);
        uint8_t* r = s + 156;
        r[0] = 34;
        both32(r + 2, isJoliet ? layout_.jolietDirArea + root.jolietLocation : layout_.isoDirArea + root.isoLocation);
        both32(r + 10, (isJoliet ? root.jolietDirSectors : root.isoDirSectors) * static_cast<uint32_t>(kSector));
        auto date = recordDate(layout_.time);
        std::memcpy(r + 18, date.data(), 7);
        r[25] = 2;
        both16(r + 28, 1);
        r[32] = 1;
        auto created = volumeDate(layout_.time);
        auto expires = volumeDate(layout_.time, 100);
        std::memcpy(s + 813, created.data(), 17);
        std::memcpy(s + 830, created.data(), 17);
        std::memcpy(s + 847, expires.data(), 17);
        std::memcpy(s + 864, created.data(), 17);
        s[881] = 1;
        if (xa_) std::memcpy(s + 1024, "CD-XA001", 8);
    };

    uint8_t pvd[kSector] = {};
    common(pvd, 1, false);
    std::memset(pvd + 8, ' ', 32);
    std::memcpy(pvd + 40, descriptorText(ids.volume, 32, true).data(), 32);
    std::memset(pvd + 190, ' ', 128);
    std::memcpy(pvd + 318, descriptorText(ids.publisher, 128, true).data(), 128);
    std::memcpy(pvd + 446, descriptorText(ids.preparer, 128, true).data(), 128);
    std::memcpy(pvd + 574, descriptorText(ids.application, 128, true).data(), 128);
    std::memset(pvd + 702, ' ', 3 * 37);
    emit(pvd, kEndOfRecord);

    if (joliet) {
        uint8_t svd[kSector] = {};
        common(svd, 2, true);
        putUcs2Field(svd + 8, "", 32, 16);
        putUcs2Field(svd + 40, ids.volume, 32, 16);
        svd[88] = 0x25;
        svd[89] = 0x2F;
        svd[90] = 0x40;
        putUcs2Field(svd + 190, "", 128, 64);
        putUcs2Field(svd + 318, ids.publisher, 128, 64);
        putUcs2Field(svd + 446, ids.preparer, 128, 64);
        putUcs2Field(svd + 574, ids.application, 128, 64);
        for (size_t f = 0; f < 3; ++f) putUcs2Field(svd + 702 + 37 * f, "", 36, 18);
        emit(svd, kEndOfRecord);
    }

    uint8_t terminator[kSector] = {};
    terminator[0] = 255;
    std::memcpy(terminator + 1, "CD001", 5);
    terminator[6] = 1;
    emit(terminator, kEndOfRecord);
}

void ImageWriter::pathTables(bool joliet) {
    const auto& entries = tree_.entries();
    const uint32_t flags = tree_.flags();
    std::vector<uint8_t> little, big;
    little.reserve(joliet ? layout_.jolietPathTableBytes : layout_.isoPathTableBytes);
    big.reserve(little.capacity());
    for (uint32_t index : layout_.dirOrder) {
        const TreeEntry& e = entries[index];
        std::vector<uint8_t> nameBytes;
        if (e.depth == 0) {
            nameBytes = {0};
        } else if (joliet) {
            nameBytes = ucs2(jolietIdentifier(tree_.name(e), false, xa_));
        } else {
            std::string id = isoIdentifier(tree_.name(e), flags, e.sibling, false, xa_);
            nameBytes.assign(id.begin(), id.end());
        }
        uint32_t extent = joliet ? layout_.jolietDirArea + e.jolietLocation : layout_.isoDirArea + e.isoLocation;
        uint16_t parent = entries[e.parent].dirNumber;
        uint8_t head[8] = {static_cast<uint8_t>(nameBytes.size()), 0};
        le32(head + 2, extent);
        le16(head + 6, parent);
        little.insert(little.end(), head, head + 8);
        be32(head + 2, extent);
        be16(head + 6, parent);
        big.insert(big.end(), head, head + 8);
        for (auto* table : {&little, &big}) {
            table->insert(table->end(), nameBytes.begin(), nameBytes.end());
            if (nameBytes.size() % 2) table->push_back(0);
        }
    }
    uint32_t sectors = joliet ? layout_.jolietPathTableSectors : layout_.isoPathTableSectors;
    emitBytes(little, sectors, kEndOfRecord);
    emitBytes(big, sectors, kEndOfRecord);
}

std::vector<uint8_t> ImageWriter::directoryRecord(const TreeEntry& e, std::span<const uint8_t> name,
                                                  bool joliet) const {
    auto f = tree_.fields(e);
    uint32_t extent = 0, size = 0;
    uint8_t fileFlags = 0;
    if (e.isFolder()) {
        extent = joliet ? layout_.jolietDirArea + e.jolietLocation : layout_.isoDirArea + e.isoLocation;
        size = (joliet ? e.jolietDirSectors : e.isoDirSectors) * static_cast<uint32_t>(kSector);
        fileFlags = 2;
    } else {
        size = e.size;
        if (e.isRecorded() && f) {
            std::from_chars(f->source.data(), f->source.data() + f->source.size(), extent);
        } else {
            extent = layout_.fileArea + e.isoLocation;
        }
    }
    // The hidden bit belongs to the entry's own record in its parent, never to "." or "..".
    if (f && (f->attributes & 0x2) && !(name.size() == 1 && name[0] <= 1)) fileFlags |= 1;
    size_t length = 33 + name.size() + (name.size() % 2 == 0 ? 1 : 0) + (xa_ ? 14 : 0);
    std::vector<uint8_t> r(length, 0);
    r[0] = static_cast<uint8_t>(length);
    both32(&r[2], extent);
    both32(&r[10], size);
    auto date = recordDate(f ? f->time : layout_.time);
    std::memcpy(&r[18], date.data(), 7);
    r[25] = fileFlags;
    both16(&r[28], 1);
    r[32] = static_cast<uint8_t>(name.size());
    std::copy(name.begin(), name.end(), r.begin() + 33);  // an empty name may have no data pointer
    if (xa_) std::memcpy(&r[length - 14], kXaSystemUse, 14);
    return r;
}

void ImageWriter::directories(bool joliet) {
    const auto& entries = tree_.entries();
    const uint32_t flags = tree_.flags();
    static constexpr uint8_t kSelf[1] = {0};
    static constexpr uint8_t kParent[1] = {1};
    uint8_t sector[kSector];
    for (uint32_t index : layout_.dirOrder) {
        const TreeEntry& dir = entries[index];
        uint32_t planned = joliet ? dir.jolietDirSectors : dir.isoDirSectors;
        uint32_t done = 0;
        size_t used = 0;
        std::memset(sector, 0, kSector);
        auto put = [&](const std::vector<uint8_t>& record) {
            if (used + record.size() > kSector) {
                emit(sector, kEndOfRecord);
                ++done;
                std::memset(sector, 0, kSector);
                used = 0;
            }
            std::memcpy(sector + used, record.data(), record.size());
            used += record.size();
        };
        put(directoryRecord(dir, kSelf, joliet));
        put(directoryRecord(entries[dir.parent], kParent, joliet));
        for (size_t j = index + 1; j < entries.size() && entries[j].depth > dir.depth; ++j) {
            const TreeEntry& c = entries[j];
            if (c.depth != dir.depth + 1) continue;
            std::vector<uint8_t> nameBytes;
            if (joliet) {
                nameBytes = ucs2(jolietIdentifier(tree_.name(c), !c.isFolder(), xa_));
            } else {
                std::string id = isoIdentifier(tree_.name(c), flags, c.sibling, !c.isFolder(), xa_);
                nameBytes.assign(id.begin(), id.end());
            }
            put(directoryRecord(c, nameBytes, joliet));
        }
        emit(sector, kEndOfRecord);
        ++done;
        // The layout sized the directory with the same records; this only guards the
        // positions of everything after it.
        if (done < planned) emitZeros(planned - done, kEndOfRecord);
    }
}

bool ImageWriter::fileData() {
    for (uint32_t index : layout_.fileOrder)
        if (!file(tree_.entries()[index])) return false;
    return true;
}

bool ImageWriter::file(const TreeEntry& e) {
    if (e.sectors == 0) return true;
    auto f = tree_.fields(e);
    std::string source = f ? std::string(f->source) : std::string();
    const bool cached = e.mark & mark::kCached;
    int fd = -1;
    uint64_t base = 0;
    if (cached) {
        if (cacheFd_ < 0) cacheFd_ = ::open(tree_.cachePath().c_str(), O_RDONLY | O_CLOEXEC);
        fd = cacheFd_;
        base = static_cast<uint64_t>(e.cacheSector) * kSector;
    } else {
        fd = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd >= 0) ::posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    bool readable = fd >= 0;
    const SourceState atOpen = cached ? SourceState{} : sourceState(fd);
    if (!readable) {
        tree_.noteUnreadable(source);
        if (tree_.flags() & flag::kStopOnUnreadable) return false;
    }
    // A cached copy already holds whole sectors; a source holds `size` bytes at most, and
    // whatever it lacks now (a shorter or failing file) becomes zeros.
    const uint64_t available = cached ? static_cast<uint64_t>(e.sectors) * kSector : e.size;
    uint64_t position = 0;
    uint32_t left = e.sectors;
    while (left > 0) {
        std::span<uint8_t> room = out_.room();
        uint32_t blocks = static_cast<uint32_t>(std::min<size_t>(left, room.size() / layout_.blockSize));
        size_t bytes = static_cast<size_t>(blocks) * kSector;
        uint8_t* target = room.data();
        if (xa_) {
            scratch_.resize(bytes);
            target = scratch_.data();
        }
        size_t got = 0;
        size_t want = static_cast<size_t>(std::min<uint64_t>(bytes, available > position ? available - position : 0));
        std::optional<size_t> read = readable ? vardo::preadFull(fd, target, want, static_cast<off_t>(base + position))
                                              : std::optional<size_t>(0);
        if (read) got = *read;
        if (!read) {
            tree_.noteUnreadable(source);
            if (tree_.flags() & flag::kStopOnUnreadable) {
                if (!cached) ::close(fd);
                return false;
            }
            readable = false;
            got = 0;
        }
        std::memset(target + got, 0, bytes - got);
        if (xa_) {
            for (uint32_t b = 0; b < blocks; ++b) {
                bool last = b + 1 == left;
                placeXa(room.data() + static_cast<size_t>(b) * layout_.blockSize, target + b * kSector,
                        last ? kEndOfFile : kData);
            }
        }
        out_.advance(blocks);
        emitted_ += blocks;
        position += bytes;
        left -= blocks;
    }
    if (!cached && readable && !sourceUnchanged(atOpen, sourceState(fd), e.size)) {
        tree_.noteUnreadable(source);
        if (tree_.flags() & flag::kStopOnUnreadable) {
            ::close(fd);
            return false;
        }
    }
    if (!cached && fd >= 0) ::close(fd);
    return true;
}

}  // namespace vardo::mas
