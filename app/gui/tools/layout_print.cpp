/*
 * Prints a disc's layout onto square inserts, two per page, working in twips after the painter is
 * scaled by dpi/1440. The first insert gets a head with the title, a large two-character code, the
 * drive line, up to two status lines and three column headers, and rows follow one line height
 * apart. When a row would run past an insert's bottom, it moves to the second insert on the page
 * or to a new page. Headers are not repeated on later inserts.
 */
#include "tools/layout_print.h"

#include <QFontMetrics>
#include <QPagedPaintDevice>
#include <QPainter>

#include "vardo/app/disc_explorer.h"

namespace vardo::gui {
namespace {

// All values are in twips. kInsert is the insert's side (6792 twips, about 4.7 inches), the two
// tops place the inserts on one page, and kLine is the pen width.
constexpr int kInsert = 6792, kFirstTop = 360, kSecondTop = 7512, kLine = 14;

QFont courier(double points) {
    QFont f("Courier New");
    f.setStyleHint(QFont::Monospace);
    f.setBold(true);
    // The painter works in twips: a point is 20 twips.
    f.setPixelSize(std::max(1, int(points * 20)));
    return f;
}

void outline(QPainter& p, int left, int top, bool cropMarks) {
    p.setPen(QPen(Qt::black, kLine));
    if (!cropMarks) {
        p.drawRect(left, top, kInsert, kInsert);
        return;
    }
    // Each corner gets two 180-twip marks that stop 60 twips short of it. At the top-left corner,
    // the horizontal mark runs from left-240 to left-60.
    const int m = 240;
    for (int x : {left, left + kInsert})
        for (int y : {top, top + kInsert}) {
            p.drawLine(x - (x == left ? m : -m), y, x + (x == left ? -m / 4 : m / 4), y);
            p.drawLine(x, y - (y == top ? m : -m), x, y + (y == top ? -m / 4 : m / 4));
        }
}

void text(QPainter& p, int left, int right, int y, const QString& s, Qt::Alignment a) {
    // The box is 2000 twips tall and the text is aligned to its top, so y is the text's top edge.
    p.drawText(QRect(left, y, right - left, 2000), int(a | Qt::AlignTop), s);
}

}  // namespace

bool printLayout(QPagedPaintDevice& device, int dpi, const LayoutPrint& d) {
    QPainter p;
    if (!p.begin(&device)) return false;
    p.scale(double(dpi) / 1440.0, double(dpi) / 1440.0);
    // The device width in pixels converted to twips; for example, 4800 pixels at 600 dpi gives
    // 11520 twips.
    const int printable = int(device.width() * 1440.0 / dpi);
    const int left = (printable - 6840) / 2, right = left + kInsert;
    int top = kFirstTop;
    outline(p, left, top, d.cropMarks);
    // The head of the first insert.
    p.setPen(QPen(Qt::black, kLine));
    p.setFont(courier(11));
    text(p, left, right, top + 120, d.title, Qt::AlignHCenter);
    p.setPen(QPen(Qt::black, 7));
    p.drawLine(left + 1440, top + 420, right - 1440, top + 420);
    p.setFont(courier(28));
    // Takes the two characters before the first ')', so "ab(XY) rest" gives "XY". With no ')', the
    // code is empty.
    const QString code = d.statusText.left(std::max(0, int(d.statusText.indexOf(')')))).right(2);
    text(p, left, right - 180, top + 120, code, Qt::AlignRight);
    p.setFont(courier(7.5));
    text(p, left, right, top + 500, "ディスク情報をプリントアウトします", Qt::AlignHCenter);
    text(p, left, right, top + 800, d.driveLine, Qt::AlignHCenter);
    p.setPen(QPen(Qt::black, kLine));
    p.drawLine(left + 180, top + 1100, right - 180, top + 1100);
    const int nl = d.statusText.indexOf('\n');
    text(p, left + 360, right, top + 1200, nl < 0 ? d.statusText : d.statusText.left(nl), Qt::AlignLeft);
    // Measured with the 7.5-point font, which stays set for all later text, so this height is also
    // the step between rows.
    const int lineHeight = QFontMetrics(p.font()).height();
    if (nl >= 0) text(p, left + 360, right, top + 1200 + lineHeight, d.statusText.mid(nl + 1), Qt::AlignLeft);
    text(p, left + 180, right, top + 1650, d.headers[0] + "  ", Qt::AlignLeft);
    // Header 1 and each row's column 1 are right-aligned at left+4000; header 2 and column 2 are
    // right-aligned at right-180.
    text(p, left, left + 2000 + 2000, top + 1650, d.headers[1], Qt::AlignRight);
    text(p, left, right - 180, top + 1650, d.headers[2], Qt::AlignRight);
    p.drawLine(left + 180, top + 1875, right - 180, top + 1875);
    int y = top + 1900;
    bool second = false;
    for (const auto& row : d.rows) {
        // A 36-twip margin is kept above the insert's bottom edge. A full first insert sends rows
        // to the second insert at 7512; a full second insert starts a new page at the first
        // position.
        if (y + lineHeight > top + kInsert - 36) {
            if (!second) {
                top = kSecondTop;
            } else {
                device.newPage();
                top = kFirstTop;
            }
            second = !second;
            outline(p, left, top, d.cropMarks);
            y = top + 180;
        }
        const QString first = QString::fromStdString(app::printedFirstColumn(row[0].toStdString()));
        text(p, left + 180, right, y, first, Qt::AlignLeft);
        text(p, left, left + 4000, y, row[1] + " ", Qt::AlignRight);
        text(p, left, right - 180, y, row[2], Qt::AlignRight);
        y += lineHeight;
    }
    // Returns false when begin() failed above or when end() reports failure.
    return p.end();
}

}  // namespace vardo::gui
