/*
 * Writes an El Torito boot volume: one boot record descriptor, then a catalog sector, then the
 * boot image copied from its file. `readBootSettings` checks the image file and fills a
 * BootSettings, which BootVolume then keeps. The caller must call `place` before writing, because
 * both the descriptor's catalog pointer and the entry's load address come from `catalog_`.
 * `writeData` writes the catalog first and the image straight after it, which is why the load
 * address is `catalog_ + 1`.
 */
#include "boot_volume.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

#include "bytes.h"
#include "ecma119.h"
#include "vardo/base/fd_io.h"

namespace vardo::mas {
namespace {

constexpr size_t kSector = ecma119::kSectorBytes;

// Boot catalog: validation entry, then the initial/default entry.
namespace cat {
inline constexpr size_t kHeaderId = 0;
inline constexpr size_t kPlatformId = 1;
inline constexpr size_t kIdString = 4;  // 24
inline constexpr size_t kChecksum = 28;
inline constexpr size_t kKey = 30;      // 0x55 0xAA
inline constexpr size_t kBootIndicator = 32;
inline constexpr size_t kMediaType = 33;
inline constexpr size_t kLoadSegment = 34;
inline constexpr size_t kSystemType = 36;
inline constexpr size_t kSectorCount = 38;
inline constexpr size_t kLoadRba = 40;
}  // namespace cat

// Largest image size in bytes for emulation codes 1, 2 and 4. Any other code, 8 included, returns
// 0, which means no emulation-specific limit.
uint64_t diskette(int32_t emulation) {
    switch (emulation) {
        case 1: return 1228800;
        case 2: return 1474560;
        case 4: return 2949120;
        default: return 0;
    }
}

}  // namespace

// Codes 1, 2, 4 and 8 map to media types 1 to 4; any other code gives 0.
uint8_t bootMediaType(int32_t emulation) {
    switch (emulation) {
        case 1: return 1;
        case 2: return 2;
        case 4: return 3;
        case 8: return 4;
        default: return 0;
    }
}

int32_t readBootSettings(int32_t emulation, const std::string& path, int32_t loadSegment, int32_t sectorCount,
                         BootSettings& settings) {
    settings = {};
    // An empty path is refused without any attempt to open it.
    int fd = path.empty() ? -1 : ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return -1008;
    struct stat st{};
    const bool regular = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode);
    ::close(fd);
    if (!regular) return -1008;
    const uint64_t bytes = static_cast<uint64_t>(st.st_size);
    // A diskette image larger than its diskette would boot a truncated disk; any image is
    // bounded so that its sectors fit the 32-bit addresses of the image.
    const uint64_t limit = diskette(emulation);
    // The file is only checked here and opened again in `writeImage`, so its size is the one seen
    // at this moment.
    if ((limit && bytes > limit) || bytes > 0x7FFFF000ull) return -1015;
    settings.emulation = emulation;
    settings.path = path;
    settings.bytes = bytes;
    // Rounds up to whole sectors; for example, 3000 bytes gives 2 sectors.
    settings.sectors = static_cast<uint32_t>((bytes + kSector - 1) / kSector);
    settings.loadSegment = loadSegment;
    settings.sectorCount = sectorCount;
    return 1001;
}

void BootVolume::writeDescriptors(SectorSink& out) const {
    namespace vd = ecma119::vd;
    uint8_t s[kSector] = {};
    vd::putHead(s, vd::kTypeBootRecord);
    const char kSystem[] = "EL TORITO SPECIFICATION";
    std::memcpy(s + ecma119::boot::kBootSystemId, kSystem, sizeof kSystem - 1);
    le32(s + ecma119::boot::kCatalogPointer, catalog_);
    out.sector(s, submode::kEndOfRecord);
}

bool BootVolume::writeData(SectorSink& out) const {
    writeCatalog(out);
    return writeImage(out);
}

void BootVolume::writeCatalog(SectorSink& out) const {
    uint8_t s[kSector] = {};
    s[cat::kHeaderId] = 1;
    s[cat::kPlatformId] = 0;  // 80x86
    const char kMaker[] = "Marblen Software Corp.";
    std::memcpy(s + cat::kIdString, kMaker, sizeof kMaker - 1);
    s[cat::kKey] = 0x55;
    s[cat::kKey + 1] = 0xAA;
    uint16_t sum = 0;
    // At this point the checksum field is still zero. Negating the sum of the 16 little-endian
    // words makes the words of the 32-byte validation entry add up to 0 modulo 65536.
    for (size_t i = 0; i < 32; i += 2) sum = static_cast<uint16_t>(sum + rdLe16(s + i));
    le16(s + cat::kChecksum, static_cast<uint16_t>(-sum));
    s[cat::kBootIndicator] = 0x88;
    s[cat::kMediaType] = bootMediaType(settings_.emulation);
    le16(s + cat::kLoadSegment, static_cast<uint16_t>(settings_.loadSegment));
    s[cat::kSystemType] = 0;
    // A sector count of 0 is written as 1.
    le16(s + cat::kSectorCount, static_cast<uint16_t>(settings_.sectorCount == 0 ? 1 : settings_.sectorCount));
    le32(s + cat::kLoadRba, catalog_ + 1);
    out.sector(s, submode::kEndOfRecord);
}

bool BootVolume::writeImage(SectorSink& out) const {
    int fd = ::open(settings_.path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    uint8_t sector[kSector];
    bool ok = true;
    for (uint32_t s = 0; s < settings_.sectors && ok; ++s) {
        // Reads at the offset of sector `s`, so each pass is independent of the file position.
        auto got = vardo::preadFull(fd, sector, kSector, static_cast<off_t>(s) * static_cast<off_t>(kSector));
        // Only the last sector may be short; it is completed with zeros.
        if (!got || (*got < kSector && s + 1 < settings_.sectors)) {
            ok = false;
            break;
        }
        // Zero-fills the tail of a short last sector; a full sector has nothing to fill.
        std::memset(sector + *got, 0, kSector - *got);
        out.sector(sector, submode::kData);
    }
    ::close(fd);
    return ok;
}

}  // namespace vardo::mas
