// A source file that changes between the scan and its reading (or while it is read) would
// reach the disc cut or zero-filled. Its state at open and after the last read is compared
// with the size the tree was given, so such a file lands in the unreadable list.
#pragma once
#include <sys/stat.h>

#include <cstdint>

namespace vardo::mas {

struct SourceState {
    bool known = false;
    uint64_t size = 0;
    int64_t mtimeSeconds = 0;
    int64_t mtimeNanoseconds = 0;
};

inline SourceState sourceState(int fd) {
    struct stat st {};
    if (fd < 0 || ::fstat(fd, &st) != 0) return {};
    return {true, static_cast<uint64_t>(st.st_size), st.st_mtim.tv_sec, st.st_mtim.tv_nsec};
}

// True when the file read is the file the tree was sized for, unchanged while it was read.
inline bool sourceUnchanged(const SourceState& atOpen, const SourceState& atEnd, uint64_t treeSize) {
    return atOpen.known && atEnd.known && atOpen.size == treeSize && atEnd.size == atOpen.size &&
           atEnd.mtimeSeconds == atOpen.mtimeSeconds && atEnd.mtimeNanoseconds == atOpen.mtimeNanoseconds;
}

}  // namespace vardo::mas
