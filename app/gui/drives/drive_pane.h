// lvwDrives: the drive pane, in the details view (six columns) or the large-icon view, with
// each drive's picture and its role for the active job and the others.
#pragma once
#include <QTreeWidget>
#include <span>
#include <vector>

#include "vardo/app/drive_manager.h"

namespace vardo::gui {

class DrivePane : public QTreeWidget {
    Q_OBJECT
public:
    explicit DrivePane(QWidget* parent = nullptr);

    // FillDrivePane: the drives in display order (which sets their listPosition), every
    // remembered status text shown again, role overlays cleared.
    void fill(std::span<app::DriveRecord> drives, bool largeIcons, bool reversed);
    // RefreshRoleIcons: the role offset of each drive by drive number; only changed icons are redrawn.
    void setRoleOffsets(std::span<const int32_t> offsets);
    // SetDriveStatus's display part for a drive whose statusText changed.
    void showStatus(const app::DriveRecord& d, int drive);
    // The quick check's look of the status column: red bold, or back to normal.
    void setStatusEmphasis(bool on);

    bool largeIcons() const { return largeIcons_; }
    bool reversed() const { return reversed_; }
    // Selected drive numbers in pane order.
    std::vector<int> selectedDrives() const;
    void selectDrives(std::span<const int> drives);
    QTreeWidgetItem* itemOf(int drive) const;
    int32_t roleOffset(int drive) const;

signals:
    // A click, a key or a focus change: the drive commands follow the selection.
    void selectionTouched();
    // A double-click; `shift` tells whether Shift was held at the mouse press.
    void driveDoubleClicked(bool shift);
    void popupRequested(const QPoint& globalPos);
    // A click on a column header reverses the order.
    void orderToggled();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    void applyView();
    void setItemIcon(QTreeWidgetItem* item, int32_t base, int32_t offset);
    bool largeIcons_ = false;
    bool reversed_ = false;
    bool shiftAtPress_ = false;
    std::vector<int32_t> offsets_;  // by drive number
};

}  // namespace vardo::gui
