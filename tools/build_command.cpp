// `vardo build JOBFILE -o IMAGE [--global] [--medium cd|dvd|ddcd]`: a data job mastered into
// a track image (or a global image) by the program's image builder, with progress on a
// terminal. Ctrl+C cancels the build; nothing is left behind then.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "command.h"
#include "engine_session.h"
#include "vardo/app/image_builder.h"
#include "vardo/app/job_file.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

namespace vardo::tools {

namespace {

constexpr const char* kUsage = "vardo build: usage: vardo build JOBFILE -o IMAGE [--global] [--medium cd|dvd|ddcd]\n";

std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

// The builder's messages on stderr; its questions take their default answer.
class StderrPrompter final : public app::Prompter {
public:
    void tell(std::string_view text, app::MessageIcon icon) override {
        if (icon != app::MessageIcon::Information) std::fprintf(stderr, "vardo build: %.*s\n", int(text.size()), text.data());
    }
    app::Answer ask(std::string_view text, app::Buttons, app::MessageIcon, app::Answer defaultAnswer) override {
        std::fprintf(stderr, "vardo build: %.*s\n", int(text.size()), text.data());
        return defaultAnswer == app::Answer::Ok ? app::Answer::Cancel : defaultAnswer;
    }
};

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
    EngineSession session;
    std::string error;
    if (!session.open(0, &error)) {
        std::fprintf(stderr, "vardo build: %s\n", error.c_str());
        return 1;
    }
    const auto settings = app::loadSettings(app::settingsFilePath()).settings;
    auto engine = app::makeQoBuildEngine(session.qo());
    StderrPrompter prompter;
    app::BuildEnvironment env(*engine, session.context(), prompter);
    env.masteringTarget = [&session](int32_t tree) { return app::makeQoMasteringTarget(session.qo(), tree); };
    env.tempFolder = settings.tempFolder;
    env.masteringOptions = {settings.stopOnUnreadable != 0, settings.checkDvdVideo != 0};
    env.checkReadable = settings.checkReadable != 0;
    env.keepGoing = [] { return !interrupted.load(); };
    env.confirmNameErrors = [](const std::string& list, bool) {
        std::fprintf(stderr, "vardo build: names the file system cannot take are left out:\n%s", list.c_str());
        return true;
    };
    app::BuildRequest request;
    request.kind = global ? app::BuildKind::GlobalImage : app::BuildKind::TrackImage;
    request.target = output;
    request.mediumKind = medium;
    struct sigaction action{};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    app::ImageBuilder builder(env, *job, request);
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (builder.start()) {
        while (builder.tick()) {
            if (interrupted) builder.cancel();
            if (terminal) {
                std::printf("\r%s   ", builder.statusText().c_str());
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (terminal) std::printf("\n");
    }
    switch (builder.state()) {
    case app::BuildState::Succeeded:
        std::printf("%s\n", builder.target().c_str());
        return 0;
    case app::BuildState::Cancelled:
        std::fprintf(stderr, "vardo build: cancelled; no image was written\n");
        return 1;
    default:
        return 1;
    }
}

}  // namespace vardo::tools
