// Exports of CD-TEXT: reading it from a disc, handing its texts to the program and building
// it from the program's texts for writing.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <vector>

#include "cdtext/cdtext.h"
#include "disc/disc_commands.h"
#include "disc/engine_port.h"
#include "qo_api.h"

using namespace qo;

namespace {

// Returns prepareDiscCall's code when that fails, and -28 when the drive's entry does not read
// CD-TEXT.
int32_t cdTextDrive(int32_t ctx, int32_t drive, DiscCall& call) {
    if (int32_t r = prepareDiscCall(ctx, drive, call); r != 1) return r;
    return call.drive->entry().cdTextRead ? 1 : -28;
}

// The program's buffers hold kMaxTextBytes; a longer text is cut after its last whole line.
void copyText(std::string_view text, char* out) {
    if (!out) return;
    // One byte is reserved for the terminator. For example, a 9000-byte text is cut to 8191 bytes,
    // then back to just after its last CR LF; with no CR LF, it becomes empty.
    if (text.size() >= cdtext::kMaxTextBytes) {
        text = text.substr(0, cdtext::kMaxTextBytes - 1);
        const size_t lineEnd = text.rfind("\r\n");
        text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(0, lineEnd + 2);
    }
    std::memcpy(out, text.data(), text.size());
    out[text.size()] = '\0';
}

}  // namespace

extern "C" int32_t Qo_ReadCDText(int32_t ctx, int32_t drive) {
    DiscCall call;
    if (int32_t r = cdTextDrive(ctx, drive, call); r != 1) return r;
    // The old block is cleared first, so a failed read still returns 1 but leaves no stale text.
    call.ctx->disc.cdText.clear();
    ExecutorPort port(*call.drive, call.ctx.get());
    std::vector<uint8_t> buffer(10000, 0);
    Reply reply = port.send(cmd::readToc(5, false, 0, 7000), buffer);
    if (!reply.ok()) return 1;
    // Keep what the header claims, but never more than the drive delivered.
    const size_t delivered = reply.transferred ? std::min<size_t>(reply.transferred, 7000) : 7000;
    auto packs = cdtext::packsOf(std::span<const uint8_t>(buffer).first(delivered));
    if (!packs) return 1;
    const size_t keep = cdtext::kHeaderSize + packs->size();
    call.ctx->disc.cdText.assign(buffer.begin(), buffer.begin() + static_cast<ptrdiff_t>(keep));
    // The stored length is that of the packs kept.
    call.ctx->disc.cdText[0] = static_cast<uint8_t>((keep - 2) >> 8);
    call.ctx->disc.cdText[1] = static_cast<uint8_t>(keep - 2);
    return 1;
}

extern "C" int32_t Qo_GetCDTextTitles(int32_t ctx, int32_t drive, char* titles, char* performers, char* composers) {
    // Every given buffer is emptied first, so each early return leaves empty strings.
    for (char* out : {titles, performers, composers})
        if (out) out[0] = '\0';
    auto& engine = Engine::instance();
    std::shared_ptr<OperationContext> c;
    if (int32_t r = engine.findContext(ctx, c); r != 1) return r;
    if (int32_t r = engine.checkDrive(drive); r != 1) return r;
    auto ref = engine.drive(drive);
    if (!ref || !ref->entry().cdTextRead) return -28;
    const DiscDescription& d = c->disc;
    // A disc without CD-TEXT gives 1 with empty texts.
    if (d.cdText.empty()) return 1;
    copyText(cdtext::decodeText(d.cdText, cdtext::kTitle, d.trackCount), titles);
    copyText(cdtext::decodeText(d.cdText, cdtext::kPerformer, d.trackCount), performers);
    copyText(cdtext::decodeText(d.cdText, cdtext::kComposer, d.trackCount), composers);
    return 1;
}

extern "C" int32_t Qo_SetCDText(int32_t ctx, int32_t drive, const char* titles, const char* performers,
                                const char* composers) {
    DiscCall call;
    if (int32_t r = cdTextDrive(ctx, drive, call); r != 1) return r;
    auto text = [](const char* s) { return s ? std::string_view(s) : std::string_view(); };
    cdtext::BuiltBlock built;
    try {
        built = cdtext::buildBlock(text(titles), text(performers), text(composers));
    } catch (const std::bad_alloc&) {
        // On allocation failure, any earlier block is dropped and -5 is returned.
        call.ctx->disc.cdText.clear();
        return -5;
    }
    // On tooLong, the stored block is left as it was. On empty, built.block is empty, so the
    // stored text is cleared.
    if (built.result == cdtext::BuildResult::tooLong) return -20;
    call.ctx->disc.cdText = std::move(built.block);
    return 1;
}
