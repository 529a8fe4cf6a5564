// The mastering functions a program reaches through the engine's ordinals, for tests that
// build trees (the engine must be up, with its companion libraries loaded).
#pragma once
#include <cstdint>

#include "qo_api.h"

namespace qo::test {

struct MasteringCalls {
    using Create = int32_t (*)(int32_t, int32_t, const char*, const char*);
    using Folder = int32_t (*)(int32_t, const char*, int32_t, uint32_t, uint32_t);
    using File = int32_t (*)(int32_t, const char*, const char*, int32_t, uint32_t, uint32_t, uint32_t);
    using Close = int32_t (*)(int32_t);
    Create create = reinterpret_cast<Create>(Qo_Resolve(1000));
    Folder folder = reinterpret_cast<Folder>(Qo_Resolve(1020));
    File file = reinterpret_cast<File>(Qo_Resolve(1030));
    Close close = reinterpret_cast<Close>(Qo_Resolve(1080));
    bool loaded() const { return create && folder && file && close; }
};

}  // namespace qo::test
