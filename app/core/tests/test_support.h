// Shared fixtures of the application core tests.
#pragma once
#include <unistd.h>

#include <cstdint>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "vardo/app/prompter.h"

namespace vardo::app::test {

// A folder of its own per test, removed afterwards.
class TempDir {
public:
    TempDir() {
        std::string tmpl = (std::filesystem::temp_directory_path() / "vardo-core-XXXXXX").string();
        path_ = mkdtemp(tmpl.data());
    }
    ~TempDir() {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
    }
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

inline std::vector<uint8_t> readBytes(const std::filesystem::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline void writeBytes(const std::filesystem::path& p, const std::vector<uint8_t>& bytes) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Records what the logic tells and answers its questions from a script.
class ScriptedPrompter : public Prompter {
public:
    std::vector<std::string> told;
    std::vector<std::string> asked;
    std::deque<Answer> answers;

    void tell(std::string_view text, MessageIcon) override { told.emplace_back(text); }
    Answer ask(std::string_view text, Buttons, MessageIcon, Answer defaultAnswer) override {
        asked.emplace_back(text);
        if (answers.empty()) return defaultAnswer;
        Answer a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace vardo::app::test
