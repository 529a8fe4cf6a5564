// What the audio job tests read back from a written disc: each track's samples from the
// disc's cue export, compared with a source exactly or within a decoder's rounding.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "test_support.h"

namespace vardo::app::test {

inline constexpr size_t kCdSector = 2352;

// The start of every track (INDEX 01) in a cue sheet, in sectors.
inline std::vector<size_t> trackStarts(const std::string& cue) {
    std::vector<size_t> starts;
    static const std::regex index(R"(INDEX 01 (\d+):(\d+):(\d+))");
    for (auto it = std::sregex_iterator(cue.begin(), cue.end(), index); it != std::sregex_iterator(); ++it)
        starts.push_back((std::stoul((*it)[1]) * 60 + std::stoul((*it)[2])) * 75 + std::stoul((*it)[3]));
    return starts;
}

// The largest difference between two runs of 16-bit samples over the length of `expected`.
inline int largestDifference(const std::vector<uint8_t>& disc, size_t from, const std::vector<uint8_t>& expected) {
    int largest = 0;
    for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        if (from + i + 1 >= disc.size()) return 65536;
        const int a = int16_t(disc[from + i] | disc[from + i + 1] << 8);
        const int b = int16_t(expected[i] | expected[i + 1] << 8);
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

// The samples of track `n` (1-based) of a written disc, from its cue export and raw image.
inline std::vector<uint8_t> trackAudio(const std::filesystem::path& cue, size_t n) {
    const auto sheet = readBytes(cue);
    const auto starts = trackStarts(std::string(sheet.begin(), sheet.end()));
    const auto image = readBytes(cue.parent_path() / (cue.stem().string() + ".bin"));
    if (n == 0 || n > starts.size()) return {};
    const size_t from = starts[n - 1] * kCdSector;
    const size_t to = n < starts.size() ? starts[n] * kCdSector : image.size();
    if (from > image.size() || to > image.size() || to < from) return {};
    return {image.begin() + long(from), image.begin() + long(to)};
}

}  // namespace vardo::app::test
