/*
 * Configures the VideoCD track editor on top of the shared track window. The constructor lays out
 * that window's toolbar, and the overrides supply what the base class asks for when files are
 * added: the video add routine, plus the title and filter for the file picker.
 */
#include "jobs/video_job_window.h"

#include <QStyle>

namespace vardo::gui {

VideoJobWindow::VideoJobWindow(int slot, app::Program& program, QWidget* parent)
    : TrackJobWindow(slot, program, TrackListModel::Kind::Video, parent) {
    // Each entry pairs a button name and a menu name with a standard icon and an edit command.
    // Entries with no menu name and no command are separators.
    buildToolbar({
        {"btbAdd", "mnuAddFile", QStyle::SP_FileIcon, EditCommand::Add},
        {"btbAddFinder", "mnuAddFinder", QStyle::SP_FileDialogContentsView, EditCommand::AddFinder},
        {"btbUp", "mnuEntryUp", QStyle::SP_ArrowUp, EditCommand::Up},
        {"btbDown", "mnuEntryDown", QStyle::SP_ArrowDown, EditCommand::Down},
        {"btbDelete", "mnuDelete", QStyle::SP_TrashIcon, EditCommand::Delete},
        {"btbSepOptions", nullptr, 0, std::nullopt},
        {"btbSep1", nullptr, 0, std::nullopt},
        {"btbRefresh", "mnuRefresh", QStyle::SP_BrowserReload, EditCommand::Refresh},
    });
}

int32_t VideoJobWindow::addTracks(int32_t position, const std::vector<std::string>& paths) {
    // The job record, insert position and chosen paths go to the video add routine together with
    // the window's probes and prompter, and its count comes back unchanged.
    return app::addVideoTracks(record(), position, paths, probes(), prompter());
}

QString VideoJobWindow::pickTitle() const { return QString::fromUtf8("VideoCDトラック"); }

QString VideoJobWindow::pickFilter() const {
    return QString::fromUtf8("MPEGビデオファイル(*.mpg;*.mpeg;*.dat)|*.mpg;*.mpeg;*.dat|すべてのファイル(*.*)|*|");
}

}  // namespace vardo::gui
