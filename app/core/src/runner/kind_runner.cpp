#include "kind_runner.h"

#include "vardo/app/drive_manager.h"
#include "vardo/base/format_message.h"

namespace vardo::app::runner {

namespace {

// A kind whose runner is not part of the program yet refuses to start.
class UnsupportedKind final : public JobKindRunner {
public:
    bool check(KindContext& c) override { return c.refuse(formatMessage(kMsgEngineError, {"-28"})); }
    std::string details(const KindContext&) const override { return {}; }
    int32_t startPass(KindContext&, const PassStart&) override { return -28; }
};

}  // namespace

std::string num(int64_t n) { return std::to_string(n); }

std::unique_ptr<JobKindRunner> makeKindRunner(JobKind kind) {
    switch (kind) {
        case JobKind::Data: return makeDataKind();
        case JobKind::Image:
        case JobKind::Server: return makeImageKind();  // an order is a global image
        case JobKind::Copy: return makeCopyKind();
        case JobKind::Audio: return makeAudioKind();
        case JobKind::VideoCd: return makeVideoCdKind();
        default: return std::make_unique<UnsupportedKind>();
    }
}

}  // namespace vardo::app::runner
