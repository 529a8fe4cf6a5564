// File and folder probes, free space, temporary and program folders, comparison, printing.
#include <climits>
#include <cstdlib>
#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>

#include "file_tests.h"
#include "out_text.h"
#include "qosub.h"
#include "registry_store.h"
#include "unique_fd.h"
#include "wildcard.h"

namespace {

bool usable(const char* text) { return text && *text; }

bool anyEntryMatches(const qosub::SearchPattern& search) {
    std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(search.folder.c_str()), ::closedir);
    if (!dir) return false;
    while (dirent* e = ::readdir(dir.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (qosub::matchesPattern(search.namePattern, name)) return true;
    }
    return false;
}

std::filesystem::path libraryFolder() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&GetProgamFilesFolder), &info) && info.dli_fname)
        return std::filesystem::absolute(info.dli_fname).parent_path();
    return std::filesystem::current_path();
}

}  // namespace

int32_t IsFileExisting(const char* pathOrPattern) {
    if (!usable(pathOrPattern)) return 0;
    std::string_view text = pathOrPattern;
    if (qosub::hasWildcard(text)) return anyEntryMatches(qosub::splitPattern(text)) ? 1 : 0;
    struct stat st {};
    return ::lstat(pathOrPattern, &st) == 0 ? 1 : 0;
}

int32_t IsFileReadable(const char* path) {
    if (!usable(path)) return 0;
    qosub::UniqueFd fd(::open(path, O_RDONLY | O_CLOEXEC));
    struct stat st {};
    return fd.valid() && ::fstat(fd.get(), &st) == 0 && !S_ISDIR(st.st_mode) ? 1 : 0;
}

int32_t IsFileErasable(const char* path) {
    if (!usable(path)) return 0;
    // No O_CREAT or O_TRUNC: the probe must neither make nor touch the file. Linux has no
    // share modes; another holder of an exclusive lock stands for "in use".
    qosub::UniqueFd fd(::open(path, O_WRONLY | O_CLOEXEC | O_NOCTTY));
    if (!fd.valid()) return 0;
    if (::flock(fd.get(), LOCK_EX | LOCK_NB) != 0) return 0;
    ::flock(fd.get(), LOCK_UN);
    return 1;
}

int32_t IsFolderWritable(const char* folder) {
    if (!usable(folder)) return 0;
    return qosub::folderAcceptsProbe(folder) ? 1 : 0;
}

int64_t VolumeFreeKB(const char* path) { return usable(path) ? qosub::freeKiB(path) : -1; }

int32_t GetWinTempPath(char* out) {
    const char* tmp = std::getenv("TMPDIR");
    std::string path = tmp && *tmp == '/' ? tmp : "/tmp";
    if (path.back() != '/') path += '/';
    // A path that does not fit the caller's buffer would be a different folder when cut.
    if (path.size() >= static_cast<size_t>(kQoSubTempPathBuffer)) path = "/tmp/";
    qosub::copyOut(out, kQoSubTempPathBuffer, path);
    return static_cast<int32_t>(path.size());
}

int32_t GetProgamFilesFolder(char* out) {
    // The machine-wide value Windows keeps for it, when the user has set one; otherwise the
    // folder that holds the program's own folder.
    auto stored = qosub::RegistryStore::user().readString("HKLM\\Software\\Microsoft\\Windows\\CurrentVersion",
                                                          "ProgramFilesDir");
    std::string folder = stored && !stored->empty() ? *stored : libraryFolder().parent_path().string();
    if (folder.empty() || folder.back() != '/') folder += '/';
    qosub::copyOut(out, kQoSubPathBuffer, folder);
    return 1;
}

int32_t MatchFiles(const char* path, const char* otherPath) {
    if (!usable(path)) return -4;
    if (!usable(otherPath)) return -5;
    int64_t r = qosub::compareFiles(path, otherPath);
    // A difference past 2 GiB cannot be told in 32 bits; it still must not read as "equal".
    return r > INT32_MAX ? INT32_MAX : static_cast<int32_t>(r);
}

int32_t DumpFileToPrinter(const char* path, int32_t port) {
    if (!usable(path) || port < 1 || port > 99) return 0;
    // "LPTn:" is the parallel port /dev/lp(n-1) here.
    return qosub::dumpFile(path, "/dev/lp" + std::to_string(port - 1), 100) ? 1 : 0;
}
