/*
 * Draws the program's pictures with QPainter on transparent pixmaps instead of loading image
 * files. Small helpers draw shared pieces: a shaded disc with a hole, a corner letter badge, and
 * window, tray, document, gear, globe and wand shapes. toolIcon maps a control name to one of
 * these or to a style icon, and jobKindPixmap reuses toolIcon by job kind. The LED, drive,
 * log-class and logo functions draw their own shapes, and their table indexes are clamped or
 * range-checked before use.
 */
#include "shell/tool_icons.h"

#include <QApplication>
#include <QPainter>
#include <QPainterPath>
#include <QStyle>

#include "vardo/app/product_config.h"

namespace vardo::gui {

namespace {

// Edge in pixels of the toolbar icons; the fixed coordinates in the shape helpers assume this
// 24-pixel square.
constexpr int kIcon = 24;

// A fully transparent pixmap, so only the drawn shapes show; with h left at -1 it is square, w by
// w.
QPixmap blank(int w, int h = -1) {
    QPixmap p(w, h < 0 ? w : h);
    p.fill(Qt::transparent);
    return p;
}

// A radial gradient runs from the colour lightened to 170 percent at the centre to the plain
// colour at the edge, with a darker outline. A white hole a fifth of the width in radius follows,
// 3.6 pixels for an 18-pixel disc. Antialiasing stays on for the caller's painter.
void drawDisc(QPainter& p, QRectF r, QColor colour) {
    p.setRenderHint(QPainter::Antialiasing);
    QRadialGradient g(r.center(), r.width() / 2);
    g.setColorAt(0.0, colour.lighter(170));
    g.setColorAt(1.0, colour);
    p.setPen(QPen(colour.darker(160), 1));
    p.setBrush(g);
    p.drawEllipse(r);
    p.setBrush(Qt::white);
    const qreal hole = r.width() / 5;
    p.drawEllipse(r.center(), hole, hole);
}

// A small letter badge in the lower right corner.
void badge(QPainter& p, int size, QColor colour, const QString& letter) {
    // The badge is the lower-right quarter: for size 24, b is 12, the square runs from (12,12) to
    // (24,24), and the letter is int(9.6), so 9 pixels.
    const qreal b = size * 0.5;
    QRectF r(size - b, size - b, b, b);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    p.drawRoundedRect(r, 2, 2);
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(int(b * 0.8));
    p.setFont(f);
    p.drawText(r, Qt::AlignCenter, letter);
}

QIcon discWithBadge(QColor disc, QColor badgeColour, const QString& letter) {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    // The disc is shrunk to 18 pixels at the top left, so the badge overlaps only its lower-right
    // part.
    drawDisc(p, QRectF(1, 1, kIcon - 6, kIcon - 6), disc);
    badge(p, kIcon, badgeColour, letter);
    return QIcon(pm);
}

// Arrangement 0 draws three offset overlapping windows, 1 two stacked rows, and any other value
// two side-by-side columns; toolIcon uses 0, 1 and 2 for cascade, horizontal and vertical tiling.
QIcon windows(int arrangement) {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    p.setPen(QPen(QColor(40, 60, 110), 1));
    p.setBrush(QColor(220, 230, 250));
    if (arrangement == 0) {
        for (int i = 0; i < 3; ++i) p.drawRect(2 + 4 * i, 2 + 4 * i, 13, 11);
    } else if (arrangement == 1) {
        p.drawRect(2, 2, 19, 9);
        p.drawRect(2, 13, 19, 9);
    } else {
        p.drawRect(2, 2, 9, 19);
        p.drawRect(13, 2, 9, 19);
    }
    return QIcon(pm);
}

// An arrow with a bar: open points up with the bar below it, closed points down with the bar
// above; toolIcon uses open for eject and closed for closing the tray.
QIcon tray(bool open) {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 60, 60));
    QPainterPath triangle;
    if (open) {
        triangle.moveTo(12, 3);
        triangle.lineTo(21, 14);
        triangle.lineTo(3, 14);
    } else {
        triangle.moveTo(12, 21);
        triangle.lineTo(21, 10);
        triangle.lineTo(3, 10);
    }
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.drawRect(open ? QRect(3, 17, 18, 4) : QRect(3, 3, 18, 4));
    return QIcon(pm);
}

QIcon document(bool lines) {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    p.setPen(QPen(QColor(80, 80, 80), 1));
    p.setBrush(Qt::white);
    p.drawRect(4, 2, 16, 20);
    if (lines)
        for (int y = 6; y < 20; y += 3) p.drawLine(7, y, 17, y);
    return QIcon(pm);
}

QIcon gear() {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.translate(12, 12);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(90, 90, 100));
    for (int i = 0; i < 8; ++i) {
        p.drawRect(-2, -11, 4, 6);
        p.rotate(45);
    }
    p.drawEllipse(QPointF(0, 0), 7, 7);
    p.setBrush(Qt::white);
    p.drawEllipse(QPointF(0, 0), 3, 3);
    return QIcon(pm);
}

QIcon globe() {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(30, 90, 160), 1.5));
    p.setBrush(QColor(200, 225, 250));
    p.drawEllipse(QRectF(2, 2, 20, 20));
    p.drawEllipse(QRectF(8, 2, 8, 20));
    p.drawLine(2, 12, 22, 12);
    return QIcon(pm);
}

QIcon wand() {
    QPixmap pm = blank(kIcon);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(90, 60, 20), 3));
    p.drawLine(4, 20, 15, 9);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(240, 190, 20));
    QPainterPath star;
    // The ten points alternate between outer radius 6.5 and inner radius 2.5, 36 degrees apart,
    // starting straight up (minus 90 degrees) around the centre (17, 7).
    for (int i = 0; i < 10; ++i) {
        const qreal r = i % 2 ? 2.5 : 6.5, a = i * M_PI / 5 - M_PI / 2;
        const QPointF pt(17 + r * std::cos(a), 7 + r * std::sin(a));
        i == 0 ? star.moveTo(pt) : star.lineTo(pt);
    }
    star.closeSubpath();
    p.drawPath(star);
    return QIcon(pm);
}

QIcon standard(QStyle::StandardPixmap sp) { return QApplication::style()->standardIcon(sp); }

}  // namespace

QPixmap discPicture(int size, QColor colour) {
    QPixmap pm = blank(size);
    QPainter p(&pm);
    drawDisc(p, QRectF(1, 1, size - 2, size - 2), colour);
    return pm;
}

QIcon toolIcon(const QString& name) {
    const QColor blue(70, 110, 190), gold(200, 160, 40), green(40, 140, 80), red(190, 50, 50), purple(120, 60, 160),
        teal(20, 130, 140), grey(100, 100, 110);
    // Names are compared in order against fixed control names; btbRoboServices shares the gear of
    // btbOptions, and any name not listed falls through to a null icon.
    if (name == "btbWizard") return wand();
    if (name == "btbCopyJob") return discWithBadge(blue, blue.darker(130), "C");
    if (name == "btbStreamJob") return discWithBadge(grey, grey.darker(130), "T");
    if (name == "btbGCDJob") return discWithBadge(teal, teal.darker(130), "I");
    if (name == "btbDataJob") return discWithBadge(gold, gold.darker(130), "D");
    if (name == "btbAudioJob") return discWithBadge(green, green.darker(130), "A");
    if (name == "btbVideoJob") return discWithBadge(purple, purple.darker(130), "V");
    if (name == "btbServerJob") return discWithBadge(red, red.darker(130), "E");
    if (name == "btbOpen") return standard(QStyle::SP_DialogOpenButton);
    if (name == "btbSave") return standard(QStyle::SP_DialogSaveButton);
    if (name == "btbDiscInfo") return discWithBadge(blue, grey, "i");
    if (name == "btbEject") return tray(true);
    if (name == "btbCloseTray") return tray(false);
    if (name == "btbErase") return discWithBadge(QColor(150, 150, 160), red, "×");
    if (name == "btbSelRead") return discWithBadge(blue, green, "S");
    if (name == "btbSelRec") return discWithBadge(blue, red, "R");
    if (name == "btbLargeIcons") return standard(QStyle::SP_FileDialogListView);
    if (name == "btbDetails") return standard(QStyle::SP_FileDialogDetailedView);
    if (name == "btbLogPanel") return document(true);
    if (name == "btbDiscFaceEditor") return discWithBadge(QColor(230, 230, 235), purple, "L");
    if (name == "btbBrowser") return globe();
    if (name == "btbOptions") return gear();
    if (name == "btbCascade") return windows(0);
    if (name == "btbTileHorz") return windows(1);
    if (name == "btbTileVert") return windows(2);
    if (name == "btbContents") return standard(QStyle::SP_DialogHelpButton);
    if (name == "btbRoboLoad") return discWithBadge(grey, green, "↓");
    if (name == "btbRoboUnload") return discWithBadge(grey, blue, "↑");
    if (name == "btbRoboReject") return discWithBadge(grey, red, "×");
    if (name == "btbRoboServices") return gear();
    if (name == "btbRoboMovements") return discWithBadge(grey, gold, "M");
    if (name == "btbRoboOptions") return document(false);
    return {};
}

QPixmap ledPixmap(const QString& name) {
    // Busy is amber and running bright green; any other name, btbIdle included, is dark green.
    const QColor colour = name == "btbBusy" ? QColor(230, 160, 20) : name == "btbRunning" ? QColor(40, 200, 60)
                                                                                          : QColor(60, 90, 60);
    QPixmap pm = blank(14);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    // The gradient's centre at (5,5) lies above and left of the circle's centre at (7,7), so the
    // highlight falls toward the top left.
    QRadialGradient g(QPointF(5, 5), 8);
    g.setColorAt(0, colour.lighter(160));
    g.setColorAt(1, colour);
    p.setPen(QPen(colour.darker(180), 1));
    p.setBrush(g);
    p.drawEllipse(QRectF(1, 1, 12, 12));
    return pm;
}

QPixmap drivePixmap(int baseIcon, int offset, int size) {
    // Base icons: 1 reader, 3 CD recorder, 5 CD-RW recorder, 7 DVD reader, 9 DVD recorder.
    static const QColor kBody[] = {QColor(150, 150, 155), QColor(200, 170, 60), QColor(80, 160, 90),
                                   QColor(90, 120, 200), QColor(150, 80, 170)};
    // Base icons 1 and 2 give index 0, 3 and 4 give 1, and so on up to 9 and 10 giving 4; values
    // outside are clamped to the first or last colour. An even base icon marks the same-adapter
    // variant.
    const int kindIndex = std::clamp((baseIcon - 1) / 2, 0, 4);
    const bool sameAdapter = baseIcon % 2 == 0;
    QPixmap pm = blank(size);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal s = size;
    QRectF body(s * 0.05, s * 0.3, s * 0.9, s * 0.45);
    p.setPen(QPen(QColor(60, 60, 60), 1));
    p.setBrush(kBody[kindIndex]);
    p.drawRoundedRect(body, 2, 2);
    p.setBrush(QColor(40, 40, 40));
    p.drawRect(QRectF(s * 0.15, s * 0.45, s * 0.55, s * 0.08));
    // The same-adapter variant carries a second LED.
    p.setBrush(QColor(60, 220, 60));
    p.drawEllipse(QRectF(s * 0.78, s * 0.55, s * 0.08, s * 0.08));
    if (sameAdapter) p.drawEllipse(QRectF(s * 0.78, s * 0.40, s * 0.08, s * 0.08));
    // Offsets up to 30 belong to the active job and get coloured badges; above 30, 30 is
    // subtracted and the badge is grey. The role is the tens digit left: 20 gives R on red, 50
    // gives R in grey, and 30 gives the wider SR badge.
    if (offset > 0) {
        const bool active = offset <= 30;
        const int role = (offset - (active ? 0 : 30)) / 10;  // 1 source, 2 recorder, 3 both
        const QString letter = role == 1 ? "S" : role == 2 ? "R" : "SR";
        const QColor colour = active ? (role == 1 ? QColor(30, 140, 60) : QColor(200, 40, 40)) : QColor(140, 140, 140);
        QRectF r(0, s * 0.62, s * (role == 3 ? 0.62 : 0.38), s * 0.38);
        p.setPen(Qt::NoPen);
        p.setBrush(colour);
        p.drawRoundedRect(r, 2, 2);
        p.setPen(Qt::white);
        QFont f = QApplication::font();
        f.setBold(true);
        f.setPixelSize(std::max(7, int(s * 0.3)));
        p.setFont(f);
        p.drawText(r, Qt::AlignCenter, letter);
    }
    return pm;
}

QPixmap logClassPixmap(int eventClass) {
    static const QColor kColours[] = {QColor(200, 200, 200), QColor(40, 130, 220), QColor(230, 160, 20),
                                      QColor(210, 40, 40), QColor(120, 80, 180)};
    static const char* kGlyph[] = {"", "i", "!", "×", "#"};
    // A class below 0 draws as class 0 and one above 4 as class 4.
    const int c = std::clamp(eventClass, 0, 4);
    QPixmap pm = blank(16);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(kColours[c]);
    if (c == 2) {
        QPainterPath t;
        t.moveTo(8, 1);
        t.lineTo(15, 15);
        t.lineTo(1, 15);
        t.closeSubpath();
        p.drawPath(t);
    } else {
        p.drawEllipse(QRectF(1, 1, 14, 14));
    }
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(10);
    p.setFont(f);
    p.drawText(QRectF(0, 2, 16, 14), Qt::AlignCenter, QString::fromUtf8(kGlyph[c]));
    return pm;
}

QPixmap jobKindPixmap(int kind) {
    static const char* kNames[] = {"",           "btbCopyJob",  "btbStreamJob", "btbGCDJob",
                                   "btbDataJob", "btbAudioJob", "btbVideoJob",  "btbServerJob"};
    // Kinds 1 to 7 index the job-button names, so the job list shows that kind's toolbar picture
    // scaled to 16 pixels; any other kind gives a null pixmap.
    if (kind < 1 || kind > 7) return {};
    return toolIcon(kNames[kind]).pixmap(16, 16);
}

QPixmap logoPixmap(int width, int height) {
    QPixmap pm(width, height);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient bg(0, 0, 0, height);
    bg.setColorAt(0, QColor(24, 40, 86));
    bg.setColorAt(1, QColor(60, 100, 170));
    p.fillRect(pm.rect(), bg);
    // The disc is two thirds of the height and starts a sixth in, so it is centred vertically: for
    // height 90, a 60-pixel disc at (15, 15).
    const int d = height * 2 / 3;
    drawDisc(p, QRectF(height / 6.0, height / 6.0, d, d), QColor(200, 200, 215));
    p.setPen(Qt::white);
    QFont f = QApplication::font();
    f.setBold(true);
    f.setPixelSize(std::max(10, height / 6));
    p.setFont(f);
    const auto& product = app::productConfiguration();
    // The text box starts at x equal to the height, just past the disc, and ends 8 pixels before
    // the right edge; long titles wrap within it.
    const QRect textArea(height, 0, width - height - 8, height);
    p.drawText(textArea, Qt::AlignVCenter | Qt::AlignLeft | Qt::TextWordWrap,
               QString::fromUtf8(product.title.data(), qsizetype(product.title.size())));
    return pm;
}

}  // namespace vardo::gui
