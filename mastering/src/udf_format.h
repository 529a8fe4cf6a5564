// Building blocks of ECMA-167 / OSTA UDF 1.02 descriptors: tags, identifiers, strings,
// timestamps and allocation descriptors.
#pragma once
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace vardo::mas::udf {

inline constexpr uint16_t kRevision = 0x0102;

namespace tag {
inline constexpr uint16_t kPrimaryVolume = 1;
inline constexpr uint16_t kAnchor = 2;
inline constexpr uint16_t kImplementationUse = 4;
inline constexpr uint16_t kPartition = 5;
inline constexpr uint16_t kLogicalVolume = 6;
inline constexpr uint16_t kUnallocatedSpace = 7;
inline constexpr uint16_t kTerminating = 8;
inline constexpr uint16_t kIntegrity = 9;
inline constexpr uint16_t kFileSet = 256;
inline constexpr uint16_t kFileIdentifier = 257;
inline constexpr uint16_t kFileEntry = 261;
inline constexpr uint16_t kExtendedAttributeHeader = 262;
}  // namespace tag

uint16_t crc(std::span<const uint8_t> bytes);

// Fills the 16-byte tag at `d` over the `length` bytes of the descriptor (tag included).
void putTag(uint8_t* d, uint16_t id, uint32_t location, size_t length);

// The OSTA compressed Unicode form of a text (compression byte and characters), at most
// `maxBytes` bytes: compression 8 when every character fits a byte, else 16.
std::vector<uint8_t> dchars(std::string_view text, size_t maxBytes);
// A fixed d-string field of `size` bytes, its last byte the length.
void putDstring(uint8_t* field, size_t size, std::string_view text);

// Entity identifier: flags 0, identifier, suffix.
void putRegid(uint8_t* field, std::string_view id, std::span<const uint8_t> suffix = {});
void putRevisionRegid(uint8_t* field, std::string_view id);  // suffix: the UDF revision
void putDomainRegid(uint8_t* field);
void putImplementationRegid(uint8_t* field);
void putCharspec(uint8_t* field);
// Timestamp in local time with its offset, from a 64-bit file time.
void putTimestamp(uint8_t* field, uint64_t fileTime);
void putLongAd(uint8_t* field, uint32_t length, uint32_t block, uint16_t partition = 0);
void putShortAd(uint8_t* field, uint32_t length, uint32_t position);

}  // namespace vardo::mas::udf
