// The job window's drawn progress bar: a text at the left and the percentage at the right,
// centred when the text leaves no room; a reset shows an empty bar with a coloured text.
#pragma once
#include <QColor>
#include <QString>
#include <QWidget>

#include "vardo/app/run_support.h"

namespace vardo::gui {

class JobProgressBar : public QWidget, public app::ProgressSink {
public:
    explicit JobProgressBar(QWidget* parent = nullptr);
    void reset(std::string_view text, app::Rgb colour) override;
    void show(std::string_view text, int64_t done, int64_t total) override;
    void clear() override;

    QString text() const { return text_; }
    // The percentage text: "0.0%" below 1 %, else whole percents.
    QString percentText() const;
    double fraction() const { return fraction_; }
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    QColor passColour_;
    double fraction_ = 0;
    bool showPercent_ = false;
};

}  // namespace vardo::gui
