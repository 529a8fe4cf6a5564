// The program's message window: the logic's questions and messages as message boxes. Once
// the program has been asked to end, nothing more is shown and questions take their default.
#pragma once
#include "vardo/app/prompter.h"

class QWidget;

namespace vardo::gui {

class MessagePrompter final : public app::Prompter {
public:
    explicit MessagePrompter(QWidget* owner = nullptr) : owner_(owner) {}
    void setOwner(QWidget* owner) { owner_ = owner; }
    // Closes the message shown now, if any, and every later one before it is shown.
    void endRequested();

    void tell(std::string_view text, app::MessageIcon icon) override;
    app::Answer ask(std::string_view text, app::Buttons buttons, app::MessageIcon icon,
                    app::Answer defaultAnswer) override;

private:
    QWidget* owner_;
    bool ending_ = false;
};

}  // namespace vardo::gui
