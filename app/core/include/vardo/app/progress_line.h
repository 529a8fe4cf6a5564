// Progress of long work for a command line: one line rewritten in place when the output is
// a terminal, and nothing at all when it is not, so that scripts and logs get no carriage
// returns and no percentages.
#pragma once
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

namespace vardo::app {

class ProgressLine {
public:
    explicit ProgressLine(std::FILE* out);  // shown when `out` is a terminal
    ProgressLine(std::FILE* out, bool enabled);
    ~ProgressLine() { finish(); }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    bool enabled() const { return enabled_; }
    void show(std::string_view text);
    // "what: 42% (420 of 1000 blocks)"
    void show(std::string_view what, int64_t done, int64_t total);
    // Erases the line, so that other output begins at the start of a line.
    void clear();
    // Leaves the last line standing and moves to the next one.
    void finish();

private:
    std::FILE* out_;
    bool enabled_;
    std::string shown_;
};

// "what: 42% (420 of 1000 blocks)"; 0% while the total is not known.
std::string progressText(std::string_view what, int64_t done, int64_t total);

}  // namespace vardo::app
