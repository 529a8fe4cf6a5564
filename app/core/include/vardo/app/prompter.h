// Questions and messages to the operator, behind an interface so that the logic runs
// headless: the program shows message boxes, tests script the answers.
#pragma once
#include <string_view>

namespace vardo::app {

enum class MessageIcon { Information, Error, Question, Warning };
enum class Buttons { Ok, OkCancel, YesNo, YesNoCancel, RetryCancel };
enum class Answer { Ok, Cancel, Yes, No, Retry };

class Prompter {
public:
    virtual ~Prompter() = default;
    virtual void tell(std::string_view text, MessageIcon icon) = 0;
    // `defaultAnswer` is the preselected button.
    virtual Answer ask(std::string_view text, Buttons buttons, MessageIcon icon, Answer defaultAnswer) = 0;
};

}  // namespace vardo::app
