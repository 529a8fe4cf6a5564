/*
 * Helpers for a job's image file: classifying names by extension, mapping the job's write settings
 * to and from dialog choice indexes, and appending a post-gap of zero blocks to an image that
 * lacks one.
 */
#include "vardo/app/image_files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <span>
#include <vector>

#include "vardo/app/job_model.h"

namespace vardo::app {

namespace {

constexpr int64_t kPostGapBlocks = 150;

// Unlike the finder's version, this strips the folder part first and keeps the case: "/a.b/disk"
// has no extension.
std::string_view extensionOf(std::string_view path) {
    const size_t slash = path.find_last_of('/');
    const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of('.');
    return dot == std::string_view::npos ? std::string_view{} : name.substr(dot);
}

bool allZero(std::span<const uint8_t> bytes) {
    return std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; });
}

}  // namespace

std::string upperExtension(std::string_view path) {
    std::string ext(extensionOf(path));
    for (char& c : ext)
        if (c >= 'a' && c <= 'z') c = char(c - 'a' + 'A');
    return ext;
}

bool isTrackImageName(std::string_view path) {
    const std::string ext = upperExtension(path);
    // ".gi" and all other names are not track images, so setImageFile treats them as global
    // images.
    return ext == ".ISO" || ext == ".IMA" || ext == ".IMG" || ext == ".UDI" || ext == ".IMAGE";
}

std::string trackImageText(std::string_view path) { return upperExtension(path) + " " + std::string(kTrackImageWord); }

int64_t trackImageSectors(uint64_t bytes, uint32_t blockSize) {
    const uint32_t size = blockSize == 2336 || blockSize == 2352 ? blockSize : 2048;
    // Block sizes other than 2336 and 2352 count as 2048, and a partial last sector is dropped:
    // 5000 bytes at 2048 give 2.
    return int64_t(bytes / size);
}

ImageOptionChoice imageOptionsOf(const JobRecord& job) {
    ImageOptionChoice c;
    c.methodIndex = job.cdWriteMethod == 3 ? 0 : 1;
    // Mode 1 maps to index 0 whatever its block size. For mode 2, any block size but 2336 maps to
    // index 2, which storeImageOptions writes back as 2352.
    c.modeIndex = job.cdMode == 1 ? 0 : job.blockSize == 2336 ? 1 : 2;
    c.checkPostGap = job.checkPostGap != 0;
    return c;
}

void storeImageOptions(JobRecord& job, const ImageOptionChoice& c) {
    job.cdWriteMethod = c.methodIndex == 0 ? 3 : 4;
    job.ddcdWriteMethod = job.cdWriteMethod;
    job.dvdWriteMethod = 3;
    switch (c.modeIndex) {
    case 0: job.cdMode = 1; job.blockSize = 2048; break;
    case 1: job.cdMode = 2; job.blockSize = 2336; break;
    default: job.cdMode = 2; job.blockSize = 2352; break;
    }
    // Stored as -1 for yes; imageOptionsOf reads any nonzero value as yes.
    job.checkPostGap = c.checkPostGap ? -1 : 0;
}

ImageFileView setImageFile(JobRecord& job, std::string_view path,
                           const std::function<std::string(const std::string&)>& describeGlobal) {
    job.imageFile = std::string(path);
    ImageFileView view;
    if (isTrackImageName(path)) {
        // -1 marks a track image; only track images show the image options.
        job.isTrackImage = -1;
        view.text = trackImageText(path);
        view.options = true;
    } else {
        job.isTrackImage = 0;
        // An empty path or a missing describer leaves the text empty.
        view.text = path.empty() || !describeGlobal ? std::string{} : describeGlobal(job.imageFile);
    }
    return view;
}

PostGapFix fixPostGap(const std::filesystem::path& image, uint32_t blockSize) {
    const int fd = ::open(image.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) return PostGapFix::Failed;
    struct stat st{};
    PostGapFix result = PostGapFix::Failed;
    const int64_t gapBytes = kPostGapBlocks * int64_t(blockSize);
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const int64_t size = st.st_size;
        bool zeroTail = false, readable = true;
        // A file no longer than the gap cannot hold one, so it is padded without reading. With
        // 2048-byte blocks the gap is 150 * 2048 = 307200 bytes.
        if (size > gapBytes) {
            std::vector<uint8_t> tail(static_cast<size_t>(gapBytes));
            readable = ::pread(fd, tail.data(), tail.size(), off_t(size - gapBytes)) == ssize_t(tail.size());
            zeroTail = readable && allZero(tail);
        }
        if (!readable) {
            result = PostGapFix::Failed;
        } else if (zeroTail) {
            // A tail that is already all zeros is taken as the gap and left alone.
            result = PostGapFix::Unchanged;
        } else {
            const std::vector<uint8_t> zeros(static_cast<size_t>(gapBytes));
            // The zeros are appended at the old end and flushed. If that fails, the file is cut
            // back to its old size so no partial gap stays, and the result remains Failed.
            if (::pwrite(fd, zeros.data(), zeros.size(), off_t(size)) == ssize_t(zeros.size()) && ::fsync(fd) == 0) {
                result = PostGapFix::Added;
            } else if (::ftruncate(fd, off_t(size)) != 0) {
                // Nothing more can be done: the message names the file.
            }
        }
    }
    ::close(fd);
    return result;
}

}  // namespace vardo::app
