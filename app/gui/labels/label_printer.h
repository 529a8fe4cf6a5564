// The QPrinter for labels, from the printer chosen in the options.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>

#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

class QPrinter;
class QWidget;

namespace vardo::gui {

// Null when the chosen folder for PDF labels cannot take another file.
std::unique_ptr<QPrinter> labelPrinter(const app::Settings& settings);
// "設定(&S)...": the printer dialog; the choice is kept in the options.
void chooseLabelPrinter(QWidget* owner, app::Settings& settings);

// PrintDiscFace of a label file on the options' label printer and print position (port 1).
bool printLabelFile(const app::Settings& settings, app::Prompter& prompter, const std::filesystem::path& labelFile,
                    int32_t creation, int32_t round, int port = 1);

}  // namespace vardo::gui
