// PrinterSetup: Qt's printers stand for device contexts; a context is an id from a table.
#include <QApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <memory>

#include "out_text.h"
#include "page_setup.h"
#include "qosub.h"
#include "vardo/base/handle_table.h"

namespace {

// A names block that starts with this prefix asks for PDF output to the path after it, so
// "pdf:/tmp/a.pdf" writes to "/tmp/a.pdf".
constexpr std::string_view kPdfPrefix = "pdf:";

// The table is a function-local static, built on first use. Its ids are the contexts that
// PrinterSetup hands out and that QoSub_PrinterOfContext and QoSub_ReleaseContext take back.
vardo::HandleTable<QPrinter>& contexts() {
    static vardo::HandleTable<QPrinter> table;
    return table;
}

// The length is clamped to kQoSubPrinterBlock and the text is cut at the first NUL. A null pointer
// or a length of zero or less gives an empty string. For example, length 10 over "abc\0..." gives
// "abc".
std::string block(const char* data, const int32_t* length) {
    if (!data || !length || *length <= 0) return {};
    size_t n = std::min<size_t>(static_cast<size_t>(*length), kQoSubPrinterBlock);
    std::string s(data, n);
    return s.substr(0, s.find('\0'));
}

// A negative field, or a zero or negative copies or resolution, keeps the printer's own value. The
// page size and duplex numbers are cast straight to Qt's enums.
void applySetup(QPrinter& printer, const qosub::PageSetup& p) {
    if (p.pageSize >= 0) printer.setPageSize(QPageSize(static_cast<QPageSize::PageSizeId>(p.pageSize)));
    if (p.orientation >= 0)
        printer.setPageOrientation(p.orientation ? QPageLayout::Landscape : QPageLayout::Portrait);
    if (p.copies > 0) printer.setCopyCount(p.copies);
    if (p.colour >= 0) printer.setColorMode(p.colour ? QPrinter::Color : QPrinter::GrayScale);
    if (p.duplex >= 0) printer.setDuplex(static_cast<QPrinter::DuplexMode>(p.duplex));
    if (p.resolution > 0) printer.setResolution(p.resolution);
}

// This reads every field back from the printer, so the stored mode block records what the printer
// or the dialog actually holds.
qosub::PageSetup setupOf(const QPrinter& printer) {
    qosub::PageSetup p;
    p.pageSize = printer.pageLayout().pageSize().id();
    p.orientation = printer.pageLayout().orientation() == QPageLayout::Landscape ? 1 : 0;
    p.copies = printer.copyCount();
    p.colour = printer.colorMode() == QPrinter::Color ? 1 : 0;
    p.duplex = printer.duplex();
    p.resolution = printer.resolution();
    return p;
}

// A printer from the stored blocks; null when the named printer does not exist.
std::unique_ptr<QPrinter> makePrinter(const std::string& names, const std::string& mode) {
    auto printer = std::make_unique<QPrinter>(QPrinter::HighResolution);
    // rfind with position 0 is a starts-with test.
    if (names.rfind(kPdfPrefix, 0) == 0) {
        printer->setOutputFormat(QPrinter::PdfFormat);
        printer->setOutputFileName(QString::fromStdString(names.substr(kPdfPrefix.size())));
    } else if (!names.empty()) {
        QPrinterInfo info = QPrinterInfo::printerInfo(QString::fromStdString(names));
        // An unknown printer name gives null, so PrinterSetup can fall back to the default
        // printer.
        if (info.isNull()) return nullptr;
        printer->setPrinterName(info.printerName());
    } else {
        // An empty names block means the system default printer. There is no printer when no
        // default exists.
        QPrinterInfo info = QPrinterInfo::defaultPrinter();
        if (info.isNull()) return nullptr;
        printer->setPrinterName(info.printerName());
    }
    // The stored mode is applied only once the device is chosen. isValid then rejects any printer
    // that Qt cannot use.
    applySetup(*printer, qosub::parsePageSetup(mode));
    return printer->isValid() ? std::move(printer) : nullptr;
}

// Names are written back with the PDF prefix when the output is PDF. Each block is written only
// when both its buffer and its length pointer are non-null.
void storeBlocks(const QPrinter& printer, char* names, int32_t* namesLength, char* mode, int32_t* modeLength) {
    std::string n = printer.outputFormat() == QPrinter::PdfFormat
                        ? std::string(kPdfPrefix) + printer.outputFileName().toStdString()
                        : printer.printerName().toStdString();
    std::string m = qosub::formatPageSetup(setupOf(printer));
    if (names && namesLength) {
        // The reported length is the UTF-8 cut point within one byte less than the block, leaving
        // room for the terminator.
        qosub::copyOut(names, kQoSubPrinterBlock, n);
        *namesLength = static_cast<int32_t>(qosub::utf8CutPoint(n, kQoSubPrinterBlock - 1));
    }
    if (mode && modeLength) {
        qosub::copyOut(mode, kQoSubPrinterBlock, m);
        *modeLength = static_cast<int32_t>(std::min<size_t>(m.size(), kQoSubPrinterBlock - 1));
    }
}

// The table shares ownership of the printer. The id is written out even when add fails, so callers
// test it for > 0.
int32_t keep(std::unique_ptr<QPrinter> printer, int32_t* outContext) {
    int32_t id = contexts().add(std::shared_ptr<QPrinter>(std::move(printer)));
    if (outContext) *outContext = id;
    return id;
}

}  // namespace

// Mode 3 builds the printer from the stored blocks without any dialog. Modes 1 and 2 show the
// print dialog. The result is 1 for a context, 0 when the dialog is cancelled, -1 for no printer,
// -2 for a bad mode, no widget application or a full table, and -3 for a mode 3 failure.
int32_t PrinterSetup(void* owner, int32_t mode, int32_t* outContext, char* deviceNames, int32_t* deviceNamesLength,
                     char* deviceMode, int32_t* deviceModeLength) {
    // The context is cleared first, so every failure leaves it at 0.
    if (outContext) *outContext = 0;
    std::string names = block(deviceNames, deviceNamesLength);
    std::string setup = block(deviceMode, deviceModeLength);
    if (mode == 3) {
        auto printer = makePrinter(names, setup);
        if (!printer) return -3;
        storeBlocks(*printer, deviceNames, deviceNamesLength, deviceMode, deviceModeLength);
        return keep(std::move(printer), outContext) > 0 ? 1 : -3;
    }
    if (mode != 1 && mode != 2) return -2;
    // A QPrintDialog needs a widget application; a plain QCoreApplication is refused.
    if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return -2;
    // With no printers installed, only a "pdf:" names block can go on.
    if (QPrinterInfo::availablePrinters().isEmpty() && names.rfind(kPdfPrefix, 0) != 0) return -1;
    // Stored blocks the system refuses are dropped and the dialog starts from the default.
    auto printer = makePrinter(names, setup);
    // Empty blocks mean the default printer with its own settings.
    if (!printer) printer = makePrinter({}, {});
    if (!printer) return -1;
    QWidget* parent = owner ? qobject_cast<QWidget*>(static_cast<QObject*>(owner)) : nullptr;
    QPrintDialog dialog(printer.get(), parent);
    // On cancel, the printer is destroyed and the caller's blocks stay as they were.
    if (dialog.exec() != QDialog::Accepted) return 0;
    storeBlocks(*printer, deviceNames, deviceNamesLength, deviceMode, deviceModeLength);
    // An information context and a device context are the same printer object here.
    return keep(std::move(printer), outContext) > 0 ? 1 : -2;
}

// The pointer belongs to the table's entry and must not be used after QoSub_ReleaseContext for
// that id.
void* QoSub_PrinterOfContext(int32_t context) { return contexts().get(context).get(); }

int32_t QoSub_ReleaseContext(int32_t context) { return contexts().remove(context) ? 1 : -1; }
