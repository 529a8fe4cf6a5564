// The robot's description (an INI file), the program's recorder list, and the texts the
// library hands back to the program.
#pragma once
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "autoloader.h"

namespace qorobo {

struct Recorder {
    int engineDrive = 0;
    int kind = 0;
    DriveAddress address;
    std::string description;
};

struct RobotConfig {
    RobotSetup setup;
    Faults faults;
    bool useDriveService = true;
    std::string socketPath;           // empty: the service's default
    std::filesystem::path helperProgram;
    std::vector<int> managed;         // engine drives; empty: every recorder
    int features = 1;                 // reported for every managed drive; 0 without a printer
};

// Refuses unknown sections of faults, bad numbers and out-of-range values with `error`.
std::optional<RobotConfig> parseRobotConfig(std::string_view iniText, std::string* error);
// Lines "drive,kind,adapter,target,letter,description revision"; bad lines are skipped.
std::vector<Recorder> parseRecorderList(std::string_view text);
// The managed drives of `config` among `recorders`, in the recorder list's order.
std::vector<RobotDrive> managedDrives(const RobotConfig& config, const std::vector<Recorder>& recorders);

// "drive|slot|name|features" CR LF lines, whole lines only, under `capacity` bytes.
std::string driveListText(const std::vector<RobotDrive>& drives, size_t capacity);
// Set names joined by "|", whole names only, under `capacity` bytes.
std::string setsText(const std::vector<RobotSet>& sets, size_t capacity);
// The bins' counts to keep for the next start, and their restoration (ignored when malformed
// or made for another number of sets).
std::string stateText(const std::vector<RobotSet>& sets);
void restoreState(std::string_view state, std::vector<RobotSet>& sets);
// "a.disc, blank*2, b.disc, blank": disc files and blanks (empty paths) in loading order.
bool parseStack(std::string_view text, std::deque<std::filesystem::path>& stack);

// Copies `text` into a NUL-terminated buffer of `size` bytes, cut at a UTF-8 boundary.
void copyOut(std::string_view text, char* out, size_t size);

}  // namespace qorobo
