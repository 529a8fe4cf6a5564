/*
 * Builds the window for a job slot. The kind in the slot's record picks one of five kind editors,
 * and any other kind gets the bare common JobWindow. Every window is then named after its kind's
 * form.
 */
#include "jobs/job_window_factory.h"

#include "jobs/audio_job_window.h"
#include "jobs/copy_job_window.h"
#include "jobs/data_job_window.h"
#include "jobs/image_job_window.h"
#include "jobs/job_window.h"
#include "jobs/video_job_window.h"

namespace vardo::gui {

namespace {

// The form name of each kind, as the main window and the tests find the windows.
const char* formName(app::JobKind kind) {
    // Stream and Server have form names of their own, though makeJobWindow gives them the plain
    // frame. An unlisted kind is named "frmJob".
    switch (kind) {
        case app::JobKind::Copy: return "frmJobCopy";
        case app::JobKind::Stream: return "frmJobStream";
        case app::JobKind::Image: return "frmJobImage";
        case app::JobKind::Data: return "frmJobData";
        case app::JobKind::Audio: return "frmJobAudio";
        case app::JobKind::VideoCd: return "frmJobVideo";
        case app::JobKind::Server: return "frmJobServer";
        default: return "frmJob";
    }
}

}  // namespace

JobWindow* makeJobWindow(int slot, app::Program& program) {
    // The kind is read from the stored record, so the slot must already hold a job before its
    // window is made.
    const auto kind = app::JobKind(program.jobs().record(slot).kind);
    JobWindow* w = nullptr;
    switch (kind) {
        case app::JobKind::Copy: w = new CopyJobWindow(slot, program); break;
        case app::JobKind::Audio: w = new AudioJobWindow(slot, program); break;
        case app::JobKind::VideoCd: w = new VideoJobWindow(slot, program); break;
        case app::JobKind::Image: w = new ImageJobWindow(slot, program); break;
        case app::JobKind::Data: w = new DataJobWindow(slot, program); break;
        default: w = new JobWindow(slot, program); break;
    }
    w->setObjectName(formName(kind));
    return w;
}

}  // namespace vardo::gui
