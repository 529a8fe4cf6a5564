/*
 * Computes window rectangles with pure functions, then applies them to the MDI area's sub-windows.
 * Tiling splits the viewport evenly among shown, non-minimised windows in creation order; when
 * minimised windows exist, a strip at the bottom is kept for them. Arranging icons lines minimised
 * windows up in rows from the bottom left. The logo is excluded from every arrangement.
 */
#include "shell/mdi_arrange.h"

#include <QMdiArea>
#include <QMdiSubWindow>

namespace vardo::gui {

std::vector<QRect> tileRects(const QRect& area, int n, bool oneAboveAnother) {
    std::vector<QRect> out;
    // A zero or negative count gives no rectangles.
    if (n <= 0) return out;
    const int span = oneAboveAnother ? area.height() : area.width();
    for (int i = 0; i < n; ++i) {
        // Integer boundaries make neighbours meet without gaps and spread the rounding; a span of
        // 100 split 3 ways gives 0–33, 33–66 and 66–100.
        const int from = span * i / n, to = span * (i + 1) / n;
        out.push_back(oneAboveAnother ? QRect(area.left(), area.top() + from, area.width(), to - from)
                                      : QRect(area.left() + from, area.top(), to - from, area.height()));
    }
    return out;
}

std::vector<QRect> iconRects(const QRect& area, int n, const QSize& size) {
    std::vector<QRect> out;
    // At least one per row even when the area is narrower than one window; for example, 500 wide
    // with 160-wide windows gives 3 per row.
    const int perRow = std::max(1, area.width() / std::max(1, size.width()));
    for (int i = 0; i < n; ++i) {
        const int row = i / perRow, col = i % perRow;
        // Rows grow upward from the bottom; with 30-high windows, index 4 goes to row 1, column 1,
        // 60 pixels above the bottom edge.
        out.emplace_back(QPoint(area.left() + col * size.width(), area.bottom() + 1 - (row + 1) * size.height()), size);
    }
    return out;
}

namespace {

// The windows an arrangement moves: shown ones of the kind asked (the logo never moves).
std::vector<QMdiSubWindow*> windowsOf(QMdiArea* mdi, bool minimised) {
    std::vector<QMdiSubWindow*> out;
    for (QMdiSubWindow* w : mdi->subWindowList(QMdiArea::CreationOrder))
        if (w->isVisible() && w->objectName() != "frmLogo" && w->isMinimized() == minimised) out.push_back(w);
    return out;
}

void tile(QMdiArea* mdi, bool oneAboveAnother) {
    auto windows = windowsOf(mdi, false);
    // Minimised windows keep the bottom row.
    QRect area = mdi->viewport()->rect();
    // Keeps 30 pixels free at the bottom for minimised windows.
    if (!windowsOf(mdi, true).empty()) area.setBottom(area.bottom() - 30);
    const auto rects = tileRects(area, int(windows.size()), oneAboveAnother);
    for (size_t i = 0; i < windows.size(); ++i) {
        // A maximised window is restored first so that the new geometry takes effect.
        if (windows[i]->isMaximized()) windows[i]->showNormal();
        windows[i]->setGeometry(rects[i]);
    }
}

}  // namespace

void tileHorizontally(QMdiArea* mdi) { tile(mdi, true); }
void tileVertically(QMdiArea* mdi) { tile(mdi, false); }

void arrangeIcons(QMdiArea* mdi) {
    auto windows = windowsOf(mdi, true);
    if (windows.empty()) return;
    // Uses the first minimised window's size as the grid cell for all of them.
    const QSize size = windows.front()->size();
    const auto rects = iconRects(mdi->viewport()->rect(), int(windows.size()), size);
    for (size_t i = 0; i < windows.size(); ++i) windows[i]->move(rects[i].topLeft());
}

}  // namespace vardo::gui
