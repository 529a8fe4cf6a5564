// The person at the manual recorders of a headless run. When a recorder waits for a disc
// (its tray opened at a round's end, or its disc refused), the runner only shows "Not ready"
// and keeps testing the drive; someone has to change the disc. On the drive service an
// emulated operator does it: the written disc comes out (its disc file keeps what was
// written) and a new blank goes in, as a hand at the tray would.
#pragma once
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace vardo::app {

struct DriveRecord;

class DiscOperator {
public:
    virtual ~DiscOperator() = default;
    // Puts a blank disc into `recorder`; false with `note` saying why not.
    virtual bool insertBlank(const DriveRecord& recorder, std::string& note) = 0;
    // The blank discs put in so far, in order.
    virtual const std::vector<std::filesystem::path>& discsInserted() const = 0;
};

// Blanks of `medium` ("cdr", "dvdr", ...) made in `folder` as "blank-N.disc" by
// "QoHelper disc new" (`helperProgram`), and loaded through the drive service at `socket`.
std::unique_ptr<DiscOperator> makeServiceOperator(std::filesystem::path folder, std::string medium,
                                                  std::filesystem::path helperProgram, std::string socket);

}  // namespace vardo::app
