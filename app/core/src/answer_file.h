// The runner's questions answered from a file of answers in a headless run, each question
// and its answer written to the run's output.
#pragma once
#include <cstdio>
#include <deque>
#include <memory>

#include "vardo/app/prompter.h"

namespace vardo::app {

// Takes the answers in order; once they are used up every question gets its default.
std::unique_ptr<Prompter> makeAnswerFilePrompter(std::deque<Answer> answers, std::FILE* out);

}  // namespace vardo::app
