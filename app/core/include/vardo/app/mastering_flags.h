// The options word of a data image, from the job's file-system choices and the blank medium.
#pragma once
#include <cstdint>

namespace vardo::app {

struct JobRecord;

struct MasteringOptions {
    bool stopOnUnreadableFile = false;  // settings: a job ends at the first unreadable file
    bool checkDvdVideoFolders = true;   // settings: VIDEO_TS / AUDIO_TS conformance check
};

int32_t masteringFlags(const JobRecord& job, int32_t mediumKind, const MasteringOptions& options);

}  // namespace vardo::app
