// Field positions of the ECMA-119 (ISO 9660) structures this engine writes, by their
// standard names, so that descriptor code reads as the standard's tables do.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

namespace vardo::mas::ecma119 {

inline constexpr size_t kSectorBytes = 2048;
inline constexpr size_t kSystemAreaSectors = 16;

// Volume descriptor (primary, supplementary, boot record, terminator share the head).
namespace vd {
inline constexpr size_t kType = 0;
inline constexpr size_t kStandardId = 1;        // "CD001", 5 bytes
inline constexpr size_t kVersion = 6;
inline constexpr size_t kSystemId = 8;          // 32
inline constexpr size_t kVolumeId = 40;         // 32
inline constexpr size_t kVolumeSpaceSize = 80;  // both-byte 32
inline constexpr size_t kEscapeSequences = 88;  // 32, supplementary only
inline constexpr size_t kVolumeSetSize = 120;   // both-byte 16
inline constexpr size_t kVolumeSequenceNumber = 124;
inline constexpr size_t kLogicalBlockSize = 128;
inline constexpr size_t kPathTableSize = 132;   // both-byte 32
inline constexpr size_t kTypeLPathTable = 140;  // little-endian 32
inline constexpr size_t kOptionalTypeLPathTable = 144;
inline constexpr size_t kTypeMPathTable = 148;  // big-endian 32
inline constexpr size_t kOptionalTypeMPathTable = 152;
inline constexpr size_t kRootDirectoryRecord = 156;  // 34
inline constexpr size_t kVolumeSetId = 190;     // 128
inline constexpr size_t kPublisherId = 318;     // 128
inline constexpr size_t kDataPreparerId = 446;  // 128
inline constexpr size_t kApplicationId = 574;   // 128
inline constexpr size_t kCopyrightFileId = 702; // 37
inline constexpr size_t kAbstractFileId = 739;  // 37
inline constexpr size_t kBibliographicFileId = 776;  // 37
inline constexpr size_t kFileIdBytes = 37;
inline constexpr size_t kCreationDate = 813;    // 17
inline constexpr size_t kModificationDate = 830;
inline constexpr size_t kExpirationDate = 847;
inline constexpr size_t kEffectiveDate = 864;
inline constexpr size_t kFileStructureVersion = 881;
inline constexpr size_t kApplicationUse = 883;  // 512
inline constexpr size_t kXaSignature = 1024;    // "CD-XA001" inside application use

inline constexpr unsigned char kTypeBootRecord = 0;
inline constexpr unsigned char kTypePrimary = 1;
inline constexpr unsigned char kTypeSupplementary = 2;
inline constexpr unsigned char kTypeTerminator = 255;

// The head every volume descriptor starts with: its type, "CD001", version 1.
inline void putHead(uint8_t* sector, uint8_t type) {
    sector[kType] = type;
    std::memcpy(sector + kStandardId, "CD001", 5);
    sector[kVersion] = 1;
}
}  // namespace vd

// Boot record volume descriptor (El Torito).
namespace boot {
inline constexpr size_t kBootSystemId = 7;    // 32
inline constexpr size_t kBootId = 39;         // 32
inline constexpr size_t kCatalogPointer = 71; // little-endian 32
}  // namespace boot

// Directory record.
namespace dr {
inline constexpr size_t kLength = 0;
inline constexpr size_t kExtAttrLength = 1;
inline constexpr size_t kExtent = 2;        // both-byte 32
inline constexpr size_t kDataLength = 10;   // both-byte 32
inline constexpr size_t kRecordingDate = 18;  // 7
inline constexpr size_t kFileFlags = 25;
inline constexpr size_t kUnitSize = 26;
inline constexpr size_t kGapSize = 27;
inline constexpr size_t kVolumeSequenceNumber = 28;  // both-byte 16
inline constexpr size_t kNameLength = 32;
inline constexpr size_t kName = 33;
inline constexpr size_t kFixedBytes = 33;
inline constexpr unsigned char kFlagHidden = 0x01;
inline constexpr unsigned char kFlagDirectory = 0x02;
}  // namespace dr

// Path table record.
namespace ptr {
inline constexpr size_t kNameLength = 0;
inline constexpr size_t kExtAttrLength = 1;
inline constexpr size_t kExtent = 2;   // 32, in the table's byte order
inline constexpr size_t kParent = 6;   // 16, in the table's byte order
inline constexpr size_t kName = 8;
inline constexpr size_t kFixedBytes = 8;
}  // namespace ptr

}  // namespace vardo::mas::ecma119
