#include "record/format_before_writing.h"

#include <chrono>
#include <thread>

#include "disc/analysis.h"
#include "disc/engine_port.h"
#include "frame/engine.h"
#include "qo_api.h"
#include "record/classes/dvd_plus_rw.h"
#include "record/classes/make_recorder.h"

namespace qo::record {
namespace {

constexpr int32_t kFormattingClass = 3500;
constexpr auto kPollEvery = std::chrono::seconds(1);

// Only a disc the drive cannot write yet, or one that holds nothing, is formatted: a
// formatted disc with data is overwritten in place.
bool needsFormat(const DriveRef& drive, CommandPort& port) {
    if (currentProfile(port) != DvdPlusRwRecorder::kProfile) return false;
    DiscDescription disc;
    if (analyseDisc(port, traitsOf(drive.entry()), 0, disc) != 1) return false;
    return disc.medium == medium::dvdOfClass3500 &&
           (disc.discState == disc_state::blank || disc.discState == disc_state::formatted);
}

// The temporary context is freed on every way out.
class TemporaryContext {
public:
    TemporaryContext() : handle_(Qo_NewContext()) {}
    ~TemporaryContext() {
        if (handle_ > 0) Qo_FreeContext(handle_);
    }
    TemporaryContext(const TemporaryContext&) = delete;
    TemporaryContext& operator=(const TemporaryContext&) = delete;
    int32_t handle() const { return handle_; }

private:
    int32_t handle_;
};

}  // namespace

int32_t formatBeforeWriting(const DriveRef& drive, CommandPort& port, int32_t sectors,
                            const std::atomic<bool>& abortNow) {
    if (drive.entry().driveClass != kFormattingClass || !needsFormat(drive, port)) return kNothingToFormat;
    TemporaryContext tmp;
    if (tmp.handle() <= 0) return tmp.handle() == 0 ? -11 : tmp.handle();
    // Writing may begin as soon as the drive is ready; each track's end waits for the rest.
    if (std::shared_ptr<OperationContext> c; Engine::instance().findContext(tmp.handle(), c) == 1)
        c->formatForWriting = true;
    if (int32_t r = Qo_FormatDisc(tmp.handle(), drive.index, 1, 0, sectors, 0); r != 78) return r;
    int32_t status = 80;
    while (status == 80) {
        std::this_thread::sleep_for(kPollEvery);
        int32_t done = 0, total = 0;
        status = Qo_GetStatus(tmp.handle(), abortNow ? 1 : 0, &done, &total);
    }
    if (status == 81) return 81;
    // The format's operation ends with 1 whatever the drive said; its drive status tells.
    int32_t done = 0, total = 0;
    const int32_t driveResult = Qo_GetDriveStatus(tmp.handle(), drive.index, &done, &total);
    if (driveResult == 81) return 81;
    if (status != 1) return status;
    return driveResult == 1 ? kFormattedNow : driveResult;
}

}  // namespace qo::record
