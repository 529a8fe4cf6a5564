// What every export that writes to recorders shares: the checks made in the caller's thread,
// the layout entries taken from a disc description, and the start of the operation thread
// that runs the passes.
#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "frame/engine.h"
#include "frame/operation_targets.h"
#include "record/layout.h"
#include "record/recorder.h"

namespace qo::record {

using WriteStart = OperationTargets;

// A live idle context and `count` recorders (1..96) that are devices with per-drive slots;
// the export's error result otherwise.
int32_t checkWriteStart(int32_t ctx, int32_t count, const int32_t* drives, WriteStart& out);

// Multisession field of the write parameters as the operation flags ask for it alone.
bool nextSessionAllowedByFlags(int32_t flags);

// The layout entry of track table entry `index`: mode, position, pregap (a negative,
// measured pregap lies inside the previous track), ISRC and flags.
LayoutTrack layoutTrackOf(const DiscDescription& disc, int index);

// Marks an entry of the context's track table done once the feeder has passed it, so that an
// abort request looks at the track being fed (a live track may end after itself).
std::function<void(int32_t entry, int32_t unfed)> markFedTracks(OperationContext& ctx);

// Marks the layout's entries pending, sets every recorder's status to 21 and runs one pass
// per layout on the context's operation thread: a further layout (a later session) follows
// only while some recorder is still writing. Result 78 or the context's start error.
// `sourceDrive`: the drive of a source disc, whose status follows the reading (80, then 1, 81
// or the read failure, which also ends the operation); -1 for other sources.
int32_t startWriting(WriteStart& s, std::vector<Layout> passes, int32_t speed, int32_t bufferCount,
                     std::shared_ptr<SectorSource> source, int32_t sourceDrive = -1);
inline int32_t startWriting(WriteStart& s, Layout layout, int32_t speed, int32_t bufferCount,
                            std::shared_ptr<SectorSource> source) {
    std::vector<Layout> passes;
    passes.push_back(std::move(layout));
    return startWriting(s, std::move(passes), speed, bufferCount, std::move(source));
}

}  // namespace qo::record
