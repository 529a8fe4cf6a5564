// Any READ TOC format 5 reply a drive may send is decoded within its own bytes.
#include <cstddef>
#include <cstdint>

#include "cdtext/cdtext.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> reply(data, size);
    for (uint8_t type : {qo::cdtext::kTitle, qo::cdtext::kPerformer, qo::cdtext::kComposer})
        (void)qo::cdtext::decodeText(reply, type, size > 0 ? data[0] % 100 : 0);
    if (auto packs = qo::cdtext::packsOf(reply)) (void)qo::cdtext::leadInSubchannel(*packs, 3);
    return 0;
}
