// Importing an ISO 9660 session into a mastering tree: the volume descriptor, the path
// table and every directory, each length, count and reference checked against what was read.
#pragma once
#include <cstdint>
#include <functional>
#include <span>
#include <string>

namespace qo {

struct ImportSink {
    // Both return the mastering engine's result (1001 or another success, negative to stop).
    std::function<int32_t(const std::string& path, uint64_t fileTime)> addFolder;
    std::function<int32_t(const std::string& path, const std::string& source, int32_t attributes, uint32_t size,
                          uint64_t fileTime)>
        addFile;
};

// Reads `count` 2048-byte user blocks from `lba` into `out`; 1 or a read result.
using UserBlockReader = std::function<int32_t(int32_t lba, int32_t count, std::span<uint8_t> out)>;

// 1, 1001 when the path table holds no directory, -1009 without a volume descriptor (or with
// one whose tables cannot be trusted), -1007 out of memory, or a read or mastering result.
// `joliet` reads the supplementary (type 2) descriptor; `trackStart` is where blocks 16-31
// of the session are counted from.
int32_t importSession(const UserBlockReader& read, int32_t trackStart, bool joliet, const ImportSink& sink,
                      const std::function<bool()>& aborted = [] { return false; });

// A 7-byte ISO 9660 recording time as a 64-bit file time (100 ns since 1601, UTC).
uint64_t isoTimeToFileTime(std::span<const uint8_t, 7> t);

}  // namespace qo
