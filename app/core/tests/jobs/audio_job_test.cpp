// An audio job of a WAV and an MP3 file: the written disc, exported as a cue sheet and its
// raw image, holds two audio tracks (cd-info) whose samples are the sources' own: the WAV
// byte for byte, the MP3 as ffmpeg decodes it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <regex>

#include "job_checks.h"

namespace vardo::app::test {
namespace {

constexpr size_t kSector = 2352;

// The start of every track (INDEX 01) in a cue sheet, in sectors.
std::vector<size_t> trackStarts(const std::string& cue) {
    std::vector<size_t> starts;
    static const std::regex index(R"(INDEX 01 (\d+):(\d+):(\d+))");
    for (auto it = std::sregex_iterator(cue.begin(), cue.end(), index); it != std::sregex_iterator(); ++it)
        starts.push_back((std::stoul((*it)[1]) * 60 + std::stoul((*it)[2])) * 75 + std::stoul((*it)[3]));
    return starts;
}

// The largest difference between two runs of 16-bit samples over the length of `expected`.
int largestDifference(const std::vector<uint8_t>& disc, size_t from, const std::vector<uint8_t>& expected) {
    int largest = 0;
    for (size_t i = 0; i + 1 < expected.size(); i += 2) {
        if (from + i + 1 >= disc.size()) return 65536;
        const int a = int16_t(disc[from + i] | disc[from + i + 1] << 8);
        const int b = int16_t(expected[i] | expected[i + 1] << 8);
        largest = std::max(largest, std::abs(a - b));
    }
    return largest;
}

class AudioJob : public JobOnServiceTest {};

TEST_F(AudioJob, WavAndMp3TracksReadBackAsTheirSources) {
    if (IsSkipped()) return;
    for (const char* tool : {"sox", "lame", "ffmpeg", "cd-info"})
        if (!haveProgram(tool)) GTEST_SKIP() << tool << " is not installed";
    std::string out;
    const auto wav = dir / "one.wav", mp3 = dir / "two.mp3";
    ASSERT_EQ(runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "2", "sine", "440"}, &out), 0) << out;
    ASSERT_EQ(runProgram({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", (dir / "two.wav").string(), "synth", "3",
                          "sine", "660", "vol", "0.5"},
                         &out),
              0)
        << out;
    ASSERT_EQ(runProgram({"lame", "--quiet", (dir / "two.wav").string(), mp3.string()}, &out), 0) << out;
    // The references: the WAV's samples, and the MP3 decoded by a decoder other than ours.
    ASSERT_EQ(runProgram({"sox", wav.string(), "-t", "raw", (dir / "one.raw").string()}, &out), 0) << out;
    ASSERT_EQ(runProgram({"ffmpeg", "-loglevel", "error", "-y", "-i", mp3.string(), "-f", "s16le", "-ar", "44100", "-ac",
                          "2", (dir / "two.raw").string()},
                         &out),
              0)
        << out;
    newDisc("blank.disc");
    serve("[adapter 1]\nbus = scsi\n" +
          busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "blank.disc").string()));
    ASSERT_EQ(vardo({"job", "new", "audio", "-o", (dir / "job.qoj").string(), "--source", wav.string(), "--source",
                     mp3.string(), "--recorders", "0", "--copies", "1", "--action", "2"},
                    &out),
              0)
        << out;
    ASSERT_EQ(vardo({"run", (dir / "job.qoj").string(), "--time-scale-permille", "0"}, &out), 0) << out;
    EXPECT_EQ(logCodes(out), (std::vector<int>{105, 115, 106, 107, 109})) << out;
    EXPECT_NE(out.find("2トラック"), std::string::npos) << out;

    const auto cue = dir / "written.cue";
    ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", (dir / "blank.disc").string(), "--cue",
                          cue.string()},
                         &out),
              0)
        << out;
    std::string info;
    EXPECT_EQ(runProgram({"cd-info", "--no-device-info", "--no-cddb", "--cue-file", cue.string()}, &info), 0) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\n\s*1: \S+\s+\d+ audio)"))) << info;
    EXPECT_TRUE(std::regex_search(info, std::regex(R"(\n\s*2: \S+\s+\d+ audio)"))) << info;

    const auto bytes = readBytes(cue);
    const auto starts = trackStarts(std::string(bytes.begin(), bytes.end()));
    ASSERT_EQ(starts.size(), 2u) << std::string(bytes.begin(), bytes.end());
    const auto image = readBytes(dir / "written.bin");
    const auto one = readBytes(dir / "one.raw"), two = readBytes(dir / "two.raw");
    ASSERT_GE(image.size(), starts[0] * kSector + one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), image.begin() + long(starts[0] * kSector)))
        << "the WAV track differs from its source";
    // Decoders may round the last bit differently.
    EXPECT_LE(largestDifference(image, starts[1] * kSector, two), 2) << "the MP3 track differs from its decoding";
}

}  // namespace
}  // namespace vardo::app::test
