// `vardo decode` and `vardo encode` end to end, their outputs read back by ffprobe and ffmpeg.
#include <gtest/gtest.h>

#include <filesystem>

#include "command.h"
#include "fixtures.h"

namespace vardo::tools {
int runDecodeCommand(Args args);
int runEncodeCommand(Args args);
}  // namespace vardo::tools

namespace vardo::audio::test {
namespace {

int call(int (*command)(tools::Args), std::vector<std::string> args) {
    std::vector<std::string_view> views(args.begin(), args.end());
    return command(views);
}

class QoWaveCommands : public ::testing::Test {
protected:
    void SetUp() override {
        run("sox -n -r 44100 -c 2 -b 16 " + shellQuote(dir.file("in.wav")) + " synth 1.7 sine 440 sine 990");
        run("lame --quiet -V 3 " + shellQuote(dir.file("in.wav")) + " " + shellQuote(dir.file("in.mp3")));
    }
    TempDir dir;
};

TEST_F(QoWaveCommands, DecodeWritesTheTrackAsCdAudioWav) {
    ASSERT_EQ(call(tools::runDecodeCommand, {dir.file("in.wav"), "-o", dir.file("same.wav")}), 0);
    auto in = readBytes(dir.file("in.wav")), out = readBytes(dir.file("same.wav"));
    // 1.7 s is 127.5 sectors: the last one is completed with silence.
    ASSERT_EQ(out.size(), 44u + 128 * 2352);
    EXPECT_TRUE(std::equal(in.begin() + 44, in.end(), out.begin() + 44));
    EXPECT_EQ(ffmpegPcm(dir.file("same.wav")).size(), 128u * 588 * 2);

    ASSERT_EQ(call(tools::runDecodeCommand, {dir.file("in.mp3"), "-o", dir.file("mp3.wav")}), 0);
    std::string info = run("ffprobe -v error -show_entries stream=codec_name,sample_rate,channels -of csv=p=0 " +
                           shellQuote(dir.file("mp3.wav")));
    EXPECT_EQ(info, "pcm_s16le,44100,2\n");
    EXPECT_GT(bestCorrelation(ffmpegPcm(dir.file("in.mp3")), ffmpegPcm(dir.file("mp3.wav")), 0, nullptr), 0.99);
}

TEST_F(QoWaveCommands, EncodeWritesConstantRateMp3) {
    ASSERT_EQ(call(tools::runEncodeCommand, {dir.file("in.wav"), "-o", dir.file("out.mp3"), "--kbps", "192"}), 0);
    std::string info = run("ffprobe -v error -show_entries stream=codec_name,bit_rate:format=duration -of csv=p=0 " +
                           shellQuote(dir.file("out.mp3")));
    EXPECT_EQ(info.substr(0, info.find('\n')), "mp3,192000");
    EXPECT_NEAR(std::stod(info.substr(info.find('\n') + 1)), 1.7, 0.1);
    int lag = 0;
    EXPECT_GT(bestCorrelation(ffmpegPcm(dir.file("in.wav")), ffmpegPcm(dir.file("out.mp3")), 2400, &lag), 0.98);
}

TEST_F(QoWaveCommands, FailuresSayNoAndLeaveEarlierOutputAlone) {
    writeBytes(dir.file("random.mp3"), std::vector<uint8_t>(20000, 0x37));
    writeBytes(dir.file("old.out"), {'o', 'l', 'd'});
    const std::vector<std::string> failing[] = {
        {dir.file("missing.wav"), "-o", dir.file("old.out")},
        {dir.file("random.mp3"), "-o", dir.file("old.out")},
        {dir.file("in.wav")},
        {dir.file("in.wav"), "-o", dir.file("old.out"), "--kbps", "100"},
        {dir.file("in.wav"), "-o", dir.file("no/such/folder/x")},
    };
    for (const auto& args : failing) {
        EXPECT_EQ(call(tools::runDecodeCommand, args), 1) << args[0];
        EXPECT_EQ(call(tools::runEncodeCommand, args), 1) << args[0];
    }
    EXPECT_EQ(readBytes(dir.file("old.out")), (std::vector<uint8_t>{'o', 'l', 'd'}));
    // No partial files are left behind.
    int files = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir.file(""))) files += e.is_regular_file() ? 1 : 0;
    EXPECT_EQ(files, 4);
}

}  // namespace
}  // namespace vardo::audio::test
