// pctUsed: the capacity bar the job editors share. A scale in 2048-byte sectors with its
// ticks, the CD / DDCD / DVD capacity marks, the part the job uses and the operator's own
// capacity limits in red.
#pragma once
#include <QWidget>

#include "vardo/app/data_layout.h"

namespace vardo::gui {

class CapacityBar : public QWidget {
    Q_OBJECT
public:
    explicit CapacityBar(QWidget* parent = nullptr);

    struct Limits {
        int64_t cd = 0, ddcd = 0, dvd = 0;  // sectors; 0 draws none
    };
    void setScale(bool dataJob, bool audioJob, bool dvdRecorders, bool ddcdRecorders);
    void setLimits(const Limits& limits);
    void setUsage(const QString& text, int64_t sectors);

    QString text() const { return text_; }
    int64_t usedSectors() const { return used_; }
    const app::CapacityScale& scale() const { return scale_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int xOf(int64_t sectors) const;
    app::CapacityScale scale_ = app::capacityScale(true, false, false, false);
    bool dvd_ = false, ddcd_ = false;
    Limits limits_;
    QString text_;
    int64_t used_ = 0;
};

}  // namespace vardo::gui
