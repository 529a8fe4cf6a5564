/*
 * Builds label QPrinters from the printer choice stored as text in the settings. It also lets the
 * operator change that choice through the system print dialog, and prints a label file at the
 * stored print position. Each print builds a new printer, so a changed choice applies at once.
 */
#include "labels/label_printer.h"

#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>

#include "labels/disc_face_print.h"
#include "vardo/app/label_printer.h"

namespace vardo::gui {

std::unique_ptr<QPrinter> labelPrinter(const app::Settings& settings) {
    const app::LabelPrinterChoice choice = app::parseLabelPrinter(settings.printerSettings);
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    switch (choice.kind) {
        // SystemDefault leaves the QPrinter on the system's default printer.
        case app::LabelPrinterChoice::Kind::SystemDefault: break;
        case app::LabelPrinterChoice::Kind::Named: printer->setPrinterName(QString::fromStdString(choice.name)); break;
        case app::LabelPrinterChoice::Kind::PdfFolder: {
            const auto file = app::nextLabelPdf(choice.folder);
            // An empty path from nextLabelPdf yields no printer at all, and callers report that as
            // a printer access error.
            if (file.empty()) return nullptr;
            printer->setOutputFormat(QPrinter::PdfFormat);
            printer->setOutputFileName(QString::fromStdString(file.string()));
            printer->setPageSize(QPageSize(QPageSize::Letter));
            break;
        }
    }
    return printer;
}

void chooseLabelPrinter(QWidget* owner, app::Settings& settings) {
    auto printer = labelPrinter(settings);
    // The dialog still opens, with a plain printer, when the PDF folder is refused.
    if (!printer) printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    QPrintDialog dialog(printer.get(), owner);
    if (dialog.exec() != QDialog::Accepted) return;
    app::LabelPrinterChoice choice;
    // A PDF output keeps only the chosen file's folder, and a named printer keeps its name.
    // Otherwise the choice stays as constructed.
    if (printer->outputFormat() == QPrinter::PdfFormat) {
        choice.kind = app::LabelPrinterChoice::Kind::PdfFolder;
        choice.folder = std::filesystem::path(printer->outputFileName().toStdString()).parent_path();
    } else if (!printer->printerName().isEmpty()) {
        choice.kind = app::LabelPrinterChoice::Kind::Named;
        choice.name = printer->printerName().toStdString();
    }
    settings.printerSettings = app::labelPrinterText(choice);
}

bool printLabelFile(const app::Settings& settings, app::Prompter& prompter, const std::filesystem::path& labelFile,
                    int32_t creation, int32_t round, int port) {
    auto printer = labelPrinter(settings);
    if (!printer) {
        // Without a printer, nothing is sent and the access error is told.
        prompter.tell(kMsgPrinterAccess, app::MessageIcon::Error);
        return false;
    }
    return PrintDiscFace(prompter, *printer, labelFile, port, creation, round,
                         app::parsePrintPosition(settings.labelEditorLayout));
}

}  // namespace vardo::gui
