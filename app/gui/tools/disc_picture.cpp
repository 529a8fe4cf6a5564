/*
 * Draws a disc as concentric circles, with geometry worked in twips and drawn in pixels, styled by
 * app::discStyle and sized by app::discGeometry. DiscPicture keeps medium, speed and written
 * sectors, repaints on each setDisc, and turns mouse clicks into signals.
 */
#include "tools/disc_picture.h"

#include <QPainter>
#include <QPalette>

#include "vardo/app/drive_tools.h"

namespace vardo::gui {
namespace {

constexpr double kTwipsPerPixel = 15.0;

QColor colour(const app::Rgb& c) { return QColor(c.r, c.g, c.b); }

// The radius arrives in twips, so a 750-twip radius draws 50 pixels.
void circle(QPainter& p, QPointF centre, int radiusTwips, const QPen& pen, const QBrush& brush) {
    p.setPen(pen);
    p.setBrush(brush);
    const double r = radiusTwips / kTwipsPerPixel;
    p.drawEllipse(centre, r, r);
}

}  // namespace

void drawDiscPicture(QPainter& p, const QRect& box, int32_t medium, int32_t speed, int64_t written) {
    const app::DiscStyle style = app::discStyle(medium, speed);
    // A 100-pixel-wide box is passed as 1500 twips, the unit circle() expects back.
    const app::DiscGeometry g =
        app::discGeometry(int(box.width() * kTwipsPerPixel), int(box.height() * kTwipsPerPixel), medium, written);
    const QPalette pal;
    const QColor face = pal.color(QPalette::Button), shadow = pal.color(QPalette::Dark), text = pal.color(QPalette::ButtonText);
    // When the style asks for the face colour, the disc and written ring blend into the
    // background, leaving only outlines.
    const QColor disc = style.face ? face : colour(style.disc);
    const QColor ring = style.face ? face : colour(style.written);
    // save/restore returns the caller's pen, brush, font and antialiasing unchanged.
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    p.fillRect(box, face);
    const QPointF centre = QRectF(box).center();
    QPen outline(shadow, 1, g.solid ? Qt::SolidLine : Qt::DotLine);
    circle(p, centre, g.outer, outline, disc);
    if (g.written) circle(p, centre, *g.written, QPen(disc, 1, outline.style()), ring);
    circle(p, centre, g.inner, QPen(disc, 1, outline.style()), Qt::NoBrush);
    // Filling the hub with the face colour covers the centre of the rings drawn before it.
    circle(p, centre, g.hub, outline, face);
    if (g.stackingRing) circle(p, centre, g.hub - 45, outline, Qt::NoBrush);
    circle(p, centre, g.outer / 9, outline, face);
    if (!style.label.empty()) {
        p.setPen(text);
        QFont f = p.font();
        f.setPointSizeF(8);
        p.setFont(f);
        // 30 and 150 twips place the label 2 and 10 pixels from the box's corner.
        const QPointF at(box.left() + 30 / kTwipsPerPixel, box.top() + 150 / kTwipsPerPixel);
        p.drawText(QRectF(at, QSizeF(box.width(), box.height())), Qt::AlignLeft | Qt::AlignTop,
                   QString::fromStdString(style.label));
    }
    p.restore();
}

DiscPicture::DiscPicture(QWidget* parent) : QWidget(parent) { setObjectName("picDisc"); }

void DiscPicture::setDisc(int32_t medium, int32_t speed, int64_t written) {
    medium_ = medium;
    speed_ = speed;
    written_ = written;
    // update() only schedules paintEvent, so several calls in a row repaint once.
    update();
}

void DiscPicture::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawDiscPicture(p, rect(), medium_, speed_, written_);
}

void DiscPicture::mousePressEvent(QMouseEvent*) { emit clicked(); }
void DiscPicture::mouseDoubleClickEvent(QMouseEvent*) { emit doubleClicked(); }

}  // namespace vardo::gui
