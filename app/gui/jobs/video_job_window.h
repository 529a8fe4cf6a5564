// frmJobVideo: the VideoCD job's editor, the audio editor's sibling: lvwVList of up to 32
// MPEG streams, each checked by the MPEG analysis, with their playing time and size.
#pragma once
#include "jobs/track_job_window.h"

namespace vardo::gui {

class VideoJobWindow : public TrackJobWindow {
    Q_OBJECT
public:
    VideoJobWindow(int slot, app::Program& program, QWidget* parent = nullptr);

protected:
    int32_t addTracks(int32_t position, const std::vector<std::string>& paths) override;
    QString pickTitle() const override;
    QString pickFilter() const override;
    app::FinderKind finderKind() const override { return app::FinderKind::Mpeg; }
};

}  // namespace vardo::gui
