/*
 * Turns a label record into painting on any QPainter surface and sends it to a printer. Positions
 * are kept in twips and converted with a per-axis pixels-per-twip scale, the device's dots per
 * inch divided by 1440, and every label object is placed relative to the disc centre. paintLabel
 * is the single painting path: paintDiscFace and printLabel only build the LabelCanvas and call
 * it. PrintDiscFace either copies a .prn print image to a printer port or loads the label file and
 * hands it to printLabel. PrintTestRing draws the calibration circles and values directly, without
 * a label.
 */
#include "labels/disc_face_print.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <algorithm>
#include <ctime>

#include "vardo/app/label_editor.h"
#include "vardo/app/product_config.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

// Resolves the stored name through labelInputPath against the label's folder. When that refuses
// it, an empty QImage is returned; an unreadable file also gives a null image, and the painter
// skips null images.
QImage openPicture(const std::filesystem::path& folder, const std::string& stored) {
    auto path = app::labelInputPath(folder, stored);
    if (!path) return {};
    return QImage(QString::fromStdString(path->string()));
}

// Placeholders are filled only when a field context is given, and an unparsable font string falls
// back to a default LabelFont. The pixel size is the twip size times the vertical scale, rounded
// and at least 1.
void paintText(QPainter& p, const app::LabelObject& o, const LabelCanvas& c, const app::LabelFieldContext* fields) {
    const std::string text = fields ? app::FillLabelFields(o.text, *fields) : o.text;
    const app::LabelFont lf = app::parseLabelFont(o.font).value_or(app::LabelFont{});
    QFont font(QString::fromStdString(lf.name));
    font.setPixelSize(std::max(1, int(lf.sizeTwips * c.yPerTwip + 0.5)));
    // A zero weight means 400, and any weight is clamped to 100..900.
    font.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    p.setFont(font);
    p.setPen(fromBgr(o.color));
    const QFontMetricsF fm(font, p.device());
    // Lines run downward from the object's y, each advanced by the font's full height. The x value
    // is an anchor whose meaning depends on the alignment: with anchor 100 px and a 40 px line,
    // left is 80 when centred, 60 when right-aligned and 100 when left-aligned.
    double top = c.centre.y() + o.y * c.yPerTwip;
    const double anchor = c.centre.x() + o.x * c.xPerTwip;
    for (const std::string& line : app::labelTextLines(text)) {
        // An empty line is drawn as a single space, and it still advances by one line height.
        const QString shown = line.empty() ? QStringLiteral(" ") : QString::fromStdString(line);
        const double w = fm.horizontalAdvance(shown);
        const double left = o.align == app::kAlignCentre ? anchor - w / 2 : o.align == app::kAlignRight ? anchor - w : anchor;
        // drawText takes a baseline, so the ascent is added to put the line's top at `top`.
        p.drawText(QPointF(left, top + fm.ascent()), shown);
        top += fm.height();
    }
}

// Bounding box of a circle of the given diameter in twips around the centre. The separate x and y
// scales make it an ellipse in pixels when the two densities differ.
QRectF ellipseAround(const LabelCanvas& c, double diameter) {
    const double rx = diameter / 2 * c.xPerTwip, ry = diameter / 2 * c.yPerTwip;
    return {c.centre.x() - rx, c.centre.y() - ry, 2 * rx, 2 * ry};
}

// A dash-dot-dot cross in inverting ink, 120 twips beyond the outer circle.
void paintAxes(QPainter& p, const LabelCanvas& c) {
    // Each arm reaches half the outer diameter plus 120 twips, e.g. 6710/2 + 120 = 3475 twips from
    // the centre. XOR drawing keeps the cross visible over any colour, and the composition mode is
    // reset afterwards so later drawing is not inverted.
    const double rx = (c.outer / 2.0 + 120) * c.xPerTwip, ry = (c.outer / 2.0 + 120) * c.yPerTwip;
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    p.setPen(QPen(Qt::white, 1, Qt::DashDotDotLine));
    p.drawLine(QPointF(c.centre.x() - rx, c.centre.y()), QPointF(c.centre.x() + rx, c.centre.y()));
    p.drawLine(QPointF(c.centre.x(), c.centre.y() - ry), QPointF(c.centre.x(), c.centre.y() + ry));
    p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

}  // namespace

// Each picture is opened only when the label names one. The picture object must also be in its
// picture state, so a path left on another kind of object is not read.
LabelImages openLabelImages(const app::DiscFaceRecord& label, const std::filesystem::path& folder) {
    LabelImages images;
    if (!label.backgroundBitmap.empty()) images.background = openPicture(folder, label.backgroundBitmap);
    const app::LabelObject& pic = label.picture();
    if (pic.state == app::kObjectPicture && !pic.imagePath.empty()) images.picture = openPicture(folder, pic.imagePath);
    return images;
}

void paintLabel(QPainter& p, const app::DiscFaceRecord& label, const LabelImages& images, const LabelCanvas& c,
                const app::LabelFieldContext* fields, const EditorMarks* editor) {
    // save/restore around the whole painting keeps the clip, pen, brush and font from leaking to
    // the caller's painter.
    p.save();
    const QRectF outer = ellipseAround(c, c.outer);
    // Printing, which passes no editor, always masks: only the disc is painted and the hub is
    // filled white. The editor with the mask off paints the background over the whole viewport and
    // shows the circles as black outlines instead.
    const bool masked = !editor || editor->mask;
    const QRectF face = masked ? outer : QRectF(p.viewport());
    // The mask colour covers the whole viewport first; the disc is then painted over it inside the
    // circular clip.
    if (editor && editor->mask) p.fillRect(QRectF(p.viewport()), editor->maskColour);
    if (masked) {
        QPainterPath ring;
        ring.addEllipse(outer);
        p.setClipPath(ring);
    }
    p.fillRect(face, fromBgr(label.backgroundColor));

    if (!images.background.isNull()) {
        // 15 twips per bitmap pixel, one tile corner on the centre.
        const QImage& tile = images.background;
        // Each bitmap pixel becomes 15 twips and never less than 1 pixel. For example, a
        // 100-pixel-wide tile on a 600 dpi page gives 100 × 15 × 600/1440 = 625 pixels. The brush
        // origin on the centre puts one tile corner there.
        QImage scaled = tile.scaled(std::max(1, int(tile.width() * 15.0 * c.xPerTwip + 0.5)),
                                    std::max(1, int(tile.height() * 15.0 * c.yPerTwip + 0.5)));
        p.setBrushOrigin(c.centre);
        p.fillRect(face, QBrush(scaled));
    }
    const app::LabelObject& pic = label.picture();
    if (pic.state == app::kObjectPicture && !images.picture.isNull()) {
        // The editor places the picture through drawnPictureRect, while the printed label uses the
        // stored rectangle as it is. Both are offsets in twips from the centre.
        const app::TwipsRect r = editor ? app::drawnPictureRect(pic) : app::TwipsRect{pic.x, pic.y, pic.width, pic.height};
        p.drawImage(QRectF(c.centre.x() + r.left * c.xPerTwip, c.centre.y() + r.top * c.yPerTwip, r.width * c.xPerTwip,
                           r.height * c.yPerTwip),
                    images.picture);
    }
    const app::LabelObject& txt = label.textBlock();
    if (txt.state == app::kObjectText && !txt.text.empty()) paintText(p, txt, c, fields);

    // Clipping ends before the outlines, axes and hub, so these can lie on or beyond the outer
    // circle.
    p.setClipping(false);
    if (!masked) {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
        p.drawEllipse(outer);
    }
    if (editor && editor->axes) paintAxes(p, c);
    // The hub hole is painted last so that it covers any background, picture or text beneath it.
    if (masked) {
        const QColor hub = editor ? editor->maskColour : QColor(Qt::white);
        p.setPen(hub);
        p.setBrush(hub);
    } else {
        p.setPen(Qt::black);
        p.setBrush(Qt::NoBrush);
    }
    p.drawEllipse(ellipseAround(c, c.inner));
    p.restore();
}

void paintDiscFace(QPainter& p, const app::DiscFaceRecord& label, const std::filesystem::path& folder,
                   const app::PrintPosition& position, PageDensity density, const app::LabelFieldContext* fields) {
    // dpi/1440 gives pixels per twip, so with the default density of 1440 one twip is one pixel.
    // The images are opened again from the label's folder on each call.
    const LabelCanvas canvas{{density.dpiX * position.centreX / 1440.0, density.dpiY * position.centreY / 1440.0},
                             density.dpiX / 1440.0, density.dpiY / 1440.0, position.inner, position.outer};
    paintLabel(p, label, openLabelImages(label, folder), canvas, fields);
}

bool PrintDiscFace(app::Prompter& prompter, QPrinter& printer, const std::filesystem::path& file, int port,
                   int creation, int round, const app::PrintPosition& position) {
    // The extension is lowercased so that ".PRN" is also sent raw.
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".prn") {
        // A print image is the printer's own language: it goes to the parallel port as it is.
        const int n = port <= 0 ? 1 : port;
        QFile in(QString::fromStdString(file.string()));
        // A port of zero or less is taken as 1, and port n is written to /dev/lp(n-1), e.g. port 1
        // goes to /dev/lp0. Any failure to open, write or flush is reported with the file and the
        // port number.
        QFile out(QStringLiteral("/dev/lp%1").arg(n - 1));
        bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
        ok = ok && out.write(in.readAll()) >= 0 && out.flush();
        if (!ok) prompter.tell(formatMessage(kMsgPortError, {file.string(), std::to_string(n)}), app::MessageIcon::Error);
        return ok;
    }
    app::LabelFileError err;
    auto label = app::loadLabelFile(file, &err);
    // A file that fails to load is reported as invalid, and nothing is printed.
    if (!label) {
        prompter.tell(formatMessage(app::kMsgLabelFileInvalid, {file.string()}), app::MessageIcon::Error);
        return false;
    }
    // Fields use the current time and the label's folder. Creation 0 passes no context, so the
    // placeholders print as written.
    app::LabelFieldContext ctx{creation, round, std::time(nullptr), file.parent_path()};
    return printLabel(prompter, printer, *label, openLabelImages(*label, file.parent_path()), position,
                      creation != 0 ? &ctx : nullptr);
}

bool printLabel(app::Prompter& prompter, QPrinter& printer, const app::DiscFaceRecord& label, const LabelImages& images,
                const app::PrintPosition& position, const app::LabelFieldContext* fields) {
    printer.setFullPage(true);  // coordinates from the paper's corner, not the printable area's
    printer.setDocName(QString::fromUtf8(app::productConfiguration().title.data(), qsizetype(app::productConfiguration().title.size())));
    QPainter painter;
    if (!painter.begin(&printer)) {
        prompter.tell(kMsgPrinterAccess, app::MessageIcon::Error);
        return false;
    }
    // The printer's logical dpi gives the scale, so a centre measured in twips from the paper's
    // corner maps to device pixels. The result is that of painter.end(), so a page that cannot be
    // finished returns false without a message.
    const double dx = printer.logicalDpiX(), dy = printer.logicalDpiY();
    const LabelCanvas canvas{{dx * position.centreX / 1440.0, dy * position.centreY / 1440.0}, dx / 1440.0, dy / 1440.0,
                             position.inner, position.outer};
    paintLabel(painter, label, images, canvas, fields);
    return painter.end();
}

}  // namespace vardo::gui

namespace vardo::gui {

// Seven entries, each name paired with an RGB colour.
const RingColour kRingColours[7] = {
    {"黒", QColor(0, 0, 0)},     {"赤", QColor(255, 0, 0)},   {"黄", QColor(255, 255, 0)}, {"緑", QColor(0, 128, 0)},
    {"青緑", QColor(0, 255, 255)}, {"青", QColor(0, 0, 255)}, {"深紅", QColor(255, 0, 255)},
};

bool PrintTestRing(app::Prompter& prompter, QPrinter& printer, const app::PrintPosition& pos, const QColor& colour,
                   bool axes) {
    printer.setFullPage(true);
    printer.setDocName(QString::fromUtf8(app::productConfiguration().title.data(), qsizetype(app::productConfiguration().title.size())));
    QPainter p;
    if (!p.begin(&printer)) {
        prompter.tell(kMsgPrinterAccess, app::MessageIcon::Error);
        return false;
    }
    // Same twip-to-pixel scale as a printed label. The pen is 15 twips wide but never thinner than
    // 1 pixel.
    const double kx = printer.logicalDpiX() / 1440.0, ky = printer.logicalDpiY() / 1440.0;
    const LabelCanvas c{{pos.centreX * kx, pos.centreY * ky}, kx, ky, pos.inner, pos.outer};
    QPen pen(colour, std::max(1.0, 15 * kx));
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    p.drawEllipse(ellipseAround(c, pos.outer));
    p.drawEllipse(ellipseAround(c, pos.inner));
    if (axes) {
        pen.setStyle(Qt::DashDotDotLine);
        p.setPen(pen);
        // The test axes reach 240 twips past the outer radius, twice the 120 used by the editor.
        const double rx = (pos.outer / 2.0 + 240) * kx, ry = (pos.outer / 2.0 + 240) * ky;
        p.drawLine(QPointF(c.centre.x() - rx, c.centre.y()), QPointF(c.centre.x() + rx, c.centre.y()));
        p.drawLine(QPointF(c.centre.x(), c.centre.y() - ry), QPointF(c.centre.x(), c.centre.y() + ry));
    }
    QFont font(QStringLiteral("Arial"));
    // The text is 240 twips tall, one sixth of an inch. Each line starts 1750 twips left of the
    // centre, at 1500 and then 1800 twips below it.
    font.setPixelSize(std::max(1, int(240 * ky + 0.5)));
    p.setFont(font);
    const QFontMetricsF fm(font, p.device());
    auto line = [&](double dy, const std::string& text) {
        p.drawText(QPointF((pos.centreX - 1750) * kx, (pos.centreY + dy) * ky + fm.ascent()), QString::fromStdString(text));
    };
    line(1500, formatMessage("内部/外部: %1 / %2", {std::to_string(pos.inner), std::to_string(pos.outer)}));
    line(1800, formatMessage("センタX、Y: %1、%2", {std::to_string(pos.centreX), std::to_string(pos.centreY)}));
    // Returns whether the page was finished.
    return p.end();
}

}  // namespace vardo::gui
