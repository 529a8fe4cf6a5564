// A file written in pieces that appears under its name only when complete: it is written
// beside the target under a temporary name and renamed over the target at commit().
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>

namespace qo {

class OutputFile {
public:
    OutputFile() = default;
    ~OutputFile();
    OutputFile(const OutputFile&) = delete;
    OutputFile& operator=(const OutputFile&) = delete;
    OutputFile(OutputFile&& other) noexcept;
    OutputFile& operator=(OutputFile&& other) noexcept;

    // -22 when the file cannot be created.
    int32_t create(const std::filesystem::path& target);
    int32_t write(std::span<const uint8_t> bytes);
    int32_t commit();
    // Removes the temporary file; an earlier file of the target's name stays as it was.
    void discard();

private:
    int fd_ = -1;
    std::filesystem::path target_, temp_;
};

}  // namespace qo
