/*
 * Turns a text file of answers into a queue and serves it through a Prompter for headless runs.
 * parseAnswers takes one word per line, skips blank lines and lines starting with '#', and rejects
 * the whole file on any other word. makeAnswerFilePrompter's ask takes the queued answers from the
 * front and falls back to the question's default once they run out. Each message, and each
 * question with the answer chosen, is printed to the given stream.
 */
#include "answer_file.h"

#include <string>

#include "vardo/app/headless_run.h"

namespace vardo::app {

namespace {

// Gives the same words parseAnswers accepts, so a printed answer can be copied back into an answer
// file.
std::string_view answerWord(Answer a) {
    switch (a) {
        case Answer::Ok: return "ok";
        case Answer::Cancel: return "cancel";
        case Answer::Yes: return "yes";
        case Answer::No: return "no";
        case Answer::Retry: return "retry";
    }
    return "";
}

class AnswerFilePrompter final : public Prompter {
public:
    AnswerFilePrompter(std::deque<Answer> answers, std::FILE* out) : answers_(std::move(answers)), out_(out) {}
    void tell(std::string_view text, MessageIcon) override {
        std::fprintf(out_, "message: %.*s\n", int(text.size()), text.data());
    }
    Answer ask(std::string_view text, Buttons, MessageIcon, Answer defaultAnswer) override {
        Answer a = defaultAnswer;
        if (!answers_.empty()) {
            a = answers_.front();
            answers_.pop_front();
        }
        const auto word = answerWord(a);
        std::fprintf(out_, "question: %.*s -> %.*s\n", int(text.size()), text.data(), int(word.size()), word.data());
        return a;
    }

private:
    std::deque<Answer> answers_;
    std::FILE* out_;
};

}  // namespace

std::unique_ptr<Prompter> makeAnswerFilePrompter(std::deque<Answer> answers, std::FILE* out) {
    return std::make_unique<AnswerFilePrompter>(std::move(answers), out);
}

std::optional<std::deque<Answer>> parseAnswers(std::string_view text, std::string* error) {
    std::deque<Answer> out;
    int line = 0;
    // line counts every physical line, blank and '#' lines included, so an error names the line as
    // an editor numbers it.
    while (!text.empty()) {
        ++line;
        auto end = text.find('\n');
        std::string word(text.substr(0, end));
        text = end == std::string_view::npos ? std::string_view{} : text.substr(end + 1);
        while (!word.empty() && (word.back() == '\r' || word.back() == ' ' || word.back() == '\t')) word.pop_back();
        while (!word.empty() && (word.front() == ' ' || word.front() == '\t')) word.erase(word.begin());
        if (word.empty() || word.front() == '#') continue;
        static constexpr std::pair<std::string_view, Answer> kWords[] = {
            {"yes", Answer::Yes}, {"no", Answer::No}, {"ok", Answer::Ok}, {"cancel", Answer::Cancel}, {"retry", Answer::Retry}};
        bool known = false;
        for (auto [w, a] : kWords)
            if (word == w) {
                out.push_back(a);
                known = true;
            }
        if (!known) {
            if (error) *error = "line " + std::to_string(line) + ": \"" + word + "\" is not yes, no, ok, cancel or retry";
            return std::nullopt;
        }
    }
    return out;
}

}  // namespace vardo::app
