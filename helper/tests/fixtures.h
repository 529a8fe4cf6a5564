// Small discs and sources made at test time in a private temporary folder.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

namespace qohelper::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir();
    ~TempDir();
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

// Runs a shell command; returns its exit status and puts stdout+stderr in `output`.
int run(const std::string& command, std::string* output = nullptr);
bool haveTool(const std::string& name);

fs::path writeText(const fs::path& file, const std::string& text);
std::vector<uint8_t> readBytes(const fs::path& file);

// A stereo 44.1 kHz sine of `seconds` (sox): WAVE, or raw big-endian samples.
fs::path makeWav(const fs::path& file, double seconds, int hz);
fs::path makeRawBigEndian(const fs::path& file, double seconds, int hz);
// A small ISO 9660 image with a few files (genisoimage).
fs::path makeIso(const fs::path& dir, const std::string& name);

// The audio .toc the tests press: three tracks with a 2 s pregap on track 2 (silence), a
// 30-block pregap inside track 3's file, an index 2, ISRCs, MCN, copy and pre-emphasis
// flags and CD-TEXT for the disc and each track. Writes its sources into `dir`.
fs::path makeAudioToc(const fs::path& dir);

}  // namespace qohelper::test
