// The disc explorer's layout printout: the drive, the disc status and the disc list as
// square inserts for a disc case, drawn in twips on any paged device (a printer or a PDF).
#pragma once
#include <QString>
#include <array>
#include <vector>

class QPagedPaintDevice;

namespace vardo::gui {

struct LayoutPrint {
    QString title;       // the application title
    QString driveLine;   // "ドライブ: type - description revision"
    QString statusText;  // the disc status text (first line, then the rest)
    std::array<QString, 3> headers;
    std::vector<std::array<QString, 3>> rows;  // from the list's second row on
    bool cropMarks = false;                     // outline as crop marks instead of a frame
};

// False when the device cannot be painted on.
bool printLayout(QPagedPaintDevice& device, int resolutionDpi, const LayoutPrint& data);

}  // namespace vardo::gui
