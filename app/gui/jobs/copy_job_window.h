// frmJobCopy: the disc copy job's editor. No list: the reader and its disc's state, the
// via-hard-disk box with the read-speed list, and the notice on copyright.
#pragma once
#include "jobs/job_window.h"

class QCheckBox;
class QComboBox;
class QLabel;

namespace vardo::gui {

class CopyJobWindow : public JobWindow {
    Q_OBJECT
public:
    CopyJobWindow(int slot, app::Program& program, QWidget* parent = nullptr);

    void refreshFromDrives() override;
    void storeFields() override;
    void enableEditing(bool on) override;
    bool commandEnabled(EditCommand command) const override;
    // Re-reads the reader's disc state.
    void Command_Refresh() override;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void showReader();
    void loadCopyFields();
    QLabel* readerName_;
    QLabel* discState_;
    QCheckBox* viaHardDisk_;
    QComboBox* readSpeed_;
    int shownReader_ = -2;
};

}  // namespace vardo::gui
