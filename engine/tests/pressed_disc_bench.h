// A drive service with pressed and blank discs, made for a test from sources written by the
// test and pressed by the service's own tools (never by our writer), and the engine brought
// up on it through the helper transport.
#pragma once
#include <sys/types.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace qo::test {

struct BenchDevice {
    std::string name;       // 4 characters: the INQUIRY revision, by which the engine's drive is found
    std::string vendor, product;
    std::string reads = "cd", writes = "cd";
    std::string disc;       // disc file, or empty for no medium
    std::string timeScale = "0";  // the device's pace: 0 unthrottled, 1 real time
};

class PressedDiscBench {
public:
    PressedDiscBench();
    ~PressedDiscBench();
    const std::filesystem::path& dir() const { return dir_; }
    // Writes a text file into the bench folder.
    void write(const std::string& name, const std::string& text);
    // Random-looking bytes, reproducible.
    void writeBytes(const std::string& name, size_t bytes, unsigned seed);
    // Runs a program without a shell; true when it exits 0.
    bool run(const std::vector<std::string>& argv);
    // QoHelper disc press / disc new into a disc file of that name; the path. `options` are
    // the pressing options (--medium, --open, --layers, --opposite-path).
    std::string press(const std::string& source, const std::string& disc, const std::vector<std::string>& options = {});
    std::string blank(const std::string& medium, const std::string& disc);
    // A small file tree mastered by genisoimage into data.iso (175 blocks), and multi.cue:
    // that image twice, in two sessions. False when genisoimage fails.
    bool writeDataSources();
    // Starts the service with the devices and brings the engine up on it.
    bool start(const std::vector<BenchDevice>& devices, std::string* error);
    // The engine's drive index of a device tag, or -1.
    int drive(const std::string& tag) const;
    std::string helper() const;
    // Injects a fault into a running device: medium-error=LBA, not-ready=N, gone, clear.
    bool fault(const std::string& tag, const std::string& request);
    std::string socket() const { return (dir_ / "qo.sock").string(); }

private:
    std::filesystem::path dir_;
    pid_t server_ = -1;
    std::map<std::string, int> drives_;
    std::vector<std::string> tags_;
};

}  // namespace qo::test
