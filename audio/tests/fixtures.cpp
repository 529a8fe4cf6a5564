/*
 * Shared helpers for the audio tests: a scratch directory, shell commands run through popen with
 * their output captured, whole-file byte reads and writes, and comparison of 16-bit sample
 * streams. Inputs are made and outputs judged by running sox, ffmpeg, ffprobe and lame through
 * run, and the paths in commands built here pass through shellQuote. Decoded audio is written to a
 * raw file next to its input, read back through samplesOf and then removed. overlap, correlationAt
 * and bestCorrelation compare two interleaved stereo streams at a lag given in frames: the lag is
 * found on a window from the middle, then the whole overlap is scored.
 */
#include "fixtures.h"

#include <sys/wait.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace vardo::audio::test {

TempDir::TempDir() {
    // mkdtemp replaces the trailing XXXXXX in place, so the string's own buffer is passed to it.
    std::string pattern = (std::filesystem::temp_directory_path() / "qowave-XXXXXX").string();
    if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

TempDir::~TempDir() {
    std::error_code ec;
    // The error_code form keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(path_, ec);
}

std::string shellQuote(const std::string& path) {
    std::string q = "'";
    // Inside single quotes only the quote itself is special, so it is closed, escaped and
    // reopened: it's becomes 'it'\''s'.
    for (char c : path) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return q + "'";
}

std::string run(const std::string& command) {
    // stderr is merged into the captured text, so a failure's message shows what the tool printed.
    FILE* p = popen((command + " 2>&1").c_str(), "r");
    if (!p) throw std::runtime_error("cannot run: " + command);
    std::string out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    int status = pclose(p);
    // A tool killed by a signal counts as failed, as does a nonzero exit.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) throw std::runtime_error(command + " failed:\n" + out);
    return out;
}

std::vector<uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened yields an empty vector instead of an error.
    return {std::istreambuf_iterator<char>(in), {}};
}

void writeBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

std::vector<int16_t> samplesOf(const std::vector<uint8_t>& bytes) {
    std::vector<int16_t> s(bytes.size() / 2);
    // Little-endian pairs: bytes 0x00 0x80 give 0x8000, which is -32768; an odd last byte is
    // dropped.
    for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(uint16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8)));
    return s;
}

std::vector<int16_t> ffmpegPcm(const std::string& path, const std::string& filter) {
    std::string raw = path + ".ffmpeg.raw";
    run("ffmpeg -v error -nostdin -y -i " + shellQuote(path) + (filter.empty() ? "" : " -af " + shellQuote(filter)) +
        " -f s16le -ar 44100 -ac 2 " + shellQuote(raw));
    auto s = samplesOf(readBytes(raw));
    std::filesystem::remove(raw);
    return s;
}

std::vector<std::vector<int16_t>> ffmpegPcmAll(const std::vector<std::pair<std::string, std::string>>& filesAndFilters) {
    std::string inputs, outputs;
    for (size_t i = 0; i < filesAndFilters.size(); ++i) {
        const auto& [file, filter] = filesAndFilters[i];
        inputs += " -i " + shellQuote(file);
        // Each input's audio goes by its index to its own raw output, with its own filter.
        outputs += " -map " + std::to_string(i) + ":a" + (filter.empty() ? "" : " -af " + shellQuote(filter)) +
                   " -f s16le -ar 44100 -ac 2 " + shellQuote(file + ".ffmpeg.raw");
    }
    run("ffmpeg -v error -nostdin -y" + inputs + outputs);
    std::vector<std::vector<int16_t>> result;
    for (const auto& [file, filter] : filesAndFilters) {
        result.push_back(samplesOf(readBytes(file + ".ffmpeg.raw")));
        std::filesystem::remove(file + ".ffmpeg.raw");
    }
    return result;
}

int64_t ffprobeMilliseconds(const std::string& path) {
    std::string out = run("ffprobe -v error -show_entries format=duration -of csv=p=0 " + shellQuote(path));
    // Truncated, not rounded: 2.9999 s gives 2999.
    return int64_t(std::stod(out) * 1000);
}

namespace {

// Pairs a[i] with b[i + 2 * lag] (lag in stereo frames) for i in [from, to) where both exist.
template <class F>
void overlap(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int lag, F&& f, long from = 0,
             long to = -1) {
    // Indices count samples, two per stereo frame, so lag -3 gives a shift of -6 and pairing
    // starts at a[6].
    long shift = 2L * lag;
    long begin = std::max(from, -shift);
    // The range stops where b runs out after the shift, or at to when one is given.
    long end = std::min(to < 0 ? long(a.size()) : to, long(b.size()) - shift);
    for (long i = begin; i < end; ++i) f(double(a[size_t(i)]), double(b[size_t(i + shift)]));
}

}  // namespace

namespace {

double correlationAt(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int lag, long from, long to) {
    double ab = 0, aa = 0, bb = 0;
    overlap(
        a, b, lag,
        [&](double x, double y) {
            ab += x * y;
            aa += x * x;
            bb += y * y;
        },
        from, to);
    // Returns -1 when either side is silent or nothing overlaps, which is below any real
    // correlation.
    return (aa > 0 && bb > 0) ? ab / std::sqrt(aa * bb) : -1;
}

}  // namespace

double bestCorrelation(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int maxLag, int* bestLag) {
    // The lag is found on a window from the middle, the correlation then taken over everything.
    long mid = long(a.size() / 2) & ~1L;
    long from = std::max(0L, mid - 2048), to = std::min(long(a.size()), mid + 2048);
    // Starting at -2 lets even a lag scoring -1 be taken; on ties the strict comparison keeps the
    // most negative lag.
    double best = -2;
    int found = 0;
    for (int lag = -maxLag; lag <= maxLag; ++lag) {
        double c = correlationAt(a, b, lag, from, to);
        if (c > best) {
            best = c;
            found = lag;
        }
    }
    if (bestLag) *bestLag = found;
    return correlationAt(a, b, found, 0, -1);
}

double relativeError(const std::vector<int16_t>& a, const std::vector<int16_t>& b, int lag) {
    double dd = 0, aa = 0;
    overlap(a, b, lag, [&](double x, double y) {
        dd += (x - y) * (x - y);
        aa += x * x;
    });
    // Returns 1 when a is silent, as if b differed from it completely.
    return aa > 0 ? std::sqrt(dd / aa) : 1;
}

}  // namespace vardo::audio::test
