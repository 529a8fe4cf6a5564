/*
 * Turns stored names into directory identifiers. Valid UTF-8 is decoded to UTF-16 and other text
 * goes through the stored-text conversion. ISO names are folded to ASCII with '?' for each lost
 * character, and then either kept plain or checked and mangled into 8.3 form with the sibling
 * number. Both identifier builders add the version suffix and use shorten() to fit one directory
 * record.
 */
#include "iso_names.h"

#include <algorithm>
#include <cstdio>

#include "vardo/base/codepage.h"

namespace vardo::mas {
namespace {

constexpr uint32_t kIsoStrictNames = 0x1;
constexpr uint32_t kPlainNames = 0x2;
constexpr uint32_t kIsoDosNames = 0x400;

// ASCII-only upper-casing; every byte outside a to z passes through unchanged.
char upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool isContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Accepts digits, upper-case letters, every byte from 0x80 up, and the listed codes. Lower-case is
// absent because makeIsoName upper-cases before testing.
bool dosAccepts(unsigned char c) {
    if ((c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || c >= 0x80) return true;
    switch (c) {
    case 0x21: case 0x23: case 0x24: case 0x25: case 0x26: case 0x27: case 0x28: case 0x29:
    case 0x2D: case 0x40: case 0x5E: case 0x60: case 0x7B: case 0x7D: case 0x7E:
        return true;
    default:
        return false;
    }
}

// The caller skips '_' and the last dot, so they survive strict mode too.
bool strictAccepts(unsigned char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z'); }

// Decodes well-formed UTF-8; false on anything else.
bool decodeUtf8(std::string_view s, std::u16string& out) {
    out.clear();
    out.reserve(s.size());
    for (size_t i = 0; i < s.size();) {
        unsigned char c = static_cast<unsigned char>(s[i]);
        uint32_t cp;
        size_t len;
        // The lead byte fixes the length and the top payload bits: 0xE3 gives len 3 and cp 0x03.
        if (c < 0x80) { cp = c; len = 1; }
        else if ((c & 0xE0) == 0xC0) { cp = c & 0x1F; len = 2; }
        else if ((c & 0xF0) == 0xE0) { cp = c & 0x0F; len = 3; }
        else if ((c & 0xF8) == 0xF0) { cp = c & 0x07; len = 4; }
        else return false;
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            unsigned char t = static_cast<unsigned char>(s[i + k]);
            if (!isContinuation(t)) return false;
            cp = (cp << 6) | (t & 0x3F);
        }
        // The minimum per length rejects overlong forms: C0 80 decodes to 0, below 0x80. Surrogate
        // values and anything past 0x10FFFF fail too.
        static constexpr uint32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return false;
        // U+1F600 becomes 0xF600 after the subtraction, then the pair D83D DE00.
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
        i += len;
    }
    return true;
}

// Cuts `name` to `maxUnits`, keeping a short extension where there is one; `Fits` mends a cut
// that split a character.
template <class Str, class Fits>
Str shorten(const Str& name, size_t maxUnits, typename Str::value_type dot) {
    if (name.size() <= maxUnits) return name;
    size_t dotAt = name.rfind(dot);
    // An extension is kept only if its dot is not first and it spans at most 8 units with the dot:
    // ".verylongext" (12) is dropped whole.
    Str ext = (dotAt != Str::npos && dotAt > 0 && name.size() - dotAt <= 8) ? name.substr(dotAt) : Str();
    Str base = name.substr(0, name.size() - ext.size());
    base.resize(maxUnits > ext.size() ? maxUnits - ext.size() : 0);
    // Fits mends only the cut base; the extension is never cut here.
    return Fits{}(base) + ext;
}

struct KeepAscii {
    std::string operator()(const std::string& s) const { return s; }
};

struct TrimUtf16 {
    std::u16string operator()(const std::u16string& s) const {
        // A trailing high surrogate lost its low half in the cut and is dropped.
        if (!s.empty() && s.back() >= 0xD800 && s.back() <= 0xDBFF) return s.substr(0, s.size() - 1);
        return s;
    }
};

}  // namespace

std::u16string toUtf16(std::string_view text) {
    std::u16string out;
    if (decodeUtf8(text, out)) return out;
    // Text that is not valid UTF-8 passes through vardo::fromStoredText before conversion.
    return vardo::utf8ToUtf16(vardo::fromStoredText(text));
}

// ISO 9660 names are ASCII (readers decode them so): every other character becomes one
// '?', the substitute of a lossy code page conversion, which the 8.3 modes then replace.
std::string toIsoCharacters(std::string_view name, bool* lossy) {
    std::string out;
    out.reserve(name.size());
    *lossy = false;
    for (size_t i = 0; i < name.size();) {
        unsigned char c = static_cast<unsigned char>(name[i]);
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
            ++i;
            continue;
        }
        *lossy = true;
        out.push_back('?');
        // A stray continuation byte counts as length 1; only continuation bytes that follow are
        // consumed, so "é" (C3 A9) becomes a single '?'.
        size_t len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++i;
        for (size_t k = 1; k < len && i < name.size() && isContinuation(static_cast<unsigned char>(name[i])); ++k) ++i;
    }
    return out;
}

int32_t makeIsoName(std::string_view name, uint32_t flags, uint32_t number, std::string* out) {
    bool lossy = false;
    std::string converted = toIsoCharacters(name, &lossy);
    if (flags & kPlainNames) {
        if (!lossy) {
            if (out) *out = std::move(converted);
            return kNameValid;
        }
        // Names that lost characters could meet in one folder; the sibling number keeps
        // them apart, as it does for 8.3 names.
        if (out) {
            // With sibling number 26, "?.txt" becomes "_.txt" and then "__001A.txt"; a name with
            // no dot, or whose only dot is first, gets the tag at its end.
            std::replace(converted.begin(), converted.end(), '?', '_');
            size_t dot = converted.rfind('.');
            if (dot == std::string::npos || dot == 0) dot = converted.size();
            char digits[8];
            std::snprintf(digits, sizeof digits, "_%04X", number & 0xFFFF);
            converted.insert(dot, digits);
            *out = std::move(converted);
        }
        return kNameBadCharacters;
    }
    std::string upperName = std::move(converted);
    std::transform(upperName.begin(), upperName.end(), upperName.begin(), upper);
    // An empty name is valid and yields an empty name.
    if (upperName.empty()) {
        if (out) out->clear();
        return kNameValid;
    }
    // The base and extension lengths split at the first dot: "README.TXT.BAK" has base 6 and
    // extension 7, so it is too long.
    size_t firstDot = upperName.find('.');
    size_t baseLength = firstDot == std::string::npos ? upperName.size() : firstDot;
    size_t extLength = firstDot == std::string::npos ? 0 : upperName.size() - firstDot - 1;

    // The bad-characters code is only returned when mangling happens; too long overrides it.
    int32_t result = kNameBadCharacters;
    bool mangle = false;
    if (baseLength > 8 || extLength > 3) {
        result = kNameTooLong;
        mangle = true;
    }
    bool dotSeen = false;
    // Scanning from the end makes the first dot met the last dot, which is kept. Earlier dots are
    // tested like any other character, and with neither mode bit set every character passes.
    for (size_t i = upperName.size(); i-- > 0;) {
        unsigned char c = static_cast<unsigned char>(upperName[i]);
        if (c == '_') continue;
        if (c == '.' && !dotSeen) {
            dotSeen = true;
            continue;
        }
        bool accepted = true;
        if (flags & kIsoStrictNames) accepted = strictAccepts(c);
        else if (flags & kIsoDosNames) accepted = dosAccepts(c);
        if (!accepted) {
            upperName[i] = '0';
            mangle = true;
        }
    }
    if (!mangle) {
        if (out) *out = std::move(upperName);
        return kNameValid;
    }
    if (out) {
        char digits[8];
        std::snprintf(digits, sizeof digits, "_%04X", number & 0xFFFF);
        // The extension comes from behind the last dot, the only one the character test
        // keeps, so that a name of several dots still gives one valid 8.3 name.
        *out = upperName.substr(0, std::min<size_t>(baseLength, 3)) + digits;
        size_t lastDot = upperName.rfind('.');
        if (lastDot != std::string::npos && lastDot + 1 < upperName.size())
            out->append(1, '.').append(upperName, lastDot + 1, 3);
    }
    return result;
}

std::string isoIdentifier(std::string_view name, uint32_t flags, uint32_t sibling, bool isFile, bool xa) {
    std::string id;
    // The result code is ignored here; out always receives a usable name.
    makeIsoName(name, flags, sibling, &id);
    // Folders get no suffix; a file without a dot gets ".;1".
    std::string suffix = !isFile ? "" : (id.find('.') == std::string::npos ? ".;1" : ";1");
    // 33 fixed bytes, the name, a pad byte when its length is even, 14 XA bytes: at most 255.
    size_t room = 255 - 33 - (xa ? 14 : 0);
    // room is 222, or 208 with XA; both are even, so the name may take 221 or 207 bytes, an odd
    // length that needs no pad byte.
    size_t maxName = (room % 2 == 0) ? room - 1 : room;
    if (id.size() + suffix.size() > maxName) {
        id = shorten<std::string, KeepAscii>(id, maxName - suffix.size(), '.');
        if (isFile && id.find('.') == std::string::npos) suffix = ".;1";
        if (id.size() + suffix.size() > maxName) id.resize(maxName - suffix.size());
    }
    return id + suffix;
}

std::u16string jolietIdentifier(std::string_view name, uint32_t mark, bool isFile, bool xa) {
    std::u16string id = toUtf16(name);
    size_t maxUnits = xa ? 103 : 109;
    std::u16string suffix = isFile ? u";1" : u"";
    if (id.size() + suffix.size() > maxUnits) {
        std::u16string tag;
        if (mark != 0) {
            // Mark 12 gives "~12", placed before any kept extension, e.g. "…stem~12.txt;1".
            tag = u"~";
            for (char c : std::to_string(mark)) tag += static_cast<char16_t>(c);
        }
        // The room left for the name leaves space for both the tag and the suffix.
        id = shorten<std::u16string, TrimUtf16>(id, maxUnits - suffix.size() - tag.size(), u'.');
        const size_t dot = id.rfind(u'.');
        // The stem end uses shorten()'s extension rule, so the tag lands before the same extension
        // it kept.
        const size_t stemEnd = dot != std::u16string::npos && dot > 0 && id.size() - dot <= 8 ? dot : id.size();
        id.insert(stemEnd, tag);
    }
    return id + suffix;
}

std::string descriptorText(std::string_view text, size_t bytes, bool upperCase) {
    bool lossy = false;
    // The text is cut, then upper-cased, then space-padded: "Disc" in 6 bytes with upperCase gives
    // "DISC" and two spaces.
    std::string out = toIsoCharacters(text, &lossy);
    out.resize(std::min(out.size(), bytes));
    if (upperCase) std::transform(out.begin(), out.end(), out.begin(), upper);
    out.resize(bytes, ' ');
    return out;
}

}  // namespace vardo::mas
