// What the end-to-end job tests look at afterwards: the log's event codes in their order and
// the discs, exported by the drive service's tool and read with outside tools.
#pragma once
#include <regex>
#include <string>
#include <vector>

#include "service_bus.h"

namespace vardo::app::test {

// The event codes of `vardo run`'s log lines (" 105 - date time message"), in order.
inline std::vector<int> logCodes(const std::string& output) {
    std::vector<int> codes;
    static const std::regex line(R"(^ (\d{3}) - )");
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos) end = output.size();
        std::smatch m;
        const std::string text = output.substr(start, end - start);
        if (std::regex_search(text, m, line)) codes.push_back(std::stoi(m[1]));
        start = end + 1;
    }
    return codes;
}

class JobOnServiceTest : public ServiceBusTest {
protected:
    void SetUp() override {
        if (!built({"QoHelper", "libQo.so", "libQoMas.so", "vardo"}))
            GTEST_SKIP() << bin << " lacks the drive service, the engine or vardo";
    }

    // The disc exported by the drive service's tool ("--cue", "--toc" or "--iso") to `out`.
    void exportDisc(const std::filesystem::path& disc, const char* format, const std::filesystem::path& out) {
        std::string text;
        ASSERT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", disc.string(), format, out.string()}, &text), 0)
            << disc << ": " << text;
    }

    // The files of the disc's data session, extracted with osirrox into a new folder.
    std::filesystem::path extractDisc(const std::filesystem::path& disc) {
        const auto iso = dir / (disc.stem().string() + ".iso");
        const auto out = dir / (disc.stem().string() + ".files");
        std::string text;
        EXPECT_EQ(runProgram({(bin / "QoHelper").string(), "disc", "export", disc.string(), "--iso", iso.string()}, &text), 0)
            << disc << ": " << text;
        EXPECT_EQ(runProgram({"osirrox", "-indev", iso.string(), "-extract", "/", out.string()}, &text), 0) << text;
        // Extracted folders may come out read-only, which would keep the test's folder.
        runProgram({"chmod", "-R", "u+w", out.string()});
        return out;
    }

    // diff -r between two folders; empty when they hold the same files.
    static std::string folderDifference(const std::filesystem::path& a, const std::filesystem::path& b) {
        std::string text;
        if (runProgram({"diff", "-r", a.string(), b.string()}, &text) == 0) return {};
        return text.empty() ? "diff failed" : text;
    }
};

}  // namespace vardo::app::test
