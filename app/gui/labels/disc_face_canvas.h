// The editor's drawing area: the label on the disc, objects caught and dragged with the
// mouse, the view zoomed with the wheel.
#pragma once
#include <QPoint>
#include <QWidget>
#include <optional>

#include "vardo/app/label_editor.h"

namespace vardo::gui {

class DiscFaceEditor;

class DiscFaceCanvas : public QWidget {
    Q_OBJECT
public:
    explicit DiscFaceCanvas(DiscFaceEditor& editor);
    app::LabelView view() const;
    double zoomPercent() const { return zoom_; }
    void setZoom(double percent);

signals:
    void zoomChanged(double percent);

protected:
    void paintEvent(QPaintEvent*) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;

private:
    QRectF partRect(app::LabelPart part) const;
    DiscFaceEditor& editor_;
    double zoom_ = 100;
    app::LabelPart dragged_ = app::LabelPart::None;
    QPoint pressedAt_, now_;
};

}  // namespace vardo::gui
