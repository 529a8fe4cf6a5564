// Copying results into the caller's fixed-size buffers.
#pragma once
#include <cstddef>
#include <string_view>

namespace qosub {

// Writes `text` cut to fit `capacity` bytes with its NUL; a cut never splits a UTF-8 character.
// Null buffers are skipped, since the outputs are optional.
void copyOut(char* buffer, size_t capacity, std::string_view text);
// Where a cut of `text` at `limit` bytes must fall so that no UTF-8 character is split.
size_t utf8CutPoint(std::string_view text, size_t limit);

}  // namespace qosub
