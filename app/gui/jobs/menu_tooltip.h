// The caption of a main-window menu item as the editors' toolbar buttons take it for their
// tooltip (without its accelerator and dots).
#pragma once
#include <QString>

namespace vardo::gui {

QString menuToolTip(const char* menuName);

}  // namespace vardo::gui
