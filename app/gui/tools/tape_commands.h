// Tools, DLT tape: the menu commands that find the tape drive and write a picked track image
// to it. The program, the file picker and the busy text come in from outside, so that the
// commands run offscreen in tests.
#pragma once
#include <QString>
#include <QWidget>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "vardo/app/prompter.h"
#include "vardo/app/tape_archive.h"

namespace vardo::gui {

struct TapeCommandsPort {
    std::function<std::optional<app::TapeDrive>()> drive;
    std::function<app::TapeResult(const std::string& image, const app::TapeObserver& observer)> write;
    // The track image the operator picks (the caption is the menu item's); empty: cancelled.
    std::function<QString(const QString& caption)> pickImage;
    std::function<void(std::string_view)> busyText;
};

// Connects and enables mnuDltDetect and mnuDltTrackImage of `window`'s menus.
void connectTapeCommands(QWidget& window, TapeCommandsPort port, app::Prompter& prompter);

// The picker of track images: ISO, UDF or any file.
QString pickTrackImage(QWidget* parent, const QString& caption);

}  // namespace vardo::gui
