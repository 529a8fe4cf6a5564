// Painting a label onto a printer page and PrintDiscFace: a ".prn" print image goes to the
// printer port unchanged; a label is drawn clipped to the printable ring.
#pragma once
#include <QColor>
#include <QImage>
#include <QPointF>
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

// Colours as labels and the options keep them, 0x00BBGGRR.
inline QColor fromBgr(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }
inline int32_t toBgr(const QColor& c) { return c.red() | (c.green() << 8) | (c.blue() << 16); }

struct PageDensity {
    double dpiX = 1440, dpiY = 1440;
};

// The pictures a label names, opened only inside `labelFolder` (a null image when refused
// or unreadable).
struct LabelImages {
    QImage background, picture;
};
LabelImages openLabelImages(const app::DiscFaceRecord& label, const std::filesystem::path& labelFolder);

// Where the disc lies on the surface painted.
struct LabelCanvas {
    QPointF centre;                      // pixels
    double xPerTwip = 1, yPerTwip = 1;   // pixels per twip
    int32_t inner = 2400, outer = 6710;  // ring diameters, twips
};
// What the editor draws beyond the printed label.
struct EditorMarks {
    bool mask = true;    // outside the disc and the hub hole in the mask colour
    QColor maskColour = Qt::gray;
    bool axes = false;   // a cross through the centre
};
// One painter for the printer and the editor: background, tiled bitmap, picture and text
// clipped to the outer circle, the hub hole last. With `editor`, pictures are never drawn
// below 240 twips and the editor's mask, outlines and axes are drawn.
void paintLabel(QPainter& painter, const app::DiscFaceRecord& label, const LabelImages& images, const LabelCanvas& canvas,
                const app::LabelFieldContext* fields, const EditorMarks* editor = nullptr);

// Draws the label with the page's corner at (0,0). Pictures are opened only inside
// `labelFolder`; with `fields` the text's placeholders are filled.
void paintDiscFace(QPainter& painter, const app::DiscFaceRecord& label, const std::filesystem::path& labelFolder,
                   const app::PrintPosition& position, PageDensity density, const app::LabelFieldContext* fields);

// Prints `file` on one page of `printer`. Creation number 0 leaves the fields as written.
// Failures are told through `prompter` with the operator's text; nothing is printed then.
bool PrintDiscFace(app::Prompter& prompter, QPrinter& printer, const std::filesystem::path& file, int port,
                   int creation, int round, const app::PrintPosition& position);

// Prints a label held in memory, its pictures already opened.
bool printLabel(app::Prompter& prompter, QPrinter& printer, const app::DiscFaceRecord& label, const LabelImages& images,
                const app::PrintPosition& position, const app::LabelFieldContext* fields);

}  // namespace vardo::gui

namespace vardo::gui {

// The colours of the test ring's list, in order.
struct RingColour {
    const char* name;
    QColor colour;
};
extern const RingColour kRingColours[7];

// PrintTestRing: the outer and inner circles around the centre with a 15-twip pen, the
// axes when asked, and the four values written below the ring.
bool PrintTestRing(app::Prompter& prompter, QPrinter& printer, const app::PrintPosition& position, const QColor& colour,
                   bool axes);

}  // namespace vardo::gui
