/*
 * Adapts the recorder-level entries of the loaded engine library to the RecorderEngine interface:
 * read speed, the test-remember flag, drive error and sense classification, track open, sector
 * read and track close. Each method forwards its arguments unchanged. A missing entry returns
 * kNotSupported, so callers see it as an error code. The engine keeps a reference to the bindings,
 * which must outlive it.
 */
#include "vardo/app/qo_bindings.h"
#include "vardo/app/run_support.h"

namespace vardo::app {

namespace {

constexpr int32_t kNotSupported = -28;

class QoRecorderEngine final : public RecorderEngine {
public:
    explicit QoRecorderEngine(const QoBindings& qo) : qo_(qo) {}
    int32_t getReadSpeed(int32_t ctx, int32_t drive) override {
        return qo_.Qo_GetReadSpeed ? qo_.Qo_GetReadSpeed(ctx, drive) : kNotSupported;
    }
    int32_t getTestRemember(int32_t drive) override {
        return qo_.Qo_GetTestRemember ? qo_.Qo_GetTestRemember(drive) : kNotSupported;
    }
    // Only the data pointers reach the engine, so each array must be at least as large as what the
    // engine writes into it.
    int32_t getDriveError(int32_t ctx, int32_t drive, std::array<uint8_t, kCommandBlockSize>& cdb,
                          std::array<uint8_t, kSenseDataSize>& sense) override {
        return qo_.Qo_GetDriveError ? qo_.Qo_GetDriveError(ctx, drive, cdb.data(), sense.data()) : kNotSupported;
    }
    int32_t classifySense(int32_t drive, const std::array<uint8_t, kCommandBlockSize>& cdb,
                          const std::array<uint8_t, kSenseDataSize>& sense) override {
        return qo_.Qo_ClassifySense ? qo_.Qo_ClassifySense(drive, cdb.data(), sense.data()) : kNotSupported;
    }
    int32_t openTrack(int32_t ctx, int32_t drive, int32_t track, int32_t option) override {
        return qo_.Qo_OpenTrack ? qo_.Qo_OpenTrack(ctx, drive, track, option) : kNotSupported;
    }
    int32_t readSectors(int32_t ctx, int32_t drive, int32_t track, int32_t lba, int32_t count, void* buffer) override {
        return qo_.Qo_ReadSectors ? qo_.Qo_ReadSectors(ctx, drive, track, lba, count, buffer) : kNotSupported;
    }
    int32_t closeTrack(int32_t ctx, int32_t drive, int32_t track, int32_t option) override {
        return qo_.Qo_CloseTrack ? qo_.Qo_CloseTrack(ctx, drive, track, option) : kNotSupported;
    }

private:
    const QoBindings& qo_;
};

}  // namespace

std::unique_ptr<RecorderEngine> makeQoRecorderEngine(const QoBindings& qo) {
    return std::make_unique<QoRecorderEngine>(qo);
}

}  // namespace vardo::app
