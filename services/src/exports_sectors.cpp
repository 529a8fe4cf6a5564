// Sector-wise reading of image files for the tape archive.
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>

#include "qosub.h"
#include "unique_fd.h"
#include "vardo/base/handle_table.h"

namespace {

// Sectors are 2048 bytes.
constexpr int64_t kSector = 2048;

struct SectorFile {
    qosub::UniqueFd fd;
};

vardo::HandleTable<SectorFile>& sectorFiles() {
    static vardo::HandleTable<SectorFile> table;
    return table;
}

}  // namespace

int32_t OpenFileInSectors(const char* path, int32_t* outSectors) {
    if (outSectors) *outSectors = 0;
    if (!path || !*path) return -1;
    auto file = std::make_shared<SectorFile>();
    file->fd = qosub::UniqueFd(::open(path, O_RDONLY | O_CLOEXEC));
    if (!file->fd.valid()) return -1;
    // "No sharing": an exclusive lock keeps cooperating writers off while the archive reads.
    struct stat st {};
    // LOCK_NB makes a file that is already locked fail at once with -1. The lock lasts as long as
    // the descriptor. Anything other than a regular file also gives -1.
    if (::flock(file->fd.get(), LOCK_EX | LOCK_NB) != 0 || ::fstat(file->fd.get(), &st) != 0 ||
        !S_ISREG(st.st_mode))
        return -1;
    // The size must be a multiple of 1024, not of 2048. A 3072-byte file passes and counts as 1
    // sector.
    if (st.st_size % 1024 != 0) return -2;
    int64_t sectors = st.st_size / kSector;
    if (sectors > INT32_MAX) return -2;
    int32_t handle = sectorFiles().add(file);
    if (handle <= 0) return -1;
    if (outSectors) *outSectors = static_cast<int32_t>(sectors);
    return handle;
}

int32_t ReadFileInSectors(int32_t handle, uint8_t* buffer, int32_t count, int32_t* outRead) {
    if (outRead) *outRead = 0;
    auto file = sectorFiles().get(handle);
    if (!file || !buffer || count < 0) return -1;
    size_t want = static_cast<size_t>(count) * kSector;
    // The buffer must hold count × 2048 bytes. It is zeroed, so bytes after a short read are 0,
    // and only whole sectors are counted.
    std::memset(buffer, 0, want);
    size_t done = 0;
    while (done < want) {
        ssize_t n = ::read(file->fd.get(), buffer + done, want - done);
        // A read interrupted by a signal is retried; a return of 0 means end of file.
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return -1;
        if (n == 0) break;
        done += static_cast<size_t>(n);
    }
    if (outRead) *outRead = static_cast<int32_t>(done / kSector);
    return 1;
}

int32_t CloseFileInSectors(int32_t handle) { return sectorFiles().remove(handle) ? 1 : -1; }
