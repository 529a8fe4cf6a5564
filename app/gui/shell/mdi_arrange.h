// The Window menu's arrangements that the MDI area lacks: tiling one above another, side by
// side, and lining minimised windows up along the bottom.
#pragma once
#include <QRect>
#include <vector>

class QMdiArea;

namespace vardo::gui {

// `n` rectangles filling `area`: one above another (horizontal tiling) or side by side.
std::vector<QRect> tileRects(const QRect& area, int n, bool oneAboveAnother);
// Places of `n` minimised windows of `size` in rows from the bottom left of `area`.
std::vector<QRect> iconRects(const QRect& area, int n, const QSize& size);

void tileHorizontally(QMdiArea* mdi);  // "上下に並べて表示"
void tileVertically(QMdiArea* mdi);    // "左右に並べて表示"
void arrangeIcons(QMdiArea* mdi);      // "アイコンの整列"

}  // namespace vardo::gui
