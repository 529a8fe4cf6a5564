/*
 * Shows the drives in a QTreeWidget, one top-level item per drive. Each item keeps its drive
 * number, base picture and key in item data, so items are found by drive number whatever the
 * display order. fill rebuilds all items and resets every role offset to 0; setRoleOffsets then
 * redraws only the icons whose offset changed. applyView switches between the six-column details
 * view and the large-icon view, where only the drive column shows and status text is written into
 * it. Mouse, key and focus events are turned into signals for the drive commands.
 */
#include "drives/drive_pane.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include "shell/tool_icons.h"

namespace vardo::gui {

namespace {

// kColumns stays last, so it equals the number of columns.
enum Column { kDrive, kStatus, kDescription, kType, kFirmware, kNote, kColumns };
// Item data roles in column 0: the drive number, its base picture index and its key.
constexpr int kDriveRole = Qt::UserRole;
constexpr int kBaseIconRole = Qt::UserRole + 1;
constexpr int kKeyRole = Qt::UserRole + 2;

// Converts by length, so the view need not end in a null.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), qsizetype(s.size())); }

}  // namespace

DrivePane::DrivePane(QWidget* parent) : QTreeWidget(parent) {
    setObjectName("lvwDrives");
    setColumnCount(kColumns);
    setHeaderLabels({"ドライブ", "ステータス", "説明", "タイプ", "F/W", "注記"});
    setRootIsDecorated(false);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setUniformRowHeights(true);
    setSortingEnabled(false);
    setContextMenuPolicy(Qt::CustomContextMenu);
    header()->setSectionsClickable(true);
    header()->setStretchLastSection(true);
    connect(header(), &QHeaderView::sectionClicked, this, [this] { emit orderToggled(); });
    connect(this, &QTreeWidget::itemSelectionChanged, this, &DrivePane::selectionTouched);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& p) { emit popupRequested(viewport()->mapToGlobal(p)); });
    applyView();
}

void DrivePane::fill(std::span<app::DriveRecord> drives, bool largeIcons, bool reversed) {
    // Set before the items are built, because setItemIcon and showStatus read them.
    largeIcons_ = largeIcons;
    reversed_ = reversed;
    clear();
    // One offset per drive number, all 0, matching the icons drawn below with offset 0.
    offsets_.assign(drives.size(), 0);
    // Items come in display order; p.drive indexes the drives span.
    for (const auto& p : app::drivePaneOrder(drives, reversed)) {
        const app::DriveRecord& d = drives[size_t(p.drive)];
        auto* item = new QTreeWidgetItem;
        item->setData(0, kDriveRole, p.drive);
        item->setData(0, kBaseIconRole, p.baseIcon);
        item->setData(0, kKeyRole, qs(app::drivePaneKey(p.drive)));
        item->setText(kDrive, qs(app::drivePaneText(d, false)));
        item->setText(kDescription, qs(d.description));
        item->setText(kType, qs(app::typeColumnText(d)));
        item->setText(kFirmware, qs(d.revision));
        std::string note = app::capabilityNote(d);
        // A robot's drive is named by the robot; its address moves to the note.
        if (d.robotManaged()) note = note.empty() ? app::addressLabel(d) : app::addressLabel(d) + ", " + note;
        item->setText(kNote, qs(note));
        // The item is added before showStatus, which finds it only among the top-level items.
        addTopLevelItem(item);
        setItemIcon(item, p.baseIcon, 0);
        showStatus(d, p.drive);
    }
    // Runs after the texts are in, so the drive column fits them.
    applyView();
}

void DrivePane::setItemIcon(QTreeWidgetItem* item, int32_t base, int32_t offset) {
    // The small picture is base + offset + 6 of the image list, the large one (base + offset + 1) div 2 + 6;
    // both are drawn from the base picture and the role.
    const int size = largeIcons_ ? 32 : 16;
    item->setIcon(kDrive, QIcon(drivePixmap(base, offset, size)));
    // Role UserRole + 3 keeps the picture index for the current view.
    item->setData(kDrive, Qt::UserRole + 3,
                  largeIcons_ ? app::largeIcon(base, offset) : app::smallIcon(base, offset));
}

void DrivePane::setRoleOffsets(std::span<const int32_t> offsets) {
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        const int drive = item->data(0, kDriveRole).toInt();
        // A drive past the end of the given offsets counts as offset 0.
        const int32_t offset = drive < int(offsets.size()) ? offsets[size_t(drive)] : 0;
        // An unchanged offset is skipped. A drive past the end of offsets_ has nothing to compare
        // with, so it is redrawn every time and never stored.
        if (drive < int(offsets_.size()) && offsets_[size_t(drive)] == offset) continue;
        if (drive < int(offsets_.size())) offsets_[size_t(drive)] = offset;
        setItemIcon(item, item->data(0, kBaseIconRole).toInt(), offset);
    }
}

int32_t DrivePane::roleOffset(int drive) const {
    return drive >= 0 && drive < int(offsets_.size()) ? offsets_[size_t(drive)] : 0;
}

QTreeWidgetItem* DrivePane::itemOf(int drive) const {
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->data(0, kDriveRole).toInt() == drive) return topLevelItem(i);
    return nullptr;
}

void DrivePane::showStatus(const app::DriveRecord& d, int drive) {
    QTreeWidgetItem* item = itemOf(drive);
    if (!item) return;
    // In the large-icon view the status text takes the place of the drive column's text.
    if (largeIcons_) item->setText(kDrive, qs(app::largeIconStatusText(d)));
    else item->setText(kStatus, qs(d.statusText));
}

void DrivePane::setStatusEmphasis(bool on) {
    const int column = largeIcons_ ? kDrive : kStatus;
    for (int i = 0; i < topLevelItemCount(); ++i) {
        QTreeWidgetItem* item = topLevelItem(i);
        // Starts from the widget's font, so turning emphasis off restores normal weight; an empty
        // brush restores the default colour.
        QFont f = font();
        f.setBold(on);
        item->setFont(column, f);
        item->setForeground(column, on ? QBrush(Qt::red) : QBrush());
    }
}

std::vector<int> DrivePane::selectedDrives() const {
    std::vector<int> out;
    for (int i = 0; i < topLevelItemCount(); ++i)
        if (topLevelItem(i)->isSelected()) out.push_back(topLevelItem(i)->data(0, kDriveRole).toInt());
    return out;
}

void DrivePane::selectDrives(std::span<const int> drives) {
    clearSelection();
    for (int d : drives)
        if (QTreeWidgetItem* item = itemOf(d)) {
            item->setSelected(true);
            // Select adds the item to the selection instead of replacing it; the last drive found
            // becomes current.
            setCurrentItem(item, 0, QItemSelectionModel::Select);
        }
}

void DrivePane::applyView() {
    header()->setVisible(!largeIcons_);
    for (int c = 1; c < kColumns; ++c) setColumnHidden(c, largeIcons_);
    setIconSize(largeIcons_ ? QSize(32, 32) : QSize(16, 16));
    if (!largeIcons_) {
        resizeColumnToContents(kDrive);
        // The status column keeps at least 90 pixels.
        setColumnWidth(kStatus, std::max(columnWidth(kStatus), 90));
    }
}

void DrivePane::mousePressEvent(QMouseEvent* event) {
    // Shift is taken at the press, because the double-click handler reports the press's state.
    shiftAtPress_ = event->modifiers() & Qt::ShiftModifier;
    QTreeWidget::mousePressEvent(event);
    // Emitted after the base handler has updated the selection.
    emit selectionTouched();
}

void DrivePane::mouseDoubleClickEvent(QMouseEvent* event) {
    QTreeWidget::mouseDoubleClickEvent(event);
    // Only a double-click on an item counts.
    if (itemAt(event->position().toPoint())) emit driveDoubleClicked(shiftAtPress_);
}

void DrivePane::keyReleaseEvent(QKeyEvent* event) {
    QTreeWidget::keyReleaseEvent(event);
    emit selectionTouched();
}

void DrivePane::focusInEvent(QFocusEvent* event) {
    QTreeWidget::focusInEvent(event);
    emit selectionTouched();
}

}  // namespace vardo::gui
