// The VideoCD job tests' streams and what they read back: two NTSC streams and one PAL
// stream made by ffmpeg, and a written disc's cue export that vcd-info reads cleanly and
// vcdxrip takes apart into the streams again.
#pragma once
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "job_checks.h"

namespace vardo::app::test {

inline constexpr const char* kVideoCdStreams[] = {"a.mpg", "b.mpg", "c.mpg"};

// a.mpg and b.mpg (NTSC), c.mpg (PAL), `seconds` long; an empty text, or what failed.
inline std::string makeVideoCdStreams(const std::filesystem::path& dir, int seconds) {
    const char* targets[][2] = {{"ntsc-vcd", "352x240"}, {"ntsc-vcd", "352x240"}, {"pal-vcd", "352x288"}};
    std::string out;
    for (size_t k = 0; k < std::size(kVideoCdStreams); ++k) {
        const std::string length = std::to_string(seconds);
        if (runProgram({"ffmpeg", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                        "testsrc=duration=" + length + ":size=" + targets[k][1], "-f", "lavfi", "-i",
                        "sine=duration=" + length, "-target", targets[k][0], (dir / kVideoCdStreams[k]).string()},
                       &out) != 0)
            return out;
    }
    return {};
}

// The disc exported as `cue` holds the three streams of makeVideoCdStreams in order.
inline void expectVideoCdDisc(const std::filesystem::path& dir, const std::filesystem::path& cue) {
    std::string info;
    EXPECT_EQ(runProgram({"vcd-info", "--no-banner", "--cue-file", cue.string()}, &info), 0) << info;
    EXPECT_NE(info.find("VCD 2.0"), std::string::npos) << info;
    EXPECT_EQ(info.find("WARN"), std::string::npos) << info;
    EXPECT_EQ(info.find("ERROR"), std::string::npos) << info;

    const auto rip = dir / "rip";
    std::filesystem::create_directories(rip);
    std::string ripped;
    EXPECT_EQ(runProgram({"sh", "-c", "cd \"$0\" && vcdxrip --cue-file \"$1\"", rip.string(), cue.string()}, &ripped), 0)
        << ripped;
    for (size_t k = 0; k < std::size(kVideoCdStreams); ++k) {
        char name[32];
        std::snprintf(name, sizeof name, "avseq%02zu.mpg", k + 1);
        EXPECT_EQ(readBytes(rip / name), readBytes(dir / kVideoCdStreams[k])) << name << "\n" << ripped;
    }
}

}  // namespace vardo::app::test
