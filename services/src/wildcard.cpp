/*
 * Glob helpers for file searches. '*' matches any run of characters and '?' matches any one
 * character, compared case-sensitively; splitPattern separates the folder from the name pattern.
 */
#include "wildcard.h"

namespace qosub {

bool hasWildcard(std::string_view text) { return text.find_first_of("*?") != std::string_view::npos; }

bool matchesPattern(std::string_view pattern, std::string_view name) {
    // "*.*" matches every name, including names without a dot.
    if (pattern == "*.*") return true;
    // Iterative glob with one backtrack point: linear in practice, no recursion depth.
    size_t p = 0, n = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || pattern[p] == name[n])) {
            ++p;
            ++n;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            // On a mismatch, the last star takes one more name character and matching resumes
            // after it.
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    // Trailing stars match an empty remainder.
    return p == pattern.size();
}

SearchPattern splitPattern(std::string_view pattern) {
    size_t slash = pattern.find_last_of('/');
    if (slash == std::string_view::npos) return {".", std::string(pattern)};
    std::string folder(pattern.substr(0, slash));
    if (folder.empty()) folder = "/";
    return {folder, std::string(pattern.substr(slash + 1))};
}

}  // namespace qosub
