// AnalyzeMpeg and PrepareVcdFiles: VideoCD tracks from MPEG-1 files.
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "qosub.h"
#include "unique_fd.h"
#include "vcd_mpeg.h"
#include "vcd_prepare.h"
#include "vcd_template.h"
#include "vardo/base/fd_io.h"

namespace {

// Writes only when the caller passed a pointer, so every output of AnalyzeMpeg is optional.
template <typename T>
void put(T* out, T value) {
    if (out) *out = value;
}

// The whole template file; nullopt when it cannot be read whole, kNoMemory on no memory.
int32_t readTemplate(const char* path, std::vector<uint8_t>& out) {
    qosub::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat st{};
    if (!fd.valid() || ::fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode)) return qosub::vcd::kBadTemplate;
    // A template is a few hundred KiB; anything past a whole CD is not one.
    if (st.st_size > 900LL * 1024 * 1024) return qosub::vcd::kBadTemplate;
    try {
        // The buffer is sized from fstat; a file that shrinks before the read fails the length
        // check below.
        out.assign(size_t(st.st_size), 0);
    } catch (const std::bad_alloc&) {
        return qosub::vcd::kNoMemory;
    }
    auto got = vardo::preadFull(fd.get(), out.data(), out.size(), 0);
    // Returns 1 only when preadFull filled the whole buffer; a short read or read error gives
    // kBadTemplate.
    return got && *got == out.size() ? 1 : qosub::vcd::kBadTemplate;
}

}  // namespace

// Returns -1 for a null path or a file that cannot be analysed, leaving every output untouched;
// otherwise it returns 1 for conforming or 0.
int32_t AnalyzeMpeg(const char* path, int32_t* conforming, int32_t* width, int32_t* height, int32_t* aspect,
                    int32_t* frameRate, int32_t* bitRate, float* seconds, int32_t* trackSectors) {
    auto facts = path ? qosub::vcd::analyzeMpegFile(path) : std::nullopt;
    if (!facts) return -1;
    put(conforming, int32_t(facts->conforming ? 1 : 0));
    put(width, facts->header.width);
    put(height, facts->header.height);
    put(aspect, facts->header.aspect);
    put(frameRate, facts->header.frameRate);
    put(bitRate, int32_t(facts->header.bitRate));
    put(seconds, float(facts->seconds));
    put(trackSectors, facts->trackSectors);
    return facts->conforming ? 1 : 0;
}

int32_t PrepareVcdFiles(const void* templ, int32_t templateLength, const char* sourceList, const char* targetList) {
    if (!templ || !sourceList || !targetList || templateLength < 0) return qosub::vcd::kBadTemplate;
    std::vector<uint8_t> read;
    std::span<const uint8_t> bytes;
    // A length of 0 means templ is a NUL-terminated path to a template file; a positive length
    // means templ points at the template bytes. `read` sits outside the branch because `bytes`
    // views its storage until prepare returns.
    if (templateLength == 0) {
        if (int32_t r = readTemplate(static_cast<const char*>(templ), read); r != 1) return r;
        bytes = read;
    } else {
        bytes = std::span(static_cast<const uint8_t*>(templ), size_t(templateLength));
    }
    return qosub::vcd::prepare(bytes, qosub::vcd::splitList(sourceList), qosub::vcd::splitList(targetList),
                               std::time(nullptr));
}

int32_t WriteVcdTemplate(const char* path) {
    if (!path) return -1;
    const auto bytes = qosub::vcd::buildTemplate();
    qosub::UniqueFd fd(::open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (!fd.valid() || !vardo::writeAll(fd.get(), bytes.data(), bytes.size())) return -1;
    // Closing through release lets a failed close report -1, which the destructor's reset would
    // ignore.
    return ::close(fd.release()) == 0 ? 1 : -1;
}
