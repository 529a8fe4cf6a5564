/*
 * Cuts text at a UTF-8 character boundary and copies it, NUL-terminated, into a caller's fixed
 * buffer.
 */
#include "out_text.h"

#include <cstring>

namespace qosub {

size_t utf8CutPoint(std::string_view text, size_t limit) {
    if (text.size() <= limit) return text.size();
    size_t cut = limit;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return cut;
}

void copyOut(char* buffer, size_t capacity, std::string_view text) {
    if (!buffer || capacity == 0) return;
    size_t n = utf8CutPoint(text, capacity - 1);
    std::memcpy(buffer, text.data(), n);
    buffer[n] = '\0';
}

}  // namespace qosub
