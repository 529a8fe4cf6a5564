// A file written in pieces that appears under its name only when complete: it is written
// beside the target under a hidden temporary name, synced and renamed over the target by
// commit(). Until then an earlier file of that name stays as it was; a file never committed
// is removed when the object goes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>

namespace vardo {

class StreamedFile {
public:
    StreamedFile() = default;
    ~StreamedFile();
    StreamedFile(const StreamedFile&) = delete;
    StreamedFile& operator=(const StreamedFile&) = delete;
    StreamedFile(StreamedFile&& other) noexcept;
    StreamedFile& operator=(StreamedFile&& other) noexcept;

    // False with `error` when the temporary file cannot be made in the target's folder.
    bool open(const std::filesystem::path& target, std::string* error = nullptr, unsigned mode = 0644);
    bool write(std::span<const uint8_t> bytes, std::string* error = nullptr);
    // Overwrites bytes already written (a length known only at the end).
    bool writeAt(uint64_t offset, std::span<const uint8_t> bytes, std::string* error = nullptr);
    bool commit(std::string* error = nullptr);
    // Removes the temporary file now.
    void discard();
    bool isOpen() const { return fd_ >= 0; }
    uint64_t size() const { return written_; }

private:
    int fd_ = -1;
    uint64_t written_ = 0;
    std::filesystem::path target_, temp_;
};

}  // namespace vardo
