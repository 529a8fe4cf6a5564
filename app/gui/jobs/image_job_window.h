// frmJobImage: the image job's editor. No list: the image file box with the recent global
// images, its picker and the finder, the kind text (the track image's type, or the global
// image described as the disc it holds), and the disc image options of a track image.
#pragma once
#include "jobs/job_window.h"

class QComboBox;
class QLabel;
class QPushButton;

namespace vardo::gui {

class ImageJobWindow : public JobWindow {
    Q_OBJECT
public:
    ImageJobWindow(int slot, app::Program& program, QWidget* parent = nullptr);

    void storeFields() override;
    void enableEditing(bool on) override;
    bool commandEnabled(EditCommand command) const override;
    // The picker of one image file.
    void Command_Add() override;
    // The file finder of global images.
    void Command_AddFinder() override;
    // frmOtherImageOptions (track images only).
    void Command_Options() override;

    // A name typed, picked or found: stored with its kind, and the kind text shown.
    void setImageFile(const QString& path);
    QString kindText() const;

private:
    void showImageFile(const QString& path);
    QComboBox* file_;
    QPushButton* browse_;
    QLabel* kind_;
    QAction* options_;
    bool trackImage_ = false;
};

}  // namespace vardo::gui
