/*
 * Builds the VideoCD data-track template in memory and checks a template before it is used.
 * buildTemplate creates a 152-sector image of 2336-byte sectors through Image, whose constructor
 * gives each sector a data subheader. It writes an ISO 9660 primary descriptor and terminator,
 * both path tables, root, MPEGAV and VCD directories with XA-extended records, INFO.VCD and
 * ENTRIES.VCD. The 32 MPEGAV slots carry zero extent and size for the preparation to patch.
 * templateUsable checks the markers at the places those patches go.
 */
#include "vcd_template.h"

#include <cstring>
#include <string_view>

#include "vcd_mpeg.h"
#include "vardo/base/le_record.h"

namespace qosub::vcd {

namespace {

// Logical block size, used as the size of each directory and file.
constexpr size_t kData = 2048;
constexpr size_t kSubheader = 8;
// Sector numbers within the image; kSectors is the total, 152.
constexpr uint32_t kPvdSector = 16, kTerminatorSector = 17, kPathLSector = 18, kPathMSector = 19, kRootSector = 20,
                   kMpegSector = 21, kVcdSector = 22, kInfoSector = 150, kEntriesSector = 151, kSectors = 152;
constexpr uint8_t kSubmodeData = 0x08, kSubmodeLast = 0x89;  // data; end of record and file
constexpr uint16_t kDirectoryAttributes = 0x8D55, kForm1Attributes = 0x0D55;

void storeBoth32(uint8_t* p, uint32_t v) {
    vardo::storeLe32(p, v);
    vardo::storeBe32(p + 4, v);
}
// The 16-bit form: little-endian, then big-endian.
void storeBoth16(uint8_t* p, uint16_t v) {
    vardo::storeLe16(p, v);
    vardo::storeBe16(p + 2, v);
}
// Pads with spaces to width and cuts longer text; an empty text gives all spaces.
void storeText(uint8_t* p, size_t width, std::string_view text) {
    std::memset(p, ' ', width);
    std::memcpy(p, text.data(), std::min(width, text.size()));
}

class Image {
public:
    Image() : bytes_(size_t(kSectors) * kBlock) {
        for (uint32_t s = 0; s < kSectors; ++s) subheader(s, kSubmodeData);
    }
    // File and channel are 0; the same 4 bytes are written twice.
    void subheader(uint32_t sector, uint8_t submode) {
        uint8_t* p = bytes_.data() + size_t(sector) * kBlock;
        const uint8_t h[4] = {0, 0, submode, 0};
        std::memcpy(p, h, 4);
        std::memcpy(p + 4, h, 4);
    }
    uint8_t* data(uint32_t sector) { return bytes_.data() + size_t(sector) * kBlock + kSubheader; }
    // Moves the bytes out, leaving the Image empty.
    std::vector<uint8_t> take() { return std::move(bytes_); }

private:
    std::vector<uint8_t> bytes_;
};

// One directory record with its XA extension; the record's length.
size_t directoryRecord(uint8_t* p, std::string_view name, uint32_t extent, uint32_t size, bool directory,
                       uint16_t attributes, uint8_t fileNumber) {
    // An empty name becomes a one-byte name holding 0. The name is followed by a pad byte when its
    // length is even, then 14 XA bytes. "MPEGAV" gives 33 + 6 + 1 = 40, so the record is 54 bytes.
    const size_t nameLength = name.empty() ? 1 : name.size();
    const size_t base = 33 + nameLength + (nameLength % 2 == 0 ? 1 : 0);
    const size_t length = base + 14;
    std::memset(p, 0, length);
    p[0] = uint8_t(length);
    storeBoth32(p + 2, extent);
    storeBoth32(p + 10, size);
    const uint8_t date[7] = {100, 1, 1, 0, 0, 0, 0};  // 2000-01-01, patched for the MPEG files
    std::memcpy(p + 18, date, 7);
    p[25] = directory ? 0x02 : 0x00;
    storeBoth16(p + 28, 1);
    p[32] = uint8_t(nameLength);
    if (name.empty()) p[33] = 0;
    else std::memcpy(p + 33, name.data(), name.size());
    uint8_t* xa = p + base;
    // XA attributes are big-endian at +4, then the "XA" signature and the file number.
    vardo::storeBe16(xa + 4, attributes);
    xa[6] = 'X';
    xa[7] = 'A';
    xa[8] = fileNumber;
    return length;
}

// "." and ".." of a directory; the bytes they take.
size_t selfAndParent(uint8_t* p, uint32_t self, uint32_t parent) {
    size_t at = directoryRecord(p, {}, self, kData, true, kDirectoryAttributes, 0);
    uint8_t* up = p + at;
    at += directoryRecord(up, {}, parent, kData, true, kDirectoryAttributes, 0);
    up[33] = 1;
    return at;
}

// Root, MPEGAV and VCD, each with parent 1, in the byte order of the table. The entries take 8 + 1
// + 1 = 10, 8 + 6 = 14 and 8 + 3 + 1 = 12 bytes, which sum to kPathTableSize.
void pathTable(uint8_t* p, bool bigEndian) {
    struct Entry {
        std::string_view name;
        uint32_t extent;
    };
    const Entry entries[] = {{{}, kRootSector}, {"MPEGAV", kMpegSector}, {"VCD", kVcdSector}};
    for (const auto& e : entries) {
        const size_t n = e.name.empty() ? 1 : e.name.size();
        p[0] = uint8_t(n);
        if (bigEndian) {
            vardo::storeBe32(p + 2, e.extent);
            vardo::storeBe16(p + 6, 1);
        } else {
            vardo::storeLe32(p + 2, e.extent);
            vardo::storeLe16(p + 6, 1);
        }
        if (!e.name.empty()) std::memcpy(p + 8, e.name.data(), n);
        p += 8 + n + (n % 2);
    }
}
constexpr uint32_t kPathTableSize = 10 + 14 + 12;

void primaryDescriptor(uint8_t* p) {
    p[0] = 1;
    std::memcpy(p + 1, "CD001", 5);
    p[6] = 1;
    storeText(p + 8, 32, "CD-RTOS CD-BRIDGE");
    storeText(p + 40, 32, "VideoCD");
    storeBoth32(p + 80, kSectors);
    storeBoth16(p + 120, 1);
    storeBoth16(p + 124, 1);
    storeBoth16(p + 128, uint16_t(kData));
    storeBoth32(p + 132, kPathTableSize);
    vardo::storeLe32(p + 140, kPathLSector);
    vardo::storeBe32(p + 148, kPathMSector);
    // Built as a full 48-byte record, then cut back.
    directoryRecord(p + 156, {}, kRootSector, kData, true, kDirectoryAttributes, 0);
    // The root record of a descriptor has no XA extension: 34 bytes.
    p[156] = 34;
    std::memset(p + 156 + 34, 0, 14);
    storeText(p + 190, 128, "VIDEOCD");
    storeText(p + 318, 128 * 3, "");
    storeText(p + 574, 128, "CDI/CDI_VCD.APP;1");
    storeText(p + 702, 37 * 3, "");
    // Creation, modification, expiration and effective dates: sixteen '0' digits and a zero offset
    // each, replaced later by patchTemplate (37384 + 813 = 38197, the first date offset).
    for (size_t at : {813u, 830u, 847u, 864u}) {
        std::memset(p + at, '0', 16);
        p[at + 16] = 0;
    }
    p[881] = 1;
    std::memcpy(p + 1024, "CD-XA001", 8);
}

void infoFile(uint8_t* p) {
    std::memcpy(p, "VIDEO_CD", 8);
    p[8] = 2;  // VideoCD 2.0
    p[9] = 0;
    storeText(p + 10, 16, "");
    vardo::storeBe16(p + 26, 1);  // volumes in the album
    vardo::storeBe16(p + 28, 1);  // this volume
    p[51] = 8;                    // offset multiplier
}

void entriesFile(uint8_t* p) {
    std::memcpy(p, "ENTRYVCD", 8);
    p[8] = 2;
    p[9] = 0;
}

}  // namespace

std::vector<uint8_t> buildTemplate() {
    Image img;
    primaryDescriptor(img.data(kPvdSector));
    uint8_t* term = img.data(kTerminatorSector);
    term[0] = 255;
    std::memcpy(term + 1, "CD001", 5);
    term[6] = 1;
    img.subheader(kTerminatorSector, kSubmodeLast);
    pathTable(img.data(kPathLSector), false);
    pathTable(img.data(kPathMSector), true);

    uint8_t* root = img.data(kRootSector);
    size_t at = selfAndParent(root, kRootSector, kRootSector);
    at += directoryRecord(root + at, "MPEGAV", kMpegSector, kData, true, kDirectoryAttributes, 0);
    directoryRecord(root + at, "VCD", kVcdSector, kData, true, kDirectoryAttributes, 0);

    uint8_t* mpeg = img.data(kMpegSector);
    at = selfAndParent(mpeg, kMpegSector, kRootSector);
    // Each slot name is 13 characters long, so each record is 33 + 13 + 14 = 60 bytes, which is
    // kMpegRecordSize. The first slot follows the 96 bytes of "." and "..": 21 × 2336 + 8 + 96 =
    // 49160, which is kMpegRecordOffset. Extent and size stay 0 and file numbers run 1..32.
    for (int k = 1; k <= kMaxTracks; ++k) {
        char name[16];
        std::snprintf(name, sizeof name, "AVSEQ%02d.DAT;1", k);
        at += directoryRecord(mpeg + at, name, 0, 0, false, 0x3111, uint8_t(k));
    }

    uint8_t* vcd = img.data(kVcdSector);
    at = selfAndParent(vcd, kVcdSector, kRootSector);
    at += directoryRecord(vcd + at, "ENTRIES.VCD;1", kEntriesSector, kData, false, kForm1Attributes, 0);
    directoryRecord(vcd + at, "INFO.VCD;1", kInfoSector, kData, false, kForm1Attributes, 0);

    infoFile(img.data(kInfoSector));
    entriesFile(img.data(kEntriesSector));
    // Runs after all writing and replaces the plain data submode with the last-sector submode for
    // these single-sector structures.
    for (uint32_t s : {kPathLSector, kPathMSector, kRootSector, kMpegSector, kVcdSector, kInfoSector, kEntriesSector})
        img.subheader(s, kSubmodeLast);
    return img.take();
}

// Requires whole sectors and at least kMinimumTemplate bytes, the CD001 descriptor, the ENTRYVCD
// signature, and a first MPEG slot whose length byte reads 60.
bool templateUsable(std::span<const uint8_t> b) {
    if (b.size() < kMinimumTemplate || b.size() % kBlock != 0) return false;
    const uint8_t* pvd = b.data() + kPvdSector * kBlock + kSubheader;
    const uint8_t* entries = b.data() + kEntriesSector * kBlock + kSubheader;
    const uint8_t* slot = b.data() + kMpegRecordOffset;
    return pvd[0] == 1 && std::memcmp(pvd + 1, "CD001", 5) == 0 && std::memcmp(entries, "ENTRYVCD", 8) == 0 &&
           slot[0] == kMpegRecordSize;
}

}  // namespace qosub::vcd
