// Qo_ReadImageInfo: a global image's description into a context.
#include "frame/engine.h"
#include "image/global_image.h"
#include "qo_api.h"

using namespace qo;

extern "C" int32_t Qo_ReadImageInfo(int32_t ctx, const char* imageFile, int32_t* discKind, int32_t* mediumCode,
                                    int32_t* trackCount, int32_t* usedSectors, int32_t* freeSectors, int32_t* discId,
                                    int32_t* reserved) {
    std::shared_ptr<OperationContext> c;
    // findContext returns 1 on success; any other value is an engine error code and is passed back
    // unchanged.
    if (int32_t r = Engine::instance().findContext(ctx, c); r != 1) return r;
    // c->disc is replaced below, and that is refused with -19 while threadSet() reports a thread.
    if (c->threadSet()) return -19;
    if (!imageFile) return -15;
    DiscDescription d;
    auto result = image::readImageInfo(imageFile, d);
    if (!result.ok()) return result.code;
    // The context's description is replaced only after a complete successful read, so a failed
    // read leaves the previous one in place.
    c->disc = std::move(d);
    const DiscDescription& out = c->disc;
    // Each output pointer is optional, and a null one is skipped.
    for (auto [p, v] : {std::pair{discKind, out.discKind}, {mediumCode, out.medium}, {trackCount, out.trackCount},
                        {usedSectors, out.usedSectors}, {freeSectors, out.freeSectors}, {discId, out.discId},
                        {reserved, out.reserved}})
        if (p) *p = v;
    return 1;
}
