// Laying out the data image of a further session: it starts where the first recorder will
// write the session's track, so that the file system's addresses hold on the disc.
#include "disc/engine_port.h"
#include "qo_api.h"
#include "record/classes/mmc_family.h"
#include "record/classes/recorder_commands.h"
#include "record/layout.h"
#include "record/mastering_source.h"

using namespace qo;
using namespace qo::record;

namespace {

// The block where the image's first sector will lie. Track-at-once, the drive writes the
// pregap itself and reports where the host's data goes; disc-at-once the drives of some
// classes report the pregap's start, which the pregap then follows.
int32_t imageStart(CommandPort& port, int32_t driveClass, int32_t flags, int32_t& start) {
    int32_t nwa = 0;
    if (int32_t r = nextWritableAddress(port, nwa); r != 1) return r;
    const bool dao = (flags & op_flag::discAtOnce) != 0;
    start = dao && mmcClass(driveClass).has(trait::daoAddressLess150) ? nwa : nwa + (dao ? kDefaultFirstPregap : 0);
    return 1;
}

}  // namespace

extern "C" int32_t Qo_LayoutNextSession(int32_t ctx, int32_t ignored, const int32_t* drives, int32_t tree,
                                        const char* volumeId, const char* publisher, const char* preparer,
                                        const char* application, int32_t flags, int32_t startOverride,
                                        int32_t* totalSectors) {
    (void)ignored;
    int32_t start = 0;
    if (startOverride == 0) {
        if (!drives) return -6;
        DiscCall call;
        if (int32_t r = prepareDiscCall(ctx, drives[0], call); r != 1) return r;
        call.ctx->params.sourceDrive = drives[0];
        ExecutorPort port(*call.drive, call.ctx.get());
        if (int32_t r = imageStart(port, call.drive->entry().driveClass, flags, start); r != 1) return r;
    }
    int32_t sectors = 0;
    ReadImageSectorsFn read;
    const int32_t r = startMasteredImage(tree, flags & ~0x100, {volumeId, publisher, preparer, application}, start,
                                         !(flags & op_flag::trackAtOnce), sectors, read);
    if (totalSectors) *totalSectors = sectors;
    return r;
}
