// Copying a disc on the fly: the disc in the source drive, as the context's analysis of it
// describes it, read once by the feeder and written to every recorder, session by session.
#include <memory>
#include <vector>

#include "disc/engine_port.h"
#include "qo_api.h"
#include "record/session_passes.h"
#include "record/start_writing.h"
#include "record/track_sources.h"

using namespace qo;
using namespace qo::record;

namespace {

constexpr int32_t kSourceDisc = 0x10000000;

}  // namespace

extern "C" int32_t Qo_CopyDisc(int32_t ctx, int32_t source, int32_t count, const int32_t* drives, int32_t speed,
                               int32_t flags, int32_t bufferCount) {
    WriteStart s;
    if (int32_t r = checkWriteStart(ctx, count, drives, s); r != 1) return r;
    auto& engine = Engine::instance();
    if (int32_t r = engine.checkDrive(source); r != 1) return r;
    auto src = engine.drive(source);
    if (!src || src->entry().isAdapter || source >= kMaxDriveSlots) return -6;
    // The source is read while the recorders write; one drive cannot do both.
    for (int32_t i = 0; i < count; ++i)
        if (drives[i] == source) return -6;
    const DiscDescription& analysed = s.ctx->disc;
    if (analysed.trackCount <= 0 || analysed.discKind == disc_kind::blank || analysed.discKind == 0) return -20;
    flags = (flags & ~(op_flag::trackAtOnce | op_flag::discAtOnce)) | kSourceDisc |
            (analysed.trackAtOnce ? op_flag::trackAtOnce : op_flag::discAtOnce);
    if (analysed.discKind == disc_kind::audioTaoOpen) flags |= op_flag::leaveDiscOpen;
    const DriveEntry& first = s.drives.front().entry();
    if (first.cdTextWrite && src->entry().cdTextRead && (Qo_ReadCDText(ctx, source) != 1)) s.ctx->disc.cdText.clear();
    std::vector<Layout> passes;
    if (int32_t r = discPasses(s.ctx->disc, flags, first.driveClass, first.bugs, passes); r != 1) return r;
    auto reader = std::make_unique<DiscReader>(std::make_unique<ExecutorPort>(*src, s.ctx.get()), traitsOf(src->entry()),
                                               s.ctx->disc, (flags & 0x200) != 0);
    return startWriting(s, std::move(passes), speed, bufferCount, std::make_shared<DiscCopySource>(std::move(reader)),
                        source);
}
