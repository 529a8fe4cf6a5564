// What the audio job tests read back from a written disc: each track's samples from the
// disc's cue export, compared with a source exactly or within a decoder's rounding.
#pragma once
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <regex>
#include <string>
#include <vector>

#include "job_checks.h"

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

// The sources of the composed audio job: one.wav (sox), two.mp3 and three.wma (ffmpeg), each
// 2 s, with their references one.raw (the WAV's own samples), two.raw and three.raw (as ffmpeg
// decodes them); and pressed.disc, a pressed audio disc of one 5 s track whose samples are
// pressed.bin. Returns an empty text, or what failed.
inline std::string makeComposedSources(const std::filesystem::path& dir, const std::filesystem::path& bin) {
    std::string out;
    auto run = [&out](const std::vector<std::string>& args) { return runProgram(args, &out) == 0; };
    const auto wav = dir / "one.wav", mp3 = dir / "two.mp3", wma = dir / "three.wma";
    if (!run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", wav.string(), "synth", "2", "sine", "440"})) return out;
    for (const auto& [file, codec] : {std::pair{mp3, "libmp3lame"}, std::pair{wma, "wmav2"}})
        if (!run({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i", "sine=frequency=660:duration=2", "-ar", "44100",
                  "-ac", "2", "-c:a", codec, file.string()}))
            return out;
    if (!run({"sox", wav.string(), "-t", "raw", (dir / "one.raw").string()})) return out;
    for (const auto& f : {mp3, wma})
        if (!run({"ffmpeg", "-loglevel", "error", "-y", "-i", f.string(), "-f", "s16le", "-ar", "44100", "-ac", "2",
                  (dir / (f.stem().string() + ".raw")).string()}))
            return out;
    if (!run({"sox", "-n", "-r", "44100", "-c", "2", "-b", "16", "-t", "raw", (dir / "pressed.bin").string(), "synth", "5",
              "sine", "550"}))
        return out;
    std::ofstream(dir / "pressed.cue") << "FILE \"pressed.bin\" BINARY\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    if (!run({(bin / "QoHelper").string(), "disc", "press", (dir / "pressed.cue").string(), "-o",
              (dir / "pressed.disc").string()}))
        return out;
    return {};
}

// The bus of the composed job: two recorders of different classes with blanks a.disc and
// b.disc, and a reader holding pressed.disc.
inline std::string composedBus(const std::filesystem::path& dir) {
    return "[adapter 1]\nbus = scsi\n" +
           busDevice(1, 1, "PLEXTOR", "CD-R   PX-W8432T", "1.09", "cd", (dir / "a.disc").string()) +
           busDevice(1, 2, "RICOH", "CD-R/RW MP8040A", "1.20", "cd", (dir / "b.disc").string()) +
           busDevice(1, 3, "HP", "CD-Writer+ 9100c", "1.0a", "cd", (dir / "pressed.disc").string());
}

// A disc written from the composed job (UPC 4006381333931; ISRCs JPABC0012345 on track 1 and
// USXYZ9900001 on track 3; pregaps 75 before track 2 and 225 before track 3; CD-TEXT "Album
// Title" by "The Band" with the titles "First Song" … "Fourth Song"), exported as a .toc and a
// cue sheet: cdrdao and cd-info read them, and every track sounds as its source.
inline void expectComposedDisc(const std::filesystem::path& dir, const std::string& disc,
                               const std::function<void(const std::filesystem::path&, const char*,
                                                        const std::filesystem::path&)>& exportDisc) {
    SCOPED_TRACE(disc);
    const auto toc = dir / (disc + ".toc"), cue = dir / (disc + ".cue");
    exportDisc(dir / (disc + ".disc"), "--toc", toc);
    exportDisc(dir / (disc + ".disc"), "--cue", cue);
    std::string shown, info;
    EXPECT_EQ(runProgram({"cdrdao", "show-toc", toc.string()}, &shown), 0) << shown;
    EXPECT_NE(shown.find("CATALOG NUMBER: 4006381333931"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ISRC JP ABC 00 12345"), std::string::npos) << shown;
    EXPECT_NE(shown.find("ISRC US XYZ 99 00001"), std::string::npos) << shown;
    EXPECT_NE(shown.find("PREGAP 00:01:00(    75)"), std::string::npos) << "track 2's pregap\n" << shown;
    EXPECT_NE(shown.find("PREGAP 00:03:00(   225)"), std::string::npos) << "track 3's pregap\n" << shown;
    // libcdio finds the toc's data file from the working folder.
    EXPECT_EQ(runProgram({"sh", "-c", "cd \"$0\" && cd-info --no-device-info --no-cddb --toc-file \"$1\"", dir.string(),
                          toc.filename().string()},
                         &info),
              0)
        << info;
    for (const char* text : {"Album Title", "The Band", "First Song", "Second Song", "Third Song", "Fourth Song"})
        EXPECT_NE(info.find(text), std::string::npos) << text << "\n" << info;
    EXPECT_NE(info.find("4006381333931"), std::string::npos) << info;

    const auto one = readBytes(dir / "one.raw");
    const auto first = trackAudio(cue, 1);
    ASSERT_GE(first.size(), one.size());
    EXPECT_TRUE(std::equal(one.begin(), one.end(), first.begin())) << "the WAV track differs from its source";
    const auto pressed = readBytes(dir / "pressed.bin");
    const auto fourth = trackAudio(cue, 4);
    ASSERT_GE(fourth.size(), pressed.size());
    EXPECT_TRUE(std::equal(pressed.begin(), pressed.end(), fourth.begin())) << "the disc track differs from its source";
    for (const auto& [name, n] : {std::pair{"two", 2}, std::pair{"three", 3}}) {
        const auto reference = readBytes(dir / (std::string(name) + ".raw"));
        const auto track = trackAudio(cue, size_t(n));
        ASSERT_GE(track.size() + kCdSector, reference.size()) << name;
        // Decoders may round the last bit differently.
        const std::vector<uint8_t> heard(reference.begin(), reference.begin() + long(std::min(reference.size(), track.size())));
        EXPECT_LE(largestDifference(track, 0, heard), 2) << name << " differs from its decoding";
    }
}

}  // namespace vardo::app::test
