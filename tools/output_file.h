// An output file written in pieces that appears under its name only when complete: a failed
// or interrupted run leaves any earlier file of that name as it was.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vardo::tools {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();  // removes the partial file unless committed
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;

    bool open(const std::string& path, std::string* error);
    bool write(std::span<const uint8_t> bytes, std::string* error);
    bool commit(std::string* error);

private:
    int fd_ = -1;
    std::string path_;
    std::string temp_;
};

}  // namespace vardo::tools
