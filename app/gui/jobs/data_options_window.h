// frmDataOptions: a data job's file-system choices, write methods, file cache and dates,
// and the identifiers of its volume. OK writes them back; Cancel writes nothing.
#pragma once
#include <QDialog>

#include "vardo/app/job_model.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLineEdit;

namespace vardo::gui {

class DataOptionsWindow : public QDialog {
    Q_OBJECT
public:
    // The DDCD and DVD frames are shown only when such recorders are present.
    DataOptionsWindow(app::JobRecord& job, bool ddcdRecorders, bool dvdRecorders, QWidget* parent = nullptr);
    void accept() override;

private:
    app::JobRecord& job_;
    QComboBox* fileCache_;
    QComboBox* fileDates_;
    QCheckBox* replaceNewer_;
    QComboBox* cdMethod_;
    QComboBox* cdMode_;
    QComboBox* cdFileSystem_;
    QComboBox* ddcdMethod_;
    QComboBox* ddcdFileSystem_;
    QComboBox* dvdFileSystem_;
    QLineEdit* publisher_;
    QLineEdit* preparer_;
    QLineEdit* application_;
};

}  // namespace vardo::gui
