// frmJobAudio: the audio job's editor in the common job frame. The track list lvwAList with
// its timeline, adding audio files, an ISO as first track and tracks of audio discs, the
// pregap and ISRC dialog, the job's options and UPC, CD-TEXT, and the hidden speed list.
#pragma once
#include "jobs/track_job_window.h"

class QComboBox;
class QLabel;

namespace vardo::gui {

struct CdTextRow;

class AudioJobWindow : public TrackJobWindow {
    Q_OBJECT
public:
    AudioJobWindow(int slot, app::Program& program, QWidget* parent = nullptr);

    bool commandEnabled(EditCommand command) const override;
    void Command_AddFromCD() override;
    void Command_Pregap() override;
    void Command_Options() override;
    void Command_CDText() override;

protected:
    int32_t addTracks(int32_t position, const std::vector<std::string>& paths) override;
    QString pickTitle() const override;
    QString pickFilter() const override;
    app::FinderKind finderKind() const override { return app::FinderKind::Audio; }
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The fixed speeds 16x to 1x in place of the recorder's list.
    void showHiddenSpeeds();
    bool cdTextComplete(const std::vector<CdTextRow>& rows);
    QComboBox* speed_ = nullptr;
    QLabel* speedLabel_ = nullptr;
};

}  // namespace vardo::gui
