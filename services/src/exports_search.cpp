// FFirst/FNext/FEnd: a directory search whose handle is an id from a table.
#include <climits>
#include <dirent.h>
#include <memory>
#include <string>
#include <sys/stat.h>

#include "out_text.h"
#include "qosub.h"
#include "vardo/base/handle_table.h"
#include "wildcard.h"

namespace {

// The directory is closed by its deleter when the last owner of the Search lets go, after FEnd or
// a failed FFirst.
struct Search {
    std::unique_ptr<DIR, int (*)(DIR*)> dir{nullptr, ::closedir};
    qosub::SearchPattern pattern;
};

vardo::HandleTable<Search>& searches() {
    static vardo::HandleTable<Search> table;
    return table;
}

struct Found {
    std::string name;
    int32_t kind = 0;
    int32_t sizeKB = 0;
};

void report(const Found& f, char* outName, char* outShortName, int32_t* outKind, int32_t* outSizeKB) {
    qosub::copyOut(outName, kQoSubNameBuffer, f.name);
    // Linux names have no 8.3 alias: the short name is the name.
    qosub::copyOut(outShortName, kQoSubNameBuffer, f.name);
    if (outKind) *outKind = f.kind;
    if (outSizeKB) *outSizeKB = f.sizeKB;
}

// The next matching entry; "." and ".." are left out, every caller skips them anyway.
bool next(Search& s, Found& found) {
    // Entries that fail both stat and lstat are skipped. stat comes first, so a symlink reports
    // its target. The lstat fallback keeps dangling links, which report as kind 2.
    while (dirent* e = ::readdir(s.dir.get())) {
        std::string_view name = e->d_name;
        if (name == "." || name == "..") continue;
        if (!qosub::matchesPattern(s.pattern.namePattern, name)) continue;
        struct stat st {};
        auto full = s.pattern.folder / std::string(name);
        if (::stat(full.c_str(), &st) != 0 && ::lstat(full.c_str(), &st) != 0) continue;
        found.name = std::string(name);
        found.kind = S_ISDIR(st.st_mode) ? 1 : 2;
        // File sizes round up to whole KiB, so 1 byte gives 1, 1024 gives 1 and 1025 gives 2.
        // Folders report 0, and the value is clamped to INT32_MAX.
        uint64_t kib = found.kind == 2 ? (static_cast<uint64_t>(st.st_size) + 1023) / 1024 : 0;
        found.sizeKB = kib > INT32_MAX ? INT32_MAX : static_cast<int32_t>(kib);
        return true;
    }
    return false;
}

}  // namespace

int32_t FFirst(const char* pattern, char* outName, char* outShortName, int32_t* outKind, int32_t* outSizeKB) {
    // The outputs are cleared first, so every failure leaves empty names and zeros.
    report(Found{}, outName, outShortName, outKind, outSizeKB);
    if (!pattern || !*pattern) return -1;
    auto search = std::make_shared<Search>();
    search->pattern = qosub::splitPattern(pattern);
    search->dir.reset(::opendir(search->pattern.folder.c_str()));
    if (!search->dir) return -1;
    Found found;
    // With no matching entry, the search is dropped and never gets a handle.
    if (!next(*search, found)) return -1;
    int32_t handle = searches().add(search);
    if (handle <= 0) return -1;
    report(found, outName, outShortName, outKind, outSizeKB);
    return handle;
}

int32_t FNext(int32_t handle, char* outName, char* outShortName, int32_t* outKind, int32_t* outSizeKB) {
    report(Found{}, outName, outShortName, outKind, outSizeKB);
    auto search = searches().get(handle);
    Found found;
    // An unknown handle and the end of the listing both return 0.
    if (!search || !next(*search, found)) return 0;
    report(found, outName, outShortName, outKind, outSizeKB);
    return 1;
}

int32_t FEnd(int32_t handle) {
    // This returns 1 even for an unknown handle.
    searches().remove(handle);
    return 1;
}
