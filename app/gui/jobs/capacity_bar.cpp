/*
 * Paints the capacity bar from a scale taken from app::capacityScale, the used sector count and
 * the operator's limits. Each setter stores its value and calls update, so paintEvent always draws
 * from the latest state. Painting goes in layers: the used part, then the ticks, then the capacity
 * marks, then the limit lines, then the usage text on the top line.
 */
#include "jobs/capacity_bar.h"

#include <QPainter>
#include <QPalette>

namespace vardo::gui {

namespace {
// Widths in twips at 15 twips a pixel: tick labels from 6000, the CD labels from 4500.
constexpr int kLabelsFrom = 400;
constexpr int kCdLabelsFrom = 300;
}  // namespace

CapacityBar::CapacityBar(QWidget* parent) : QWidget(parent) {
    setObjectName("pctUsed");
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void CapacityBar::setScale(bool dataJob, bool audioJob, bool dvdRecorders, bool ddcdRecorders) {
    scale_ = app::capacityScale(dataJob, audioJob, dvdRecorders, ddcdRecorders);
    dvd_ = dvdRecorders;
    ddcd_ = ddcdRecorders;
    update();
}

void CapacityBar::setLimits(const Limits& limits) {
    limits_ = limits;
    update();
}

void CapacityBar::setUsage(const QString& text, int64_t sectors) {
    text_ = text;
    used_ = sectors;
    update();
}

// Three text lines: the usage text, the bar, and the tick labels.
QSize CapacityBar::sizeHint() const { return {600, fontMetrics().height() * 3 + 8}; }
QSize CapacityBar::minimumSizeHint() const { return {120, fontMetrics().height() * 3 + 8}; }

// Maps sectors linearly onto the pixels 0 to width-1. For example, a 601-pixel bar with a
// 1000-sector scale puts 500 sectors at x 300. A scale of zero width puts everything at 0.
int CapacityBar::xOf(int64_t sectors) const {
    if (scale_.width <= 0) return 0;
    return int(sectors * int64_t(width() - 1) / scale_.width);
}

void CapacityBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QPalette& pal = palette();
    p.fillRect(rect(), pal.base());
    const int line = fontMetrics().height();
    const int barTop = line + 2, barHeight = line - 2, tickTop = barTop + barHeight;
    // The used part.
    const int usedX = xOf(std::min(used_, scale_.width));
    p.fillRect(QRect(0, barTop, usedX, barHeight), used_ > scale_.width ? QColor(255, 0, 0) : QColor(0, 128, 0));
    // Ticks and their labels.
    p.setPen(pal.color(QPalette::Text));
    const bool labels = width() > kLabelsFrom;
    for (int64_t s = scale_.step; s <= scale_.lastTick; s += scale_.step) {
        const int x = xOf(s);
        p.drawLine(x, tickTop, x, tickTop + 3);
        if (labels) p.drawText(QRect(x - 40, tickTop + 3, 80, line), Qt::AlignHCenter, QString::fromStdString(app::tickLabel(scale_, s)));
    }
    // Capacity marks.
    p.setPen(pal.color(QPalette::Highlight));
    // The last argument tells capacityMarks whether the bar is narrower than kCdLabelsFrom. Marks
    // beyond the scale are skipped.
    for (const auto& m : app::capacityMarks(dvd_, ddcd_, width() < kCdLabelsFrom)) {
        if (m.sectors > scale_.width) continue;
        const int x = xOf(m.sectors);
        p.drawLine(x, barTop - 2, x, tickTop);
        if (!m.label.empty()) p.drawText(QRect(x + 2, barTop, 60, barHeight), Qt::AlignLeft | Qt::AlignVCenter, QString::fromStdString(m.label));
    }
    // The operator's limits.
    p.setPen(QPen(QColor(255, 0, 0), 2));
    // The DDCD limit is drawn only when there are DDCD recorders; a limit of 0 or past the scale's
    // end draws nothing.
    for (int64_t limit : {limits_.cd, ddcd_ ? limits_.ddcd : 0, limits_.dvd}) {
        if (limit <= 0 || limit > scale_.width) continue;
        const int x = xOf(limit);
        p.drawLine(x, barTop - 2, x, tickTop);
    }
    p.setPen(pal.color(QPalette::Text));
    p.drawText(QRect(2, 0, width() - 4, line), Qt::AlignLeft | Qt::AlignTop, text_);
}

}  // namespace vardo::gui
