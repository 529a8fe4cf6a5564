// Helpers shared by the mastering tests: scratch folders, files and outside tools.
#pragma once
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace mastest {

namespace fs = std::filesystem;

// A fresh folder under the system's temporary folder, removed with its contents.
class ScratchDir {
public:
    ScratchDir();
    ~ScratchDir();
    ScratchDir(const ScratchDir&) = delete;
    ScratchDir& operator=(const ScratchDir&) = delete;
    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }

private:
    fs::path path_;
};

void writeFile(const fs::path& file, const std::string& bytes);
std::string readFile(const fs::path& file);
std::string patternBytes(size_t size, uint32_t seed);

struct CommandResult {
    int exitCode = -1;
    std::string output;  // stdout and stderr together
};
// Runs a shell command line under a UTF-8 locale.
CommandResult run(const std::string& commandLine);
std::string quote(const fs::path& p);

// Lines of tool output that tell of a problem.
std::vector<std::string> complaints(const std::string& output);

// A 2336-byte (or 2332-byte) XA block image reduced to its 2048-byte user data.
void stripXaBlocks(const fs::path& in, const fs::path& out, size_t blockSize);

// Path of a program built beside the tests.
fs::path builtProgram(const std::string& name);

// `qomas_master` (the `vardo master` command) with the given arguments.
CommandResult master(const std::string& arguments);
// The sector count `qomas_master` reported, or 0.
size_t reportedSectors(const CommandResult& made);

// The kernel oracle script (mounts and boots images in a throwaway VM); empty when absent.
fs::path kernelOracle();

// A file's sector address and sector count as xorriso reports them, by ISO image path.
struct Extent {
    uint32_t lba = 0;
    uint32_t blocks = 0;
};
std::map<std::string, Extent> fileExtents(const fs::path& image);

}  // namespace mastest
