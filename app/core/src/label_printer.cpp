/*
 * Converts the stored printer setting text to and from a LabelPrinterChoice, where "pdf:" plus a
 * folder selects PDF output and other text names a printer. nextLabelPdf picks the first unused
 * numbered PDF name in that folder.
 */
#include "vardo/app/label_printer.h"

#include <cstdio>
#include <system_error>

namespace vardo::app {

namespace {
constexpr std::string_view kPdfPrefix = "pdf:";
}

LabelPrinterChoice parseLabelPrinter(std::string_view text) {
    LabelPrinterChoice c;
    if (text.empty()) return c;
    // "pdf:" on its own has no folder and is kept as a printer named "pdf:".
    if (text.substr(0, kPdfPrefix.size()) == kPdfPrefix && text.size() > kPdfPrefix.size()) {
        c.kind = LabelPrinterChoice::Kind::PdfFolder;
        c.folder = std::string(text.substr(kPdfPrefix.size()));
        return c;
    }
    c.kind = LabelPrinterChoice::Kind::Named;
    c.name = std::string(text);
    return c;
}

std::string labelPrinterText(const LabelPrinterChoice& c) {
    switch (c.kind) {
        case LabelPrinterChoice::Kind::SystemDefault: return {};
        case LabelPrinterChoice::Kind::Named: return c.name;
        case LabelPrinterChoice::Kind::PdfFolder: return std::string(kPdfPrefix) + c.folder.string();
    }
    return {};
}

// Creates the folder if needed, ignoring errors. n = 1 gives label-0001.pdf, and numbers past 9999
// use five digits. If all 99999 names exist, an empty path is returned.
std::filesystem::path nextLabelPdf(const std::filesystem::path& folder) {
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    for (int n = 1; n <= 99999; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "label-%04d.pdf", n);
        const auto p = folder / name;
        if (!std::filesystem::exists(p, ec)) return p;
    }
    return {};
}

}  // namespace vardo::app
