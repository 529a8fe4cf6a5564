// The audio editor's dialogs: a track's pregap and ISRC (frmAudioOptionTrack) and the job's
// options (frmAudioOptions). They check what is typed and keep the box focused on a bad value;
// the rules are app/core's.
#pragma once
#include <QDialog>
#include <string>

#include "vardo/app/job_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;

namespace vardo::gui {

class AudioTrackDialog : public QDialog {
    Q_OBJECT
public:
    AudioTrackDialog(int32_t pregap, const std::string& isrc, QWidget* parent = nullptr);
    int32_t pregap() const { return pregap_; }
    const std::string& isrc() const { return isrc_; }
    void accept() override;

private:
    QLineEdit* pregapBox_;
    QLineEdit* isrcBox_;
    int32_t pregap_ = 0;
    std::string isrc_;
};

class AudioOptionsDialog : public QDialog {
    Q_OBJECT
public:
    explicit AudioOptionsDialog(const app::JobRecord& job, QWidget* parent = nullptr);
    // OK's values written into the job (Cancel writes nothing).
    void store(app::JobRecord& job) const;
    void accept() override;

private:
    QComboBox* method_;
    QLineEdit* upc_;
    QCheckBox* preEmphasis_;
    QCheckBox* postGap_;
};

}  // namespace vardo::gui
