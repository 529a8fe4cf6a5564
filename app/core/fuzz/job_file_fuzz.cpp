// Job files and workspace texts from anywhere: the loaders must refuse or accept without
// touching memory they do not own, and what they accept must save and load back the same.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "vardo/app/job_file.h"
#include "vardo/app/workspace.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::span<const uint8_t> bytes(data, size);
    if (auto job = vardo::app::decodeJobRecord(bytes)) {
        if (auto again = vardo::app::encodeJobRecord(*job)) {
            auto back = vardo::app::decodeJobRecord(*again);
            if (!back || !(*back == *job)) std::abort();
        }
        (void)vardo::app::describeJobRecord(*job);
    }
    std::string_view text(reinterpret_cast<const char*>(data), size);
    if (auto ws = vardo::app::parseWorkspace(text)) {
        auto back = vardo::app::parseWorkspace(vardo::app::workspaceText(*ws));
        if (!back || back->jobs.size() != ws->jobs.size()) std::abort();
    }
    return 0;
}
