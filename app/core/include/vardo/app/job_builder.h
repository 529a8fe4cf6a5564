// A job made from a kind and a list of sources, as `vardo job new` makes it: the same
// defaults as a new job of the program, the sources placed where the kind's editor would.
#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/app/audio_tracks.h"
#include "vardo/app/job_model.h"

namespace vardo::app {

struct JobSpec {
    JobKind kind = JobKind::Data;
    std::vector<std::string> sources;
    std::vector<int32_t> recorders;
    int32_t reader = -1;
    int32_t copies = 1;
    int32_t action = 1;
};

// "data", "audio", "image", "copy", "videocd", "stream", "server".
std::optional<JobKind> jobKindFromName(std::string_view name);
std::string_view jobKindName(int32_t kind);

// nullopt with `error` for values a job cannot hold or sources that are missing. With the
// audio library's probe audio tracks are measured by it; without, they are told by their
// extension and only WAV files get their length.
std::optional<JobRecord> buildJob(const JobSpec& request, std::string* error = nullptr,
                                  const AudioFileInfoFn& audioInfo = {});

}  // namespace vardo::app
