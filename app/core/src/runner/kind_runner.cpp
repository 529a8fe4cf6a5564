/*
 * Holds the factory that picks each job kind's runner and the KindContext helpers the kinds share.
 * These are the choice of temporary folder and the free-room check, which can loop through the
 * temp options until the room suffices or the operator gives up.
 */
#include "kind_runner.h"

#include <filesystem>
#include <system_error>

#include "vardo/app/drive_manager.h"
#include "vardo/app/image_builder.h"  // kMsgNoTempSpace
#include "vardo/app/prompter.h"
#include "vardo/app/settings.h"
#include "vardo/base/format_message.h"

namespace vardo::app::runner {

namespace {

// A kind whose runner is not part of the program yet refuses to start.
class UnsupportedKind final : public JobKindRunner {
public:
    // The refusal carries engine error -28, and startPass gives the same negative result, so a run
    // that got past check still fails.
    bool check(KindContext& c) override { return c.refuse(formatMessage(kMsgEngineError, {"-28"})); }
    std::string details(const KindContext&) const override { return {}; }
    int32_t startPass(KindContext&, const PassStart&) override { return -28; }
};

}  // namespace

std::string num(int64_t n) { return std::to_string(n); }

std::string KindContext::tempFolder() const {
    return env.settings.tempFolder.empty() ? systemTempFolder() : env.settings.tempFolder;
}

bool KindContext::ensureTempRoom(int64_t neededKB) {
    for (;;) {
        const std::string folder = tempFolder();
        // Free room stays -1 when neither env.freeKB nor std::filesystem::space can tell, and an
        // unknown amount is taken as enough.
        int64_t free = -1;
        if (env.freeKB) {
            free = env.freeKB(folder);
        } else {
            std::error_code ec;
            const auto space = std::filesystem::space(folder, ec);
            // Available bytes become KB by dividing by 1024; for example, 5242880 bytes give 5120.
            if (!ec) free = int64_t(space.available / 1024);
        }
        if (free < 0 || free >= neededKB) return true;
        const std::string text = formatMessage(kMsgNoTempSpace, {folder, formatSizeKB(neededKB)});
        // Any answer but Ok, a missing options hook, or options that return false refuse silently.
        // After the options return true the loop reads the folder setting again, since it may have
        // changed.
        if (env.prompter.ask(text, Buttons::OkCancel, MessageIcon::Question, Answer::Ok) != Answer::Ok ||
            !env.openTempOptions || !env.openTempOptions())
            return refuse({});
    }
}

std::unique_ptr<JobKindRunner> makeKindRunner(JobKind kind) {
    switch (kind) {
        case JobKind::Data: return makeDataKind();
        case JobKind::Image:
        // A server order is run as a global image job.
        case JobKind::Server: return makeImageKind();  // an order is a global image
        case JobKind::Copy: return makeCopyKind();
        case JobKind::Audio: return makeAudioKind();
        case JobKind::VideoCd: return makeVideoCdKind();
        default: return std::make_unique<UnsupportedKind>();
    }
}

}  // namespace vardo::app::runner
