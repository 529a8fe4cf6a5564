// String helpers for paths and names.
#include <string>
#include <string_view>

#include "qosub.h"
#include "vardo/base/codepage.h"

namespace {

bool isSeparator(char c) { return c == '\\' || c == '/'; }

// This is false only for UTF-8 continuation bytes (10xxxxxx).
bool isLeadOrSingle(unsigned char c) { return (c & 0xC0) != 0x80; }

bool isIsoNameChar(char c) {
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '.';
}

// With flag 0x10, the name may have no dot (-2) and at most 8 characters (-1). Otherwise it may
// have at most 12 characters, a base of at most 8 before the last dot and an extension of at most
// 3 (-3). Lengths are checked before characters, so "README.TEXT" gives -3 and "readme.txt" gives
// -4.
int32_t checkIso83(int32_t flags, std::string_view name) {
    if (flags & 0x10) {
        if (name.find('.') != std::string_view::npos) return -2;
        if (name.size() > 8) return -1;
    } else {
        if (name.size() > 12) return -1;
        size_t dot = name.rfind('.');
        std::string_view base = name.substr(0, dot);
        std::string_view ext = dot == std::string_view::npos ? std::string_view{} : name.substr(dot + 1);
        if (base.size() > 8) return -1;
        if (ext.size() > 3) return -3;
    }
    for (char c : name)
        if (!isIsoNameChar(c)) return -4;
    return 0;
}

}  // namespace

int32_t InStrBackS(int32_t start, const char* text) {
    if (!text) return 0;
    std::string_view s = text;
    // `start` counts characters, the result bytes: UTF-8 characters are walked, not bytes.
    int32_t character = 0;
    // For example, start 3 on "a/é/b" skips the first '/' (character 2) and returns 5, the 1-based
    // byte position of the second '/'.
    for (size_t i = 0; i < s.size(); ++i) {
        if (!isLeadOrSingle(static_cast<unsigned char>(s[i]))) continue;
        ++character;
        if (character >= start && isSeparator(s[i])) return static_cast<int32_t>(i + 1);
    }
    return 0;
}

int32_t IsLastBackS(const char* text) {
    if (!text || !*text) return 0;
    std::string_view s = text;
    return isSeparator(s.back()) ? 1 : 0;
}

int32_t InStrDot(const char* text) {
    if (!text) return 0;
    size_t dot = std::string_view(text).rfind('.');
    // This returns the 1-based byte position of the last dot, so "a.b.c" gives 4; with no dot it
    // returns 0.
    return dot == std::string_view::npos ? 0 : static_cast<int32_t>(dot + 1);
}

int32_t CheckFileName(int32_t kind, int32_t flags, const char* name) {
    if (!name) return 0;
    // Lengths are those of the name in the Japanese OEM code page, where the limits were set.
    std::string oem = vardo::toCp932(name);
    size_t n = oem.size();
    // Kind 0 is the ISO 8.3 check. The others are byte limits: kind 1 under 32, 2 up to 220, 3 and
    // 5 up to 110, and 4 up to 128. Any other kind accepts the name.
    switch (kind) {
    case 0: return checkIso83(flags, oem);
    case 1: return n < 32 ? 0 : -1;
    case 2: return n <= 220 ? 0 : -1;
    case 3:
    case 5: return n <= 110 ? 0 : -1;
    case 4: return n <= 128 ? 0 : -1;
    default: return 0;
    }
}
