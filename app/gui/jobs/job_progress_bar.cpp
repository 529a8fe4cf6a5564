/*
 * Paints the job window's progress bar and serves as its ProgressSink. reset shows a pass: an
 * empty bar, a band in the pass colour and the text; show sets the fraction and adds the
 * percentage; clear empties both. Each setter calls update, and paintEvent draws from text_,
 * fraction_, passColour_ and showPercent_ alone.
 */
#include "jobs/job_progress_bar.h"

#include <QPainter>
#include <algorithm>

#include "vardo/app/event_log.h"

namespace vardo::gui {

namespace {
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }
// 600 twips kept free for the percentage beside the text.
constexpr int kPercentRoom = 40;
}  // namespace

JobProgressBar::JobProgressBar(QWidget* parent) : QWidget(parent), passColour_(Qt::black) {
    setObjectName("picProgress");
    setMinimumHeight(fontMetrics().height() + 6);
}

QSize JobProgressBar::sizeHint() const { return {300, fontMetrics().height() + 8}; }

void JobProgressBar::reset(std::string_view text, app::Rgb colour) {
    text_ = qs(text);
    // The pass colours are the bar's colours; on the white bar the text itself stays dark.
    passColour_ = QColor(colour.r, colour.g, colour.b);
    fraction_ = 0;
    showPercent_ = false;
    update();
}

void JobProgressBar::show(std::string_view text, int64_t done, int64_t total) {
    text_ = qs(text);
    // A total at or below zero gives 0; the clamp keeps 150 of 100 at 1.0.
    fraction_ = total > 0 ? std::clamp(double(done) / double(total), 0.0, 1.0) : 0.0;
    showPercent_ = true;
    update();
}

void JobProgressBar::clear() {
    text_.clear();
    fraction_ = 0;
    showPercent_ = false;
    update();
}

QString JobProgressBar::percentText() const {
    const double p = fraction_ * 100.0;
    // 0.4 % gives "0.4%"; from 1 % on the value is truncated, so 99.9 % gives "99%".
    return (p < 1.0 ? QString::number(p, 'f', 1) : QString::number(int(p))) + "%";
}

void JobProgressBar::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // One pixel less on the right and bottom keeps drawRect's outline inside the widget.
    const QRect r = rect().adjusted(0, 0, -1, -1);
    p.fillRect(r, palette().base());
    // Truncated: a 299-pixel bar at 0.5 fills 149 pixels.
    const int filled = int(r.width() * fraction_);
    if (filled > 0) p.fillRect(QRect(r.left(), r.top(), filled, r.height()), palette().highlight());
    p.setPen(palette().mid().color());
    p.drawRect(r);
    const QRect inner = r.adjusted(4, 0, -4, 0);
    if (!showPercent_) {
        // The reset colour marks the pass: a band at the left, the text beside it.
        p.fillRect(QRect(r.left() + 1, r.top() + 1, 6, r.height() - 1), passColour_);
        p.setPen(palette().text().color());
        p.drawText(inner.adjusted(8, 0, 0, 0), Qt::AlignVCenter | Qt::AlignLeft, text_);
        return;
    }
    p.setPen(palette().text().color());
    const QString percent = percentText();
    const int textWidth = fontMetrics().horizontalAdvance(text_);
    // When the text leaves less than kPercentRoom pixels, only the percentage is drawn, centred.
    if (textWidth > inner.width() - kPercentRoom) {
        p.drawText(inner, Qt::AlignCenter, percent);
        return;
    }
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignLeft, text_);
    p.drawText(inner, Qt::AlignVCenter | Qt::AlignRight, percent);
}

}  // namespace vardo::gui
