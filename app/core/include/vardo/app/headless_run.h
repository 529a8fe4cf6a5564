// `vardo run JOBFILE`: a job file run to its end without windows. The log goes to `out` as it
// grows; the runner's questions are answered from a file of answers, else by their defaults.
#pragma once
#include <cstdio>
#include <deque>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "vardo/app/prompter.h"

namespace vardo::app {

struct HeadlessOptions {
    std::filesystem::path jobFile;
    std::filesystem::path answersFile;  // empty: every question takes its default
    int32_t timeScalePermille = 1000;   // the runner's waits; 0 runs them back to back
};

// Lines "yes", "no", "ok", "cancel" or "retry" in the order the questions come; blank lines
// and lines starting with "#" are skipped. nullopt (with `error`) on any other line.
std::optional<std::deque<Answer>> parseAnswers(std::string_view text, std::string* error);

// Exit status: 0 when every disc asked for was made, 1 when the job ended otherwise,
// 2 when it could not be run at all.
int runJobHeadless(const HeadlessOptions& options, std::FILE* out, std::FILE* err);

}  // namespace vardo::app
