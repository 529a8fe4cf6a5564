/*
 * Builds a job's image from the command line with the program's image builder. An engine session
 * and the stored settings set up the build environment, and the builder is started and then polled
 * every 200 ms until tick returns false. SIGINT or SIGTERM cancels it through a shared atomic
 * flag. Questions get answered without a user and messages go to stderr. The result is true only
 * when the builder ends in Succeeded.
 */
#include "job_image.h"

#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>

#include "engine_session.h"
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"

namespace vardo::tools {

namespace {

// Written by the signal handler and read by the polling loop and by keepGoing; being atomic, both
// sides can share it without a data race.
std::atomic<bool> interrupted{false};

void onInterrupt(int) { interrupted = true; }

// The builder's messages on stderr; its questions take their default answer.
class StderrPrompter final : public app::Prompter {
public:
    explicit StderrPrompter(const char* command) : command_(command) {}
    void tell(std::string_view text, app::MessageIcon icon) override {
        if (icon != app::MessageIcon::Information)
            std::fprintf(stderr, "vardo %s: %.*s\n", command_, int(text.size()), text.data());
    }
    app::Answer ask(std::string_view text, app::Buttons, app::MessageIcon, app::Answer defaultAnswer) override {
        std::fprintf(stderr, "vardo %s: %.*s\n", command_, int(text.size()), text.data());
        // A default of Ok is answered as Cancel; any other default is returned unchanged.
        return defaultAnswer == app::Answer::Ok ? app::Answer::Cancel : defaultAnswer;
    }

private:
    const char* command_;
};

}  // namespace

bool buildJobImage(const JobImageRequest& r) {
    EngineSession session;
    std::string error;
    if (!session.open(0, &error)) {
        std::fprintf(stderr, "vardo %s: %s\n", r.command, error.c_str());
        return false;
    }
    const auto settings = app::loadSettings(app::settingsFilePath()).settings;
    auto engine = app::makeQoBuildEngine(session.qo());
    StderrPrompter prompter(r.command);
    app::BuildEnvironment env(*engine, session.context(), prompter);
    env.masteringTarget = [&session](int32_t tree) { return app::makeQoMasteringTarget(session.qo(), tree); };
    env.tempFolder = r.tempFolder.empty() ? settings.tempFolder : r.tempFolder;
    env.masteringOptions = {settings.stopOnUnreadable != 0, settings.checkDvdVideo != 0};
    env.checkReadable = settings.checkReadable != 0;
    env.keepGoing = [] { return !interrupted.load(); };
    const char* command = r.command;
    // Name errors are listed on stderr and always accepted, so the build goes on without those
    // names.
    env.confirmNameErrors = [command](const std::string& list, bool) {
        std::fprintf(stderr, "vardo %s: names the file system cannot take are left out:\n%s", command, list.c_str());
        return true;
    };
    app::BuildRequest request;
    request.kind = r.kind;
    request.target = r.target;
    request.mediumKind = r.mediumKind;
    // The handlers are installed before the builder starts, so an interrupt during start already
    // sets the flag. The zeroed struct gives no flags and an empty mask.
    struct sigaction action{};
    action.sa_handler = onInterrupt;
    sigaction(SIGINT, &action, nullptr);
    sigaction(SIGTERM, &action, nullptr);
    app::ImageBuilder builder(env, r.job, request);
    const bool terminal = ::isatty(STDOUT_FILENO) == 1;
    if (builder.start()) {
        while (builder.tick()) {
            if (interrupted) builder.cancel();
            if (terminal) {
                // The \r returns to the start of the line, and the trailing spaces cover leftovers
                // of a longer previous status.
                std::printf("\r%s   ", builder.statusText().c_str());
                std::fflush(stdout);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(200));
        }
        if (terminal) std::printf("\n");
    }
    if (builder.state() == app::BuildState::Cancelled)
        std::fprintf(stderr, "vardo %s: cancelled; no image was written\n", r.command);
    return builder.state() == app::BuildState::Succeeded;
}

}  // namespace vardo::tools
