// DrawDiscPicture: the disc drawn by medium, with its written ring and label, into any
// picture surface. Used by the disc explorer, the confirmation window, the legend window
// and the drive pane.
#pragma once
#include <QWidget>
#include <cstdint>

class QPainter;

namespace vardo::gui {

// Draws into `box` (pixels; the geometry is computed in twips at 15 twips a pixel).
// `medium` 0 for no disc, -1 for a busy drive; `speed` 0 for none.
void drawDiscPicture(QPainter& painter, const QRect& box, int32_t medium, int32_t speed, int64_t writtenSectors);

// A picture box that keeps its disc and draws it.
class DiscPicture : public QWidget {
    Q_OBJECT
public:
    explicit DiscPicture(QWidget* parent = nullptr);
    void setDisc(int32_t medium, int32_t speed, int64_t writtenSectors);
    void clear() { setDisc(0, 0, 0); }
    int32_t medium() const { return medium_; }
    QSize sizeHint() const override { return {100, 100}; }

signals:
    void clicked();
    void doubleClicked();

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent*) override;
    void mouseDoubleClickEvent(QMouseEvent*) override;

private:
    int32_t medium_ = 0, speed_ = 0;
    int64_t written_ = 0;
};

}  // namespace vardo::gui
