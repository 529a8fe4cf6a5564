// Painting a label onto a printer page and PrintDiscFace: a ".prn" print image goes to the
// printer port unchanged; a label is drawn clipped to the printable ring.
#pragma once
#include <filesystem>

#include "vardo/app/label_fields.h"
#include "vardo/app/label_file.h"
#include "vardo/app/print_position.h"
#include "vardo/app/prompter.h"

class QPainter;
class QPrinter;

namespace vardo::gui {

inline constexpr std::string_view kMsgPrinterAccess =
    "プリンタドライバにアクセス中にエラーが発生しました。少なくとも1台のプリンタが正常に設定されていることを確認してください。";
inline constexpr std::string_view kMsgPortError = "LPT%2で「%1」を印刷中にエラーが発生しました。";

struct PageDensity {
    double dpiX = 1440, dpiY = 1440;
};

// Draws the label with the page's corner at (0,0). Pictures are opened only inside
// `labelFolder`; with `fields` the text's placeholders are filled.
void paintDiscFace(QPainter& painter, const app::DiscFaceRecord& label, const std::filesystem::path& labelFolder,
                   const app::PrintPosition& position, PageDensity density, const app::LabelFieldContext* fields);

// Prints `file` on one page of `printer`. Creation number 0 leaves the fields as written.
// Failures are told through `prompter` with the operator's text; nothing is printed then.
bool PrintDiscFace(app::Prompter& prompter, QPrinter& printer, const std::filesystem::path& file, int port,
                   int creation, int round, const app::PrintPosition& position);

}  // namespace vardo::gui
