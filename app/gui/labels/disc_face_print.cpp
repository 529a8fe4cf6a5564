#include "labels/disc_face_print.h"

#include <QFile>
#include <QFontMetricsF>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QPrinter>
#include <algorithm>
#include <ctime>

#include "vardo/app/product_config.h"
#include "vardo/base/format_message.h"

namespace vardo::gui {

namespace {

QColor fromBgr(int32_t c) { return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF); }

QImage openPicture(const std::filesystem::path& folder, const std::string& stored) {
    auto path = app::labelInputPath(folder, stored);
    if (!path) return {};
    return QImage(QString::fromStdString(path->string()));
}

struct Page {
    PageDensity d;
    QPointF centre;
    double x(double twips) const { return twips * d.dpiX / 1440.0; }
    double y(double twips) const { return twips * d.dpiY / 1440.0; }
    QRectF ellipse(double diameter) const {
        return {centre.x() - x(diameter / 2), centre.y() - y(diameter / 2), x(diameter), y(diameter)};
    }
};

QStringList textLines(std::string text) {
    if (text.size() < 2 || text.compare(text.size() - 2, 2, "\r\n") != 0) text += "\r\n";
    QStringList lines = QString::fromStdString(text).split(QStringLiteral("\r\n"));
    lines.removeLast();  // after the final line break
    return lines;
}

void paintText(QPainter& p, const app::LabelObject& o, const Page& page, const app::LabelFieldContext* fields) {
    const std::string text = fields ? app::FillLabelFields(o.text, *fields) : o.text;
    const app::LabelFont lf = app::parseLabelFont(o.font).value_or(app::LabelFont{});
    QFont font(QString::fromStdString(lf.name));
    font.setPixelSize(std::max(1, int(page.y(lf.sizeTwips) + 0.5)));
    font.setWeight(QFont::Weight(std::clamp(lf.weight == 0 ? 400 : lf.weight, 100, 900)));
    font.setItalic(lf.italic);
    font.setUnderline(lf.underline);
    p.setFont(font);
    p.setPen(fromBgr(o.color));
    const QFontMetricsF fm(font, p.device());
    double top = page.centre.y() + page.y(o.y);
    const double anchor = page.centre.x() + page.x(o.x);
    for (const QString& line : textLines(text)) {
        const QString shown = line.isEmpty() ? QStringLiteral(" ") : line;
        const double w = fm.horizontalAdvance(shown);
        const double left = o.align == app::kAlignCentre ? anchor - w / 2 : o.align == app::kAlignRight ? anchor - w : anchor;
        p.drawText(QPointF(left, top + fm.ascent()), shown);
        top += fm.height();
    }
}

}  // namespace

void paintDiscFace(QPainter& p, const app::DiscFaceRecord& label, const std::filesystem::path& folder,
                   const app::PrintPosition& position, PageDensity density, const app::LabelFieldContext* fields) {
    const Page page{density, {density.dpiX * position.centreX / 1440.0, density.dpiY * position.centreY / 1440.0}};
    p.save();
    const QRectF outer = page.ellipse(position.outer);
    QPainterPath ring;
    ring.addEllipse(outer);
    p.setClipPath(ring);
    p.fillRect(outer, fromBgr(label.backgroundColor));

    if (!label.backgroundBitmap.empty()) {
        QImage tile = openPicture(folder, label.backgroundBitmap);
        if (!tile.isNull()) {
            // 15 twips per bitmap pixel, one tile corner on the centre.
            QImage scaled = tile.scaled(std::max(1, int(page.x(tile.width() * 15.0) + 0.5)),
                                        std::max(1, int(page.y(tile.height() * 15.0) + 0.5)));
            p.setBrushOrigin(page.centre);
            p.fillRect(outer, QBrush(scaled));
        }
    }
    const app::LabelObject& pic = label.picture();
    if (pic.state == app::kObjectPicture && !pic.imagePath.empty()) {
        QImage image = openPicture(folder, pic.imagePath);
        if (!image.isNull())
            p.drawImage(QRectF(page.centre.x() + page.x(pic.x), page.centre.y() + page.y(pic.y), page.x(pic.width),
                               page.y(pic.height)),
                        image);
    }
    const app::LabelObject& txt = label.textBlock();
    if (txt.state == app::kObjectText && !txt.text.empty()) paintText(p, txt, page, fields);

    p.setClipping(false);
    p.setPen(Qt::white);
    p.setBrush(Qt::white);
    p.drawEllipse(page.ellipse(position.inner));
    p.restore();
}

bool PrintDiscFace(app::Prompter& prompter, QPrinter& printer, const std::filesystem::path& file, int port,
                   int creation, int round, const app::PrintPosition& position) {
    std::string ext = file.extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return char(std::tolower(c)); });
    if (ext == ".prn") {
        // A print image is the printer's own language: it goes to the parallel port as it is.
        const int n = port <= 0 ? 1 : port;
        QFile in(QString::fromStdString(file.string()));
        QFile out(QStringLiteral("/dev/lp%1").arg(n - 1));
        bool ok = in.open(QIODevice::ReadOnly) && out.open(QIODevice::WriteOnly);
        ok = ok && out.write(in.readAll()) >= 0 && out.flush();
        if (!ok) prompter.tell(formatMessage(kMsgPortError, {file.string(), std::to_string(n)}), app::MessageIcon::Error);
        return ok;
    }
    app::LabelFileError err;
    auto label = app::loadLabelFile(file, &err);
    if (!label) {
        prompter.tell(formatMessage(app::kMsgLabelFileInvalid, {file.string()}), app::MessageIcon::Error);
        return false;
    }
    printer.setFullPage(true);  // coordinates from the paper's corner, not the printable area's
    printer.setDocName(QString::fromUtf8(app::productConfiguration().title.data(), qsizetype(app::productConfiguration().title.size())));
    QPainter painter;
    if (!painter.begin(&printer)) {
        prompter.tell(kMsgPrinterAccess, app::MessageIcon::Error);
        return false;
    }
    app::LabelFieldContext ctx{creation, round, std::time(nullptr), file.parent_path()};
    paintDiscFace(painter, *label, file.parent_path(), position, {double(printer.logicalDpiX()), double(printer.logicalDpiY())},
                  creation != 0 ? &ctx : nullptr);
    return painter.end();
}

}  // namespace vardo::gui
