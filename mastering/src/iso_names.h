// Names as the ISO 9660 and Joliet directories hold them.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>

namespace vardo::mas {

// Result codes of MakeIsoName.
inline constexpr int32_t kNameValid = 1001;
inline constexpr int32_t kNameTooLong = -1010;
inline constexpr int32_t kNameBadCharacters = -1011;

// The ISO 9660 form of one name under the naming bits of the options word. `out`, when
// given, receives the usable name: the name itself, or a mangled 8.3 name made unique
// within its folder by `number` (the sibling number).
int32_t makeIsoName(std::string_view name, uint32_t flags, uint32_t number, std::string* out);

// The identifier of a directory record: the ISO name, with ";1" (or ".;1") for files,
// shortened where needed so that the record stays within 255 bytes.
std::string isoIdentifier(std::string_view name, uint32_t flags, uint32_t sibling, bool isFile, bool xa);

// The Joliet identifier in UCS-2 (host order): the long name, with ";1" for files, cut to
// what one record can hold (109 characters, 103 when XA fields follow the name). With a
// `mark` (not 0) a cut name ends its stem with "~" and the mark, so that names alike up to
// the cut stay apart in their folder.
std::u16string jolietIdentifier(std::string_view name, uint32_t mark, bool isFile, bool xa);

// UTF-8 to UTF-16; text that is not UTF-8 is read as CP932, as stored names from Japanese
// systems are.
std::u16string toUtf16(std::string_view text);

// ASCII form of a name for the ISO 9660 directories: each other character becomes '?'.
std::string toIsoCharacters(std::string_view name, bool* lossy);

// Primary volume descriptor text: in ISO characters, optionally upper-cased, cut at
// `bytes`, padded with spaces.
std::string descriptorText(std::string_view text, size_t bytes, bool upperCase);

}  // namespace vardo::mas
