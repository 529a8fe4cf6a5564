// A data job mastered into an image by the program's image builder, for `vardo build` and
// `vardo send`: progress on a terminal, Ctrl+C cancels, and nothing is left behind then.
#pragma once
#include <cstdint>
#include <string>

#include "vardo/app/image_builder.h"
#include "vardo/app/job_model.h"

namespace vardo::tools {

struct JobImageRequest {
    const char* command = "build";  // names the messages
    app::JobRecord job;
    app::BuildKind kind = app::BuildKind::TrackImage;
    std::string target;
    int32_t mediumKind = 0;
    std::string tempFolder;  // empty: the settings'
};

// True once the image is built; otherwise the reason is on stderr.
bool buildJobImage(const JobImageRequest& request);

}  // namespace vardo::tools
