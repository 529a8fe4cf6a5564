// `vardo run JOBFILE...`: job files run to their end without windows. The log goes to `out`
// as it grows; the runner's questions are answered from a file of answers, else by their
// defaults. Several job files run as several open jobs of the program would: each is
// started in turn, and one that shares a drive with a running job waits in the queue.
#pragma once
#include <cstdio>
#include <deque>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"

namespace vardo::app {

class DriveEngine;
class PacketWritingLock;
struct DriveRecord;

struct HeadlessOptions {
    std::vector<std::filesystem::path> jobFiles;
    // Jobs made on the command line, run after the files' (`vardo serve`). A server job waits
    // on its folder until Ctrl+C or SIGTERM.
    std::vector<JobRecord> jobs;
    std::filesystem::path answersFile;  // empty: every question takes its default
    int32_t timeScalePermille = 1000;   // the runner's waits; 0 runs them back to back
    // Where the emulated operator keeps the blank discs it puts into manual recorders that
    // wait for one; empty: nobody changes discs, and the run waits as long as the drive does.
    std::filesystem::path operatorFolder;
    std::string operatorMedium = "cdr";
    std::filesystem::path libraryFolder;  // libQo.so and libQoRobo.so; empty: the program's folder
    // Prints a label for a disc the robot took to its printer (label file, creation number,
    // round number); null: no labels are printed.
    std::function<bool(const std::string& labelFile, int32_t creation, int32_t round)> printLabel;
};

// Lines "yes", "no", "ok", "cancel" or "retry" in the order the questions come; blank lines
// and lines starting with "#" are skipped. nullopt (with `error`) on any other line.
std::optional<std::deque<Answer>> parseAnswers(std::string_view text, std::string* error);

// The engine, the drives and the robot brought up for a run, kept until the session ends so
// that what the jobs left behind can be looked at.
class HeadlessSession {
public:
    HeadlessSession(HeadlessOptions options, std::FILE* out, std::FILE* err);
    ~HeadlessSession();
    HeadlessSession(const HeadlessSession&) = delete;
    HeadlessSession& operator=(const HeadlessSession&) = delete;

    // Exit status: 0 when every disc of every job was made, 1 when a job ended otherwise,
    // 2 when the jobs could not be run at all.
    int run();

    // Valid after run() got as far as the drives.
    DriveEngine* engine();
    const std::vector<DriveRecord>& drives() const;
    const PacketWritingLock& lock() const;

private:
    struct State;
    int bringUp(std::vector<int32_t>& slots);
    int runJobs(const std::vector<int32_t>& slots);
    HeadlessOptions o_;
    std::FILE* out_;
    std::FILE* err_;
    std::unique_ptr<State> s_;
};

int runJobHeadless(const HeadlessOptions& options, std::FILE* out, std::FILE* err);

}  // namespace vardo::app
