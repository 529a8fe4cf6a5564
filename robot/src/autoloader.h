// The simulated autoloader: input, output and reject bins per robot set, one arm moving
// discs between the bins, the drives, an accumulator and a disc printer. Moves and prints
// take time on the clock (scaled; a scale of 0 makes them instant) and take effect when
// their time has come, observed by any later call.
#pragma once
#include <cstdint>
#include <deque>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "drive_loader.h"

namespace qorobo {

struct RobotSet {
    std::string name;
    int inputCount = 0;                    // blanks left in the input bin
    std::string medium = "cdr";            // what the blanks are
    std::filesystem::path blankTemplate;   // copied for every blank when set
    std::vector<std::filesystem::path> output;
    std::vector<std::filesystem::path> rejected;
    // A stream job's mixed input bin, in loading order: a master's disc file (copied in), or
    // an empty path for a blank. Used instead of inputCount when `stacked`.
    bool stacked = false;
    std::deque<std::filesystem::path> stack;
};

struct RobotDrive {
    int engineDrive = 0;
    int slot = 0;
    std::string name;
    int features = 0;  // 0 no printer; 1..15 printer fed by moves; 16 and up prints in one call
    DriveAddress address;
};

struct RobotSetup {
    std::string name = "Vardo Autoloader";
    int64_t moveMs = 3000;
    int64_t printMs = 15000;
    double timeScale = 1.0;
    bool printer = true;
    int accumulatorCapacity = 10;  // 0: none
    std::filesystem::path folder;  // where the robot keeps its disc files
    std::filesystem::path refusedTemplate;  // the disc handed out by the refused-disc fault
    std::vector<RobotSet> sets;
    std::vector<RobotDrive> drives;
};

// Injected faults; each count is used up one event at a time.
struct Faults {
    std::map<int, int> failMoves;  // engine drive -> number of its next moves that fail
    int refusedDiscs = 0;          // next loads hand out the refused-disc template
    bool printerBusy = false;      // printer moves are not accepted
};

class Autoloader {
public:
    Autoloader(RobotSetup setup, DriveLoader& loader, DiscMaker& maker, const Clock& clock);

    bool manages(int engineDrive) const;
    const RobotSetup& setup() const { return setup_; }
    Faults& faults() { return faults_; }

    bool beginJob(const std::vector<int>& drives);
    void endJob(const std::vector<int>& drives);

    // 1 accepted, 0 refused (unknown drive or set, a move already under way, printer busy).
    int post(int engineDrive, int code, int set, int printCount = 1);
    // QOROBO_MOVE_DONE, _RUNNING, _FAILED or _BIN_EMPTY.
    int check(int engineDrive);
    int accumulatorRoom();
    int printing();

    // The disc file in a drive, empty when none.
    std::filesystem::path discIn(int engineDrive) const;
    const std::string& lastError(int engineDrive) const;
    size_t accumulated() const { return accumulator_.size(); }

private:
    enum class MoveState { Idle, Moving, Done, Failed, BinEmpty };
    struct Move {
        MoveState state = MoveState::Idle;
        int code = 0;
        int set = 0;
        int printCount = 1;
        int64_t dueMs = 0;
    };
    struct DriveState {
        const RobotDrive* drive = nullptr;
        Move move;
        std::filesystem::path disc;
        std::string error;
    };
    struct Printing {
        std::filesystem::path disc;
        int set = 0;
        int64_t doneMs = 0;
    };

    int64_t scaled(int64_t ms) const;
    void advance();
    void advancePrinter(int64_t now);
    void startPrint(std::filesystem::path disc, int set, int64_t from, int copies);
    MoveState perform(DriveState& d);
    MoveState load(DriveState& d);
    bool fail(DriveState& d, std::string why);
    bool takeOut(DriveState& d, std::filesystem::path& disc);
    std::filesystem::path fileIn(const std::filesystem::path& folder);
    bool store(std::filesystem::path& disc, const std::filesystem::path& folder, std::vector<std::filesystem::path>& bin,
               DriveState& d);
    static bool isPrinterMove(int code);

    RobotSetup setup_;
    DriveLoader& loader_;
    DiscMaker& maker_;
    const Clock& clock_;
    Faults faults_;
    std::map<int, DriveState> drives_;
    std::deque<std::pair<std::filesystem::path, int>> accumulator_;
    std::optional<Printing> printer_;
    uint64_t serial_ = 0;
};

}  // namespace qorobo
