// The printer labels go to, kept in the options as one text: empty for the system's
// default printer, "pdf:FOLDER" for a PDF file per label in FOLDER (how the simulated disc
// printer prints), anything else a printer's name.
#pragma once
#include <filesystem>
#include <string>
#include <string_view>

namespace vardo::app {

struct LabelPrinterChoice {
    enum class Kind { SystemDefault, Named, PdfFolder } kind = Kind::SystemDefault;
    std::string name;                // Named
    std::filesystem::path folder;    // PdfFolder
};

LabelPrinterChoice parseLabelPrinter(std::string_view text);
std::string labelPrinterText(const LabelPrinterChoice& choice);
// The first free "label-NNNN.pdf" in the folder (made when missing); empty when none is free.
std::filesystem::path nextLabelPdf(const std::filesystem::path& folder);

}  // namespace vardo::app
