/*
 * Computes the flag word for mastering a job. The medium kind picks a base value from the job's
 * CD, DVD or DDCD file-system choice. The replace-only-newer setting and two mastering options
 * each add one fixed bit on top.
 */
#include "vardo/app/mastering_flags.h"

#include "vardo/app/job_model.h"

namespace vardo::app {

namespace {

int32_t cdBase(uint32_t fileSystem) {
    switch (fileSystem) {
        case 0: return 1;
        case 1: return 1024;
        case 2: return 2;
        default: return 1028;
    }
}

}  // namespace

int32_t masteringFlags(const JobRecord& job, int32_t mediumKind, const MasteringOptions& options) {
    int32_t flags = 0;
    switch (mediumKind) {
        case 5: case 6:
            // For example, fileSystemCD 1 with cdMode 2 gives 1024 + 0x100 = 1280. Medium kinds
            // not listed keep 0 before the added bits.
            flags = cdBase(job.fileSystemCD) + (job.cdMode == 2 ? 0x100 : 0);
            break;
        case 8: case 9:
            flags = job.fileSystemDVD == 4 ? 9 : 1036;
            break;
        case 88: case 89:
            // DDCD values 0 to 2 reuse the CD bases; anything above takes 1284.
            flags = job.fileSystemDDCD <= 2 ? cdBase(job.fileSystemDDCD) : 1284;
            break;
        default:
            break;
    }
    if (job.replaceOnlyNewer) flags += 0x200;
    if (options.stopOnUnreadableFile) flags += 0x10000;
    if (!options.checkDvdVideoFolders) flags += 0x20000;
    return flags;
}

}  // namespace vardo::app
