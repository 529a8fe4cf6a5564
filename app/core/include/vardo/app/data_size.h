// How much room a data job takes: what one entry brings (folders, files, KB) and the
// sector estimate used by the capacity bar, the runner's capacity check and the image builder.
#pragma once
#include <atomic>
#include <cstdint>
#include <string_view>

namespace vardo::app {

struct EntryCount {
    int32_t folders = 0;
    int32_t files = 0;
    int64_t kb = 0;
    EntryCount& operator+=(const EntryCount& o) {
        folders += o.folders;
        files += o.files;
        kb += o.kb;
        return *this;
    }
};

// A file's share of the disc in KB: whole KB, then up to an even number (2 KB a sector).
int64_t fileSizeKB(uint64_t bytes);

// Counts one entry's source: a folder pattern ("/dir/*.*") recursively, or one file.
// False when the source (or a folder below it) cannot be searched: the entry is missing.
// Links are followed but never into a folder that contains them; FIFOs, sockets and
// devices bring nothing.
// `stop`, when given, is read between names: once set the count ends as missing.
bool countEntry(std::string_view pattern, EntryCount& count, const std::atomic<bool>* stop = nullptr);

// Sectors of the image: KB / 2 + folders + files / 8 + 22 + 150, at least 300.
int64_t dataSizeSectors(const EntryCount& totals);

}  // namespace vardo::app
