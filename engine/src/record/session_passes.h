// The passes that write a described disc (a global image's description or a source disc's
// analysis): one layout per session, adjusted for the first recorder's class and quirks.
#pragma once
#include <cstdint>
#include <vector>

#include "disc/disc_description.h"
#include "record/layout.h"

namespace qo::record {

// One layout per session of `disc`, each entry written where the disc has it; -20 when there
// is nothing to write or more than 99 tracks. The first carries the catalog and CD-TEXT.
int32_t sessionLayouts(const DiscDescription& disc, int32_t flags, std::vector<Layout>& out);

// A CD-Extra on recorders that cannot write its sessions as described: classes 1060,
// 2101-2104 and 2130 write every session track-at-once with 2 blocks less a track, class 2701
// track-at-once with 152 blocks less a data track, and class 2100 its later sessions
// track-at-once with 2 blocks less a track. The drive's own run-out fills what was cut.
void adjustCdExtra(std::vector<Layout>& passes, int32_t discKind, int32_t driveClass);

// The passes for `disc` on recorders whose first is of `driveClass` with the Bugs `bugs`.
int32_t discPasses(const DiscDescription& disc, int32_t flags, int32_t driveClass, uint32_t bugs,
                   std::vector<Layout>& out);

}  // namespace qo::record
