// frmOtherImageOptions: write method, mode and blocking, and the post-gap check of a track
// image. OK stores into the job; Cancel stores nothing.
#pragma once
#include <QDialog>

#include "vardo/app/job_model.h"

class QCheckBox;
class QComboBox;

namespace vardo::gui {

class ImageOptionsDialog final : public QDialog {
    Q_OBJECT
public:
    explicit ImageOptionsDialog(const app::JobRecord& job, QWidget* parent = nullptr);
    // Stores the choice when the dialog was closed with OK; true when it was.
    bool store(app::JobRecord& job) const;

private:
    QComboBox* cmbWriteMethod_;
    QComboBox* cmbMode_;
    QCheckBox* chkPostGap_;
};

}  // namespace vardo::gui
