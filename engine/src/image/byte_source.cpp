/*
 * Implements the two ByteSource kinds the image reader uses: one reads a regular file by offset
 * through pread, and one copies out of a caller's byte span. Both reject a read whose range runs
 * past their size before touching any data, and openFileSource and memorySource return them behind
 * the ByteSource interface.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "global_image.h"

namespace qo::image {
namespace {

class FileSource final : public ByteSource {
public:
    // Takes ownership of fd, which the destructor closes; the size is fixed when the file is
    // opened and is never re-read.
    FileSource(int fd, uint64_t size) : fd_(fd), size_(size) {}
    ~FileSource() override { ::close(fd_); }
    uint64_t size() const override { return size_; }
    bool readAt(uint64_t offset, std::span<uint8_t> out) const override {
        // offset is checked against size_ first, so size_ - offset cannot wrap, where offset +
        // out.size() could overflow.
        if (offset > size_ || out.size() > size_ - offset) return false;
        size_t done = 0;
        while (done < out.size()) {
            // pread may return fewer bytes than asked, so the loop resumes at offset + done until
            // the span is full; a zero return ends the read as a failure.
            ssize_t n = ::pread(fd_, out.data() + done, out.size() - done, static_cast<off_t>(offset + done));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }

private:
    int fd_;
    uint64_t size_;
};

class MemorySource final : public ByteSource {
public:
    // Holds only a view, so the caller's bytes must outlive the source.
    explicit MemorySource(std::span<const uint8_t> bytes) : bytes_(bytes) {}
    uint64_t size() const override { return bytes_.size(); }
    bool readAt(uint64_t offset, std::span<uint8_t> out) const override {
        if (offset > bytes_.size() || out.size() > bytes_.size() - offset) return false;
        // An empty span is accepted without calling memcpy, since its data() may be null.
        if (!out.empty()) std::memcpy(out.data(), bytes_.data() + offset, out.size());
        return true;
    }

private:
    std::span<const uint8_t> bytes_;
};

}  // namespace

std::unique_ptr<ByteSource> openFileSource(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return nullptr;
    }
    return std::make_unique<FileSource>(fd, static_cast<uint64_t>(st.st_size));
}

std::unique_ptr<ByteSource> memorySource(std::span<const uint8_t> bytes) {
    return std::make_unique<MemorySource>(bytes);
}

}  // namespace qo::image
