/*
 * Keeps one status line on a terminal stream, redrawn in place. Nothing is written when the stream
 * is not a terminal or output was turned off. The text last shown is remembered, so a repeat is
 * skipped and clear or finish act only while something is on screen.
 */
#include "vardo/app/progress_line.h"

#include <unistd.h>

namespace vardo::app {

ProgressLine::ProgressLine(std::FILE* out) : ProgressLine(out, out && ::isatty(::fileno(out)) == 1) {}

ProgressLine::ProgressLine(std::FILE* out, bool enabled) : out_(out), enabled_(enabled && out) {}

void ProgressLine::show(std::string_view text) {
    if (!enabled_ || text == shown_) return;
    shown_ = text;
    // Carriage return, the text, then erase what a longer earlier text left to the right.
    std::fprintf(out_, "\r%s\033[K", shown_.c_str());
    std::fflush(out_);
}

void ProgressLine::show(std::string_view what, int64_t done, int64_t total) { show(progressText(what, done, total)); }

void ProgressLine::clear() {
    if (!enabled_ || shown_.empty()) return;
    std::fputs("\r\033[K", out_);
    std::fflush(out_);
    shown_.clear();
}

void ProgressLine::finish() {
    if (!enabled_ || shown_.empty()) return;
    std::fputs("\n", out_);
    std::fflush(out_);
    shown_.clear();
}

std::string progressText(std::string_view what, int64_t done, int64_t total) {
    // Integer percent, truncated: 3 of 8 gives 37. A zero or negative total gives 0 instead of
    // dividing.
    const int64_t percent = total > 0 ? done * 100 / total : 0;
    return std::string(what) + ": " + std::to_string(percent) + "% (" + std::to_string(done) + " of " +
           std::to_string(total) + " blocks)";
}

}  // namespace vardo::app
