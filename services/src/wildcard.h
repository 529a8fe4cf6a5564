// Directory-search patterns as the program writes them: "*" and "?" in the last component.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace qosub {

// "*.*" matches every name, with or without a dot, as it always has for the program.
bool matchesPattern(std::string_view pattern, std::string_view name);
bool hasWildcard(std::string_view text);

struct SearchPattern {
    std::filesystem::path folder;  // "." when the pattern has none
    std::string namePattern;
};
SearchPattern splitPattern(std::string_view pattern);

}  // namespace qosub
