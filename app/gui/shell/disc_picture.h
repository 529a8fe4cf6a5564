// DrawDiscPicture: a drawn disc whose colour tells the medium and whose darker ring tells how
// much of it is written.
#pragma once
#include <QWidget>
#include <cstdint>

class QPainter;

namespace vardo::gui {

void drawDiscPicture(QPainter& p, const QRect& box, int32_t medium, int32_t speed, int64_t writtenSectors);

// A picture box that shows one disc picture.
class DiscPictureBox : public QWidget {
public:
    explicit DiscPictureBox(QWidget* parent = nullptr) : QWidget(parent) {}
    void setDisc(int32_t medium, int32_t speed, int64_t written);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int32_t medium_ = 0, speed_ = 0;
    int64_t written_ = 0;
};

}  // namespace vardo::gui
