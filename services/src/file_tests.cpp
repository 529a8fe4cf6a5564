#include "file_tests.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <vector>

#include "event_pump.h"
#include "unique_fd.h"

namespace qosub {
namespace {

constexpr size_t kCompareBlock = 100000;
constexpr size_t kPrinterBlock = 32000;

// Reads up to n bytes; -1 on a read error.
ssize_t readBlock(int fd, uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t r = ::read(fd, data + done, n - done);
        if (r < 0 && errno == EINTR) continue;
        if (r < 0) return -1;
        if (r == 0) break;
        done += static_cast<size_t>(r);
    }
    return static_cast<ssize_t>(done);
}

bool writeBlock(int fd, const uint8_t* data, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = ::write(fd, data + done, n - done);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        done += static_cast<size_t>(w);
    }
    return true;
}

}  // namespace

bool folderAcceptsProbe(const std::filesystem::path& folder) {
    // O_EXCL|O_NOFOLLOW: a planted link or someone's own "~QoCheck.tmp" is never opened,
    // followed or deleted; a name that is taken is retried under a unique name.
    auto probe = folder / "~QoCheck.tmp";
    UniqueFd fd(::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    std::string name = probe.string();
    if (!fd.valid() && errno == EEXIST) {
        name = (folder / "~QoCheck.XXXXXX.tmp").string();
        fd = UniqueFd(::mkostemps(name.data(), 4, O_CLOEXEC));
    }
    if (!fd.valid()) return false;
    fd.reset();
    ::unlink(name.c_str());
    return true;
}

int64_t compareFiles(const std::filesystem::path& first, const std::filesystem::path& second) {
    UniqueFd a(::open(first.c_str(), O_RDONLY | O_CLOEXEC));
    if (!a.valid()) return -4;
    UniqueFd b(::open(second.c_str(), O_RDONLY | O_CLOEXEC));
    if (!b.valid()) return -5;
    struct stat sa {}, sb {};
    if (::fstat(a.get(), &sa) != 0 || S_ISDIR(sa.st_mode)) return -1;
    if (::fstat(b.get(), &sb) != 0 || S_ISDIR(sb.st_mode)) return -2;
    if (sa.st_size != sb.st_size) return -3;
    std::vector<uint8_t> bufA(kCompareBlock), bufB(kCompareBlock);
    int64_t position = 0;
    while (true) {
        ssize_t na = readBlock(a.get(), bufA.data(), bufA.size());
        if (na < 0) return -1;
        ssize_t nb = readBlock(b.get(), bufB.data(), bufB.size());
        if (nb < 0) return -2;
        // The sizes matched when opened; a file that changes under us is a difference.
        if (na != nb) return position + std::min(na, nb) + 1;
        if (na == 0) return 0;
        for (ssize_t i = 0; i < na; ++i)
            if (bufA[static_cast<size_t>(i)] != bufB[static_cast<size_t>(i)]) return position + i + 1;
        position += na;
        pumpEvents();
    }
}

bool dumpFile(const std::filesystem::path& file, const std::filesystem::path& device, int pauseMs) {
    UniqueFd in(::open(file.c_str(), O_RDONLY | O_CLOEXEC));
    if (!in.valid()) return false;
    UniqueFd out(::open(device.c_str(), O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!out.valid()) return false;
    std::vector<uint8_t> buf(kPrinterBlock);
    while (true) {
        ssize_t n = readBlock(in.get(), buf.data(), buf.size());
        if (n < 0) return false;
        if (n == 0) return true;
        if (!writeBlock(out.get(), buf.data(), static_cast<size_t>(n))) return false;
        pumpEvents();
        sleepMilliseconds(pauseMs);
    }
}

int64_t freeKiB(const std::filesystem::path& path) {
    if (path.empty()) return -1;
    std::error_code ec;
    auto p = std::filesystem::absolute(path, ec);
    if (ec) return -1;
    // Windows answers for the drive of a path that does not exist yet; the nearest existing
    // folder is on the volume that would hold it.
    struct statvfs st {};
    while (::statvfs(p.c_str(), &st) != 0) {
        if (errno != ENOENT) return -1;
        if (!p.has_relative_path()) return -1;
        p = p.parent_path();
    }
    return static_cast<int64_t>((static_cast<unsigned __int128>(st.f_bavail) * st.f_frsize) / 1024);
}

}  // namespace qosub
