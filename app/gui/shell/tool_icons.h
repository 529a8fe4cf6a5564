// The program's own pictures, drawn at run time: toolbar buttons, the status LED, discs,
// drives with their role overlays, the log's event classes and the product logo.
#pragma once
#include <QIcon>
#include <QPixmap>
#include <QString>

namespace vardo::gui {

// A toolbar button's picture by its control name ("btbDataJob"); a null icon for an unknown name.
QIcon toolIcon(const QString& buttonName);
// "btbIdle", "btbRunning", "btbBusy".
QPixmap ledPixmap(const QString& name);
QPixmap discPicture(int size, QColor colour = QColor(70, 110, 190));
// A drive picture (base icon 1, 3, 5, 7, 9, +1 for the same-adapter variant) with the role
// overlay of `offset` (0 none, 10/20/30 source/recorder/both of the active job, 40/50/60 of another job).
QPixmap drivePixmap(int baseIcon, int offset, int size);
// The log's event classes 0..4.
QPixmap logClassPixmap(int eventClass);
// The small icon of a job kind in the job list.
QPixmap jobKindPixmap(int kind);
// The product logo, `width` × `height` pixels.
QPixmap logoPixmap(int width, int height);

}  // namespace vardo::gui
