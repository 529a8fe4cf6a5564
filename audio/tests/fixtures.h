// Test inputs made at test time by outside tools, and outside tools' view of our outputs.
#pragma once
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace vardo::audio::test {

class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string file(const std::string& name) const { return (path_ / name).string(); }

private:
    std::filesystem::path path_;
};

// Runs a shell command; throws with its output when it fails.
std::string run(const std::string& command);
std::string shellQuote(const std::string& path);

std::vector<uint8_t> readBytes(const std::string& path);
void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes);

// ffmpeg's decoding of a file as 44100 Hz 16-bit stereo, after the given audio filter.
std::vector<int16_t> ffmpegPcm(const std::string& path, const std::string& filter = "");

// The same for several files in one run of ffmpeg, which is slow to start.
std::vector<std::vector<int16_t>> ffmpegPcmAll(const std::vector<std::pair<std::string, std::string>>& filesAndFilters);

// ffprobe's playing time of a file, in milliseconds.
int64_t ffprobeMilliseconds(const std::string& path);

// Interleaved 16-bit samples from little-endian bytes.
std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes);

// Normalised correlation of a and b over their common length with b shifted by `lag`
// stereo frames, maximised over lags in [-maxLag, maxLag]; `bestLag` gets the lag.
double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag, int* bestLag);

// The difference's RMS relative to a's RMS, at a given lag.
double relativeError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int lag);

}  // namespace vardo::audio::test
