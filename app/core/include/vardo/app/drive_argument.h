// Drives named on a command line. Every command takes the program's drive number (the
// position in its drive list, as job files store recorders and readers) or the drive's
// address "adapter:target" (":lun" may follow), so that scripts use one numbering.
#pragma once
#include <optional>
#include <string>
#include <string_view>

#include "vardo/app/drive_manager.h"

namespace vardo::app {

// "adapter:target" of a drive, the form findDrive accepts.
std::string driveAddress(const DriveRecord& d);
// The drive-list position named by `text`; nullopt with a message for the user.
std::optional<int> findDrive(const DriveList& list, std::string_view text, std::string* error);

}  // namespace vardo::app
