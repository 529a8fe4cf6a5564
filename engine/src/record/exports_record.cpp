// Exports that write images to recorders: checks in the caller's thread, then one pass on
// the context's operation thread.
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "image/global_image.h"
#include "qo_api.h"
#include "forwarding.h"
#include "record/session_passes.h"
#include "record/file_source.h"
#include "record/mastering_source.h"
#include "record/start_writing.h"

using namespace qo;
using namespace qo::record;

// Writes a plain image file as one data track from its first byte, with a 150-block pregap: mode 2
// when mode2Image is set, mode 1 otherwise, and track-at-once when the caller picks neither mode.
extern "C" int32_t Qo_WriteImageFile(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                                     int32_t bufferCount, const char* imageFile) {
    WriteStart s;
    if (int32_t r = checkWriteStart(ctx, count, drives, s); r != 1) return r;
    if (!imageFile) return -15;
    // Raw 2352-byte Mode 2 images need raw writing, which this path does not do yet.
    if (flags & op_flag::rawImage) return -14;
    auto bytes = image::openFileSource(imageFile);
    if (!bytes) return -15;
    LayoutTrack t;
    t.mode = (flags & op_flag::mode2Image) ? 2 : 1;
    t.sectorSize = sectorSizeOf(t.mode);
    // Only whole sectors count, capped at the largest int32_t; a file shorter than one sector is
    // refused with -20 below.
    t.length = static_cast<int32_t>(std::min<uint64_t>(bytes->size() / uint64_t(t.sectorSize), 0x7FFFFFFF));
    t.pregap = 150;
    if (t.length == 0) return -20;
    Layout layout;
    layout.flags = flags | op_flag::sourcePlainImage;
    if (!(flags & (op_flag::trackAtOnce | op_flag::discAtOnce))) layout.flags |= op_flag::trackAtOnce;
    layout.nextSessionAllowed = nextSessionAllowedByFlags(flags);
    layout.tracks.push_back(t);
    return startWriting(s, std::move(layout), speed, bufferCount,
                        std::make_shared<FileSectorSource>(std::move(bytes), false));
}

// Writes a global image: its own description decides track-at-once or disc-at-once and is split
// into per-session passes for the first recorder's class and bugs.
extern "C" int32_t Qo_WriteImage(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                                 int32_t bufferCount, const char* imageFile) {
    WriteStart s;
    if (int32_t r = checkWriteStart(ctx, count, drives, s); r != 1) return r;
    if (!imageFile) return -15;
    DiscDescription desc;
    if (auto r = image::readImageInfo(imageFile, desc); !r.ok()) return r.code;
    auto bytes = image::openFileSource(imageFile);
    if (!bytes) return -15;
    int32_t imageFlags = flags | op_flag::sourceGlobalImage | (desc.trackAtOnce ? op_flag::trackAtOnce : op_flag::discAtOnce);
    // For a track-at-once image, a disc-at-once bit from the caller is cleared.
    if (desc.trackAtOnce) imageFlags &= ~op_flag::discAtOnce;
    const DriveEntry& first = s.drives.front().entry();
    std::vector<Layout> passes;
    if (int32_t r = discPasses(desc, imageFlags, first.driveClass, first.bugs, passes); r != 1) return r;
    // The context's disc description is replaced only after the passes have been built.
    s.ctx->disc = desc;
    return startWriting(s, std::move(passes), speed, bufferCount,
                        std::make_shared<FileSectorSource>(std::move(bytes), true));
}

// Writes a mastered file tree as one track. It starts at the disc's next writable block when the
// disc is appendable and at 0 otherwise, so that the tree's block addresses match where it lands.
extern "C" int32_t Qo_WriteMastered(int32_t ctx, int32_t count, const int32_t* drives, int32_t speed, int32_t flags,
                                    int32_t bufferCount, int32_t masteringHandle, int32_t masteringOptions,
                                    const char* volumeText1, const char* volumeText2, const char* volumeText3,
                                    const char* volumeText4) {
    WriteStart s;
    if (int32_t r = checkWriteStart(ctx, count, drives, s); r != 1) return r;
    Layout layout;
    layout.flags = static_cast<int32_t>(static_cast<uint32_t>(flags) | op_flag::sourceMastering);
    if (!(flags & (op_flag::trackAtOnce | op_flag::discAtOnce))) layout.flags |= op_flag::trackAtOnce;
    layout.nextSessionAllowed = nextSessionAllowedByFlags(flags);
    const DiscDescription& disc = s.ctx->disc;
    const int32_t start = disc.discState == disc_state::appendable ? disc.nextWritable : 0;
    int32_t imageSectors = 0;
    ReadImageSectorsFn readSectors;
    const VolumeTexts texts{volumeText1, volumeText2, volumeText3, volumeText4};
    // An XA tree's blocks are laid out in the size the recorders take them.
    const bool mode2TrackAtOnce = layout.trackAtOnce() && !layout.verify() && s.drives.front().entry().driveClass != 2300;
    const MasteredForm form = masteredForm(masteringOptions, mode2TrackAtOnce);
    // A mode-2 form passes its XA choice; other forms pass whether a further session is allowed.
    // Only a negative result stops the write.
    if (int32_t r = startMasteredImage(masteringHandle, flags, texts, start, form.mode == 2 ? form.xaForm : layout.nextSessionAllowed,
                                       imageSectors, readSectors);
        r < 0)
        return r;
    LayoutTrack t;
    t.mode = form.mode;
    t.sectorSize = form.sectorSize;
    t.start = start;
    t.pregap = 150;
    // The track's length comes from the image's sector count together with the mastering options.
    t.length = masteredTrackLength(imageSectors, masteringOptions);
    layout.tracks.push_back(t);
    return startWriting(s, std::move(layout), speed, bufferCount,
                        std::make_shared<MasteringSource>(readSectors, masteringHandle));
}
