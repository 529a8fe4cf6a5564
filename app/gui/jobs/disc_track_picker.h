// "CDから追加": the audio tracks of the disc in a chosen drive, as the disc analysis gives
// them, to tick and add (Linux has no ".cda" files to pick).
#pragma once
#include <QDialog>
#include <span>
#include <vector>

#include "vardo/app/drive_manager.h"
#include "vardo/app/track_list.h"

class QComboBox;
class QLabel;
class QTreeWidget;

namespace vardo::app {
class DriveEngine;
}

namespace vardo::gui {

class DiscTrackPicker : public QDialog {
    Q_OBJECT
public:
    // `first`: the drive shown first (the job's reader), or -1.
    DiscTrackPicker(app::DriveEngine& engine, std::span<const app::DriveRecord> drives, int first,
                    QWidget* parent = nullptr);
    // The ticked tracks, in disc order.
    std::vector<app::DiscTrack> chosen() const;
    // Reads the disc of the chosen drive again.
    void showDisc();

private:
    app::DriveEngine& engine_;
    std::vector<app::DriveRecord> drives_;
    std::vector<app::DiscTrack> tracks_;
    QComboBox* drive_;
    QTreeWidget* list_;
    QLabel* state_;
};

}  // namespace vardo::gui
