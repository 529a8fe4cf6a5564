/*
 * Draws the label through paintLabel and turns mouse input into edits on the owning
 * DiscFaceEditor, which holds all document state. This widget keeps only the zoom and the drag
 * points. A left press on a hit part starts a drag, each move repaints a frame shifted by the
 * mouse travel, and release converts that travel from pixels to twips and hands it to the editor.
 * A right press opens the editor's menu for the part, a double-click resets the picture, and the
 * wheel steps the zoom.
 */
#include "labels/disc_face_canvas.h"

#include <QMouseEvent>
#include <QPainter>
#include <ctime>

#include "labels/disc_face_editor.h"

namespace vardo::gui {

DiscFaceCanvas::DiscFaceCanvas(DiscFaceEditor& editor) : editor_(editor) {
    setObjectName("picDisc");
    setMinimumSize(240, 240);
    setMouseTracking(false);
}

app::LabelView DiscFaceCanvas::view() const {
    // The view is rebuilt on every call from the current widget size, the zoom and the outer disc
    // size in the print position, so resizing or changing the position takes effect at the next
    // paint or click.
    return app::LabelView{double(width()), double(height()), zoom_, editor_.position().outer};
}

void DiscFaceCanvas::setZoom(double percent) {
    if (percent == zoom_) return;
    zoom_ = percent;
    update();
    emit zoomChanged(zoom_);
}

QRectF DiscFaceCanvas::partRect(app::LabelPart part) const {
    const auto& label = editor_.document().label();
    const app::TwipsRect r = part == app::LabelPart::Picture ? app::drawnPictureRect(label.picture())
                                                              : app::textHitRect(label.textBlock(), editor_.textMeasure());
    const app::LabelView v = view();
    return {v.toViewX(r.left), v.toViewY(r.top), r.width * v.pixelsPerTwip(), r.height * v.pixelsPerTwip()};
}

void DiscFaceCanvas::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const app::LabelView v = view();
    const app::PrintPosition pos = editor_.position();
    const LabelCanvas canvas{{v.centreX(), v.centreY()}, v.pixelsPerTwip(), v.pixelsPerTwip(), pos.inner, pos.outer};
    const EditorMarks marks{editor_.maskOn(), editor_.maskColour(), editor_.axesOn()};
    // Fields are substituted only while the preview button is held; otherwise a null context makes
    // the text paint as written.
    app::LabelFieldContext fields{editor_.previewCopy(), 1, std::time(nullptr), editor_.document().path().parent_path()};
    paintLabel(p, editor_.document().label(), editor_.images(), canvas, editor_.previewing() ? &fields : nullptr, &marks);
    if (dragged_ != app::LabelPart::None) {
        // The frame follows the mouse in inverting ink.
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        p.setPen(QPen(Qt::white, 1, Qt::DotLine));
        p.setBrush(Qt::NoBrush);
        // The part's rectangle is shifted by the travel so far. For example, a press at (100,100)
        // with the mouse now at (130,90) draws the frame 30 px right and 10 px up. The document
        // itself is untouched until release.
        p.drawRect(partRect(dragged_).translated(now_ - pressedAt_));
    }
}

void DiscFaceCanvas::mousePressEvent(QMouseEvent* e) {
    const app::LabelView v = view();
    const app::LabelPart hit = app::hitTest(editor_.document().label(), v.toTwipsX(e->position().x()),
                                            v.toTwipsY(e->position().y()), editor_.textMeasure());
    if (e->button() == Qt::RightButton) {
        if (hit != app::LabelPart::None) editor_.objectMenu(hit, e->globalPosition().toPoint());
        return;
    }
    if (e->button() != Qt::LeftButton || hit == app::LabelPart::None) return;
    dragged_ = hit;
    pressedAt_ = now_ = e->position().toPoint();
    update();
}

void DiscFaceCanvas::mouseMoveEvent(QMouseEvent* e) {
    if (dragged_ == app::LabelPart::None) return;
    now_ = e->position().toPoint();
    update();
}

void DiscFaceCanvas::mouseReleaseEvent(QMouseEvent* e) {
    if (dragged_ == app::LabelPart::None || e->button() != Qt::LeftButton) return;
    const app::LabelPart part = dragged_;
    dragged_ = app::LabelPart::None;
    const double scale = view().pixelsPerTwip();
    const QPoint by = e->position().toPoint() - pressedAt_;
    // A zero travel makes no edit, so a plain click does not mark the label changed.
    if (!by.isNull()) {
        // Pixels become twips by dividing by pixelsPerTwip. At 0.05 px per twip, a 30 px drag
        // moves the part 600 twips.
        editor_.edit().move(part, by.x() / scale, by.y() / scale);
        editor_.edited();
    }
    update();
}

void DiscFaceCanvas::mouseDoubleClickEvent(QMouseEvent* e) {
    if (e->button() != Qt::LeftButton) return;
    editor_.edit().resetPicture();
    editor_.edited();
}

void DiscFaceCanvas::wheelEvent(QWheelEvent* e) {
    const int steps = e->angleDelta().y();
    // Only the sign of the wheel delta is used: any upward turn steps the zoom one notch in and
    // any downward turn one notch out, whatever its size.
    if (steps != 0) setZoom(app::nextViewZoom(zoom_, steps > 0 ? 1 : -1));
    e->accept();
}

}  // namespace vardo::gui
