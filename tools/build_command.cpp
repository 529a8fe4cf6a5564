// `vardo build JOBFILE -o IMAGE [--global] [--medium cd|dvd|ddcd]`: a data job mastered into
// a track image (or a global image) by the program's image builder, with progress on a
// terminal. Ctrl+C cancels the build; nothing is left behind then.
#include <cstdio>
#include <string>

#include "command.h"
#include "job_image.h"
#include "vardo/app/job_file.h"

namespace vardo::tools {

namespace {

constexpr const char* kUsage = "vardo build: usage: vardo build JOBFILE -o IMAGE [--global] [--medium cd|dvd|ddcd]\n";

int32_t mediumArgument(std::string_view v) {
    if (v == "cd") return 5;
    if (v == "dvd") return 8;
    if (v == "ddcd") return 88;
    return -1;
}

}  // namespace

int runBuildCommand(Args args) {
    std::string jobFile, output;
    bool global = false;
    int32_t medium = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) output = std::string(args[++i]);
        else if (args[i] == "--global") global = true;
        else if (args[i] == "--medium" && i + 1 < args.size() && (medium = mediumArgument(args[++i])) > 0) continue;
        else if (jobFile.empty() && !args[i].starts_with("-")) jobFile = std::string(args[i]);
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (jobFile.empty() || output.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    app::JobFileError jobError;
    auto job = app::loadJobFile(jobFile, &jobError);
    if (!job) {
        std::fprintf(stderr, "vardo build: %s (%s)\n", jobError.message.c_str(), jobError.detail.c_str());
        return 1;
    }
    if (job->kind != int32_t(app::JobKind::Data) && job->kind != app::kLegacyDataKind) {
        std::fprintf(stderr, "vardo build: %s is not a data job\n", jobFile.c_str());
        return 1;
    }
    JobImageRequest request;
    request.job = *job;
    request.kind = global ? app::BuildKind::GlobalImage : app::BuildKind::TrackImage;
    request.target = output;
    request.mediumKind = medium;
    if (!buildJobImage(request)) return 1;
    std::printf("%s\n", output.c_str());
    return 0;
}

}  // namespace vardo::tools
