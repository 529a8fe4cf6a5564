// Text in stored files and on the interfaces is UTF-8 (this system's code page).
// Bytes that are not valid UTF-8 come from files made on Japanese Windows systems: CP932.
#pragma once
#include <string>
#include <string_view>

namespace vardo {

bool isValidUtf8(std::string_view bytes);
// Stored bytes to UTF-8: valid UTF-8 as it is, anything else decoded as CP932
// (undecodable bytes become U+FFFD).
std::string fromStoredText(std::string_view bytes);
// UTF-8 to CP932, for peers that need Shift-JIS; characters without a mapping become '?'.
std::string toCp932(std::string_view utf8);
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view utf16);

}  // namespace vardo
