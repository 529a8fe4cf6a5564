// How the robot reaches the drives: putting a disc file into an emulated drive and taking
// it out again, and making the blank discs of the input bins.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace qorobo {

struct DriveAddress {
    int adapter = 0;
    int target = 0;
};

class DriveLoader {
public:
    virtual ~DriveLoader() = default;
    virtual bool load(DriveAddress address, const std::filesystem::path& disc, std::string* error) = 0;
    virtual bool eject(DriveAddress address, std::string* error) = 0;
};

class DiscMaker {
public:
    virtual ~DiscMaker() = default;
    // Creates a disc file at `out`: a fresh blank of `medium`, or a copy of `templateFile`
    // when that is not empty.
    virtual bool make(const std::string& medium, const std::filesystem::path& templateFile,
                      const std::filesystem::path& out, std::string* error) = 0;
};

class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t nowMs() const = 0;
};

// The drive service's control request over its socket (QO_HELPER_SOCKET or the default).
std::unique_ptr<DriveLoader> makeServiceLoader(std::string socketPath);
// Keeps the discs in the robot's own bookkeeping only: for demonstrations without a service.
std::unique_ptr<DriveLoader> makeDetachedLoader();
// Copies a template, else runs "QoHelper disc new MEDIUM -o FILE" (argument vector, no shell).
std::unique_ptr<DiscMaker> makeHelperDiscMaker(std::filesystem::path helperProgram);
std::unique_ptr<Clock> makeSteadyClock();

}  // namespace qorobo
