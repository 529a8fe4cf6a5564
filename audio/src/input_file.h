// Read-only access to a file by offset, shared by the probes and the sources.
#pragma once
#include <cstdint>
#include <span>
#include <string>

namespace vardo::audio {

// Random access to a byte range; the RIFF parser works on this so that it can be driven
// from memory (tests, fuzzing) as well as from a file.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint64_t size() const = 0;
    // Reads up to out.size() bytes at offset; returns the count read (short only at the end).
    virtual size_t readAt(uint64_t offset, std::span<uint8_t> out) const = 0;
};

class MemoryBytes final : public ByteSource {
public:
    explicit MemoryBytes(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    size_t readAt(uint64_t offset, std::span<uint8_t> out) const override;

private:
    std::span<const uint8_t> bytes_;
};

// An open file descriptor, closed on destruction.
class InputFile final : public ByteSource {
public:
    InputFile() = default;
    explicit InputFile(const std::string& path);
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;
    ~InputFile() override;

    bool isOpen() const { return fd_ >= 0; }
    int fd() const { return fd_; }
    uint64_t size() const override;
    size_t readAt(uint64_t offset, std::span<uint8_t> out) const override;

private:
    int fd_ = -1;
};

}  // namespace vardo::audio
