// The folder scanner: the one walk over a data job's entries that checks the names against
// the chosen file system, feeds the mastering tree, or compares the files with a disc.
// Sources are Linux paths: a file, or a folder followed by "/*.*" (its contents, recursively).
// Disc paths keep the disc's own form: "\name", "\a\b\*.*", "\*.*".
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

struct JobRecord;
struct QoBindings;

enum class ScanMode : int32_t { CheckNames = 0, BuildTree = 1, CompareFiles = 2 };

// Codes of the name check list. -12 and -13 are this system's own: Linux folders hold
// FIFOs, sockets, devices and link loops, which no disc can take.
enum ScanError : int32_t {
    kScanNameTooLong = -1,
    kScanBadCharacters = -4,
    kScanUnreadable = -10,
    kScanNotFound = -11,
    kScanNotRegularFile = -12,
    kScanLinkLoop = -13,
    kScanCaseTwin = -14,  // a file named like another but for letter case: one would be lost
    kScanTooLarge = -20,
};
std::string_view scanErrorText(int32_t code);

struct DataEntry {
    std::string discPath;
    std::string source;
    bool operator==(const DataEntry&) const = default;
};
// The lines of a job's entry text: up to the first CR, skipping it and the character after it.
std::vector<DataEntry> parseEntries(std::string_view entries);
std::string entryLine(const DataEntry& e);  // "disc|source|" CR LF
bool isFolderSource(std::string_view source);

// A path a job's entry line can carry unchanged: valid UTF-8 (the job file's text), and
// no "|", CR or LF, which would split the line, nor "\", the disc's path separator.
bool storableInJob(std::string_view path);

// One path picked by the operator, made into an entry (the editor's add command).
struct NewEntry {
    std::string source;
    std::string defaultDiscPath;   // "\name" or "\folder\*.*"; "\*.*" for the root
    std::string fullDiscPath;      // the source path on the disc
};
enum class NewEntryRefusal { None, Missing, NotStorable };
std::optional<NewEntry> newEntryForPath(std::string_view path, NewEntryRefusal* why = nullptr);

// What the scanner calls in the mastering engine.
class MasteringTarget {
public:
    virtual ~MasteringTarget() = default;
    virtual int32_t addTreeFolder(const std::string& imagePath, int32_t attributes, uint32_t timeLow,
                                  uint32_t timeHigh) = 0;
    virtual int32_t addTreeFile(const std::string& imagePath, const std::string& source, int32_t attributes,
                                uint32_t size, uint32_t timeLow, uint32_t timeHigh) = 0;
    virtual int32_t makeIsoName(const std::string& name, int32_t flags) = 0;
};
// Through the engine's forwarders; `tree` is the job's mastering tree (0 for name checks).
std::unique_ptr<MasteringTarget> makeQoMasteringTarget(const QoBindings& qo, int32_t tree);

// 0 when the name fits the file system (`fileSystemCD` 0..5), else -1 or -4.
int32_t checkDiscName(MasteringTarget& target, uint32_t fileSystem, std::string_view name);
// The file system a job's names are checked against: the medium's own (DVD 8, 9 take
// `fileSystemDVD`, DDCD 88, 89 `fileSystemDDCD`, anything else `fileSystemCD`).
uint32_t nameCheckFileSystem(const JobRecord& job, int32_t mediumKind);

struct ScanSettings {
    int32_t mediumKind = 0;                // the blank's medium (0 unknown: the CD rules)
    bool checkReadable = false;            // settings: test every file before writing
    std::vector<std::string> excludedFiles;  // the job's catalog and cache files
};

struct ScanHooks {
    // Runs between names (the message pump); false stops the walk.
    std::function<bool()> keepGoing;
    // Mode 2: compares one file; negative stops the walk.
    std::function<int32_t(const std::string& discPath, const std::string& source)> verifyFile;
    // Shown when names failed (the name check dialog); in mode 1 its answer decides.
    std::function<bool(const std::string& errorList, ScanMode mode, bool truncated)> confirmErrors;
    // A negative mastering result, to be told as the engine error.
    std::function<void(int32_t result)> engineError;
};

struct ScanReport {
    std::string nameErrors;  // "name|code|" CR LF lines
    int32_t errorCount = 0;
    bool truncated = false;  // the list reached its limit and stopped growing
};

// True to go on with the job, false to stop it.
bool scanJobEntries(const JobRecord& job, ScanMode mode, MasteringTarget& target, const ScanSettings& settings,
                    const ScanHooks& hooks, ScanReport& report);

// Windows file time (100 ns since 1601) of a Unix time, as the mastering catalog keeps it.
uint64_t fileTimeOf(int64_t seconds, int32_t nanoseconds);

}  // namespace vardo::app
