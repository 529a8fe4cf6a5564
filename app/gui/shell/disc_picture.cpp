/*
 * Paints a disc picture into a rectangle. The app layer gives the style (colours, label, capacity)
 * from the medium and speed, and gives the circle radii in twips from the box size. This code
 * converts the radii to pixels and draws from the outside in: outer disc, written ring, inner
 * area, hub, an optional hub ring, the hole, then the label. DiscPictureBox keeps the last values
 * passed to setDisc and repaints through the same function.
 */
#include "shell/disc_picture.h"

#include <QPainter>

#include "vardo/app/disc_picture.h"

namespace vardo::gui {

namespace {

// 15 twips per pixel, that is 1440 / 15 = 96 pixels per inch.
constexpr double kTwipsPerPixel = 15.0;

// A style colour that is absent falls back to the palette colour passed in, here the button face.
QColor colourOr(const std::optional<app::Rgb>& c, const QColor& fallback) {
    return c ? QColor(c->r, c->g, c->b) : fallback;
}

}  // namespace

void drawDiscPicture(QPainter& p, const QRect& box, int32_t medium, int32_t speed, int64_t written) {
    const app::DiscPictureStyle style = app::discPictureStyle(medium, speed);
    const QPalette pal;
    const QColor face = pal.color(QPalette::Button), shadow = pal.color(QPalette::Dark);
    const QColor disc = colourOr(style.disc, face), ring = colourOr(style.written, face);
    // A 200 × 150 pixel box is handed over as 3000 × 2250 twips.
    const app::DiscRadii r = app::discRadii(int(box.width() * kTwipsPerPixel), int(box.height() * kTwipsPerPixel));
    // When the box is too small for a disc, nothing is painted, not even the background.
    if (r.outer <= 0) return;
    const QPointF c = QRectF(box).center();
    auto circle = [&](int twips, QColor outline, const QBrush& fill) {
        // A medium of 0 or below draws dotted outlines; a positive medium draws solid ones.
        p.setPen(QPen(outline, 1, medium > 0 ? Qt::SolidLine : Qt::DotLine));
        p.setBrush(fill);
        // A radius of 1500 twips becomes 100 pixels.
        const double px = twips / kTwipsPerPixel;
        p.drawEllipse(c, px, px);
    };
    // save and restore keep this pen, brush and antialiasing hint out of the caller's painter.
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.fillRect(box, face);
    circle(r.outer, shadow, disc);
    // Each circle covers the one before it. The written ring is drawn over the outer disc and then
    // mostly hidden by the inner area, so only a band shows, whose width grows with the written
    // sector count.
    if (written > 0) circle(app::writtenRadius(r, written, style.capacity), disc, ring);
    circle(r.inner, disc, disc);
    circle(r.hub, shadow, face);
    if (medium > 0) circle(r.hub - 45, shadow, Qt::NoBrush);
    circle(r.hole, shadow, face);
    p.setPen(pal.color(QPalette::ButtonText));
    // The label starts 2 pixels (30 twips) right of and 10 pixels (150 twips) below the box's
    // top-left corner.
    p.drawText(QRectF(box.left() + 30 / kTwipsPerPixel, box.top() + 150 / kTwipsPerPixel,
                      box.width(), box.height()),
               Qt::AlignLeft | Qt::AlignTop, QString::fromStdString(style.label));
    p.restore();
}

void DiscPictureBox::setDisc(int32_t medium, int32_t speed, int64_t written) {
    medium_ = medium;
    speed_ = speed;
    written_ = written;
    // update queues a repaint instead of painting at once, so several calls in a row paint only
    // once.
    update();
}

void DiscPictureBox::paintEvent(QPaintEvent*) {
    QPainter p(this);
    drawDiscPicture(p, rect(), medium_, speed_, written_);
}

}  // namespace vardo::gui
