/*
 * Converts text between UTF-8, CP932 and UTF-16 through iconv, inserting a replacement for
 * anything it cannot convert instead of failing. Stored text that already validates as UTF-8
 * passes through unchanged; anything else is decoded as CP932. Each conversion opens its own iconv
 * descriptor, which the Iconv holder closes.
 */
#include "vardo/base/codepage.h"

#include <cerrno>
#include <iconv.h>
#include <vector>

namespace vardo {
namespace {

class Iconv {
public:
    Iconv(const char* to, const char* from) : cd_(::iconv_open(to, from)) {}
    ~Iconv() { if (valid()) ::iconv_close(cd_); }
    Iconv(const Iconv&) = delete;
    Iconv& operator=(const Iconv&) = delete;
    bool valid() const { return cd_ != reinterpret_cast<iconv_t>(-1); }

    // Converts everything it can; an unconvertible input byte is replaced and skipped. From
    // UTF-8 the whole character is skipped, so one unmappable character gives one replacement.
    std::string convert(std::string_view in, std::string_view replacement, bool utf8Source = false) {
        std::string out;
        // A descriptor that failed to open, such as one for an unknown encoding name, gives empty
        // output.
        if (!valid()) return out;
        // Each pass gets a generous buffer. When output still does not fit, E2BIG makes the loop
        // keep what was produced and resume where iconv stopped.
        std::vector<char> buf(in.size() * 4 + 16);
        char* src = const_cast<char*>(in.data());
        size_t srcLeft = in.size();
        while (srcLeft > 0) {
            char* dst = buf.data();
            size_t dstLeft = buf.size();
            size_t r = ::iconv(cd_, &src, &srcLeft, &dst, &dstLeft);
            out.append(buf.data(), static_cast<size_t>(dst - buf.data()));
            if (r == static_cast<size_t>(-1)) {
                if (errno == E2BIG) continue;
                // On invalid or incomplete input, adds the replacement, steps past the bad byte
                // (and its continuation bytes for a UTF-8 source), then resets the converter
                // state.
                out.append(replacement);
                do {
                    ++src;
                    --srcLeft;
                } while (utf8Source && srcLeft > 0 && (static_cast<unsigned char>(*src) & 0xC0) == 0x80);
                ::iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

}  // namespace

bool isValidUtf8(std::string_view s) {
    size_t i = 0;
    while (i < s.size()) {
        auto c = static_cast<unsigned char>(s[i]);
        size_t len;
        uint32_t cp;
        if (c < 0x80) { ++i; continue; }
        if ((c & 0xE0) == 0xC0) { len = 2; cp = c & 0x1F; }
        else if ((c & 0xF0) == 0xE0) { len = 3; cp = c & 0x0F; }
        else if ((c & 0xF8) == 0xF0) { len = 4; cp = c & 0x07; }
        else return false;
        // A sequence cut off by the end of the string is invalid.
        if (i + len > s.size()) return false;
        for (size_t k = 1; k < len; ++k) {
            auto cc = static_cast<unsigned char>(s[i + k]);
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        // Rejects overlong forms, surrogates and values past 0x10FFFF. For example, C0 80 decodes
        // to 0 in two bytes and fails, and ED A0 80 decodes to 0xD800 and fails.
        if ((len == 2 && cp < 0x80) || (len == 3 && cp < 0x800) || (len == 4 && cp < 0x10000) ||
            cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))
            return false;
        i += len;
    }
    return true;
}

std::string fromStoredText(std::string_view bytes) {
    if (isValidUtf8(bytes)) return std::string(bytes);
    return Iconv("UTF-8", "CP932").convert(bytes, "\xEF\xBF\xBD");
}

std::string toCp932(std::string_view utf8) { return Iconv("CP932", "UTF-8").convert(utf8, "?", true); }

std::u16string utf8ToUtf16(std::string_view utf8) {
    std::string raw = Iconv("UTF-16LE", "UTF-8").convert(utf8, "\xFD\xFF", true);
    // Reassembles little-endian byte pairs; an odd trailing byte is dropped.
    std::u16string out(raw.size() / 2, u'\0');
    for (size_t i = 0; i < out.size(); ++i)
        out[i] = static_cast<char16_t>(static_cast<unsigned char>(raw[2 * i]) |
                                       (static_cast<unsigned char>(raw[2 * i + 1]) << 8));
    return out;
}

std::string utf16ToUtf8(std::u16string_view utf16) {
    // Splits each unit into its low byte then its high byte, to match the UTF-16LE source.
    std::string raw(utf16.size() * 2, '\0');
    for (size_t i = 0; i < utf16.size(); ++i) {
        raw[2 * i] = static_cast<char>(utf16[i] & 0xFF);
        raw[2 * i + 1] = static_cast<char>(utf16[i] >> 8);
    }
    return Iconv("UTF-8", "UTF-16LE").convert(raw, "\xEF\xBF\xBD");
}

}  // namespace vardo
