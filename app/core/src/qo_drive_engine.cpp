// The engine library behind the drive manager's interface.
#include <array>
#include <cstring>

#include "vardo/app/drive_engine.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::app {

namespace {

// Returned instead of a call when that engine entry was not bound at load time.
constexpr int32_t kNotSupported = -28;

// Adapts the loaded function table to the DriveEngine interface. It holds only a reference, so the
// bindings must outlive it and stay loaded while it is in use.
class QoDriveEngine final : public DriveEngine {
public:
    explicit QoDriveEngine(const QoBindings& qo) : qo_(qo) {}

    // Counts as present only when initialisation and the drive scan both resolved; other entries
    // may still be missing and answer kNotSupported.
    bool available() const override { return qo_.Qo_Init && qo_.Qo_ScanDrives; }
    int32_t init(int32_t transport) override { return call(qo_.Qo_Init, transport); }
    int32_t end() override { return call(qo_.Qo_End); }
    int32_t scanDrives() override { return call(qo_.Qo_ScanDrives); }
    int32_t newContext() override { return call(qo_.Qo_NewContext); }
    int32_t freeContext(int32_t ctx) override { return call(qo_.Qo_FreeContext, ctx); }
    int32_t getDrive(int32_t i) override { return call(qo_.Qo_GetDrive, i); }
    int32_t getDriveKindEx(int32_t d, int32_t* caps) override { return call(qo_.Qo_GetDriveKindEx, d, caps); }
    int32_t getDriveAddress(int32_t d) override { return call(qo_.Qo_GetDriveAddress, d); }
    int32_t getDriveBus(int32_t d) override { return call(qo_.Qo_GetDriveBus, d); }
    int32_t getDriveClass(int32_t d) override { return call(qo_.Qo_GetDriveClass, d); }
    int32_t getDriveName(int32_t d, std::string& name) override {
        // The engine promises at most 64 characters; the larger buffer and the forced end
        // keep a longer answer from running past it.
        std::array<char, 257> buf{};
        int32_t r = call(qo_.Qo_GetDriveName, d, buf.data());
        buf.back() = '\0';
        // The name is cut at the first zero byte. A missing entry leaves the buffer zeroed, giving
        // an empty name together with kNotSupported.
        name.assign(buf.data(), strnlen(buf.data(), buf.size()));
        return r;
    }
    int32_t getCDTextSupport(int32_t d) override { return call(qo_.Qo_GetCDTextSupport, d); }
    // Any value other than the three named lists selects the DVD rewrite speeds.
    int32_t getSpeeds(int32_t d, SpeedList which, std::vector<int32_t>& speeds) override {
        auto fn = which == SpeedList::WriteCD     ? qo_.Qo_GetWriteSpeedsCD
                  : which == SpeedList::ReWriteCD ? qo_.Qo_GetReWriteSpeedsCD
                  : which == SpeedList::WriteDVD  ? qo_.Qo_GetWriteSpeedsDVD
                                                  : qo_.Qo_GetReWriteSpeedsDVD;
        // The list is zero-terminated. Forcing the last slot to zero stops the copy after 256
        // entries at most, and a missing entry leaves an empty list.
        std::array<int32_t, 257> buf{};
        int32_t r = call(fn, d, buf.data());
        buf.back() = 0;
        speeds.clear();
        for (int32_t s : buf) {
            if (s == 0) break;
            speeds.push_back(s);
        }
        return r;
    }
    int32_t getUnderrunProtection(int32_t d) override { return call(qo_.Qo_GetUnderrunProtection, d); }
    int32_t hasBattery(int32_t d) override { return call(qo_.Qo_HasBattery, d); }
    int32_t testDrive(int32_t ctx, int32_t d) override { return call(qo_.Qo_TestDrive, ctx, d); }
    int32_t lockTray(int32_t ctx, int32_t d, int32_t lock) override { return call(qo_.Qo_LockTray, ctx, d, lock); }
    int32_t moveTray(int32_t ctx, int32_t d, int32_t flags) override { return call(qo_.Qo_MoveTray, ctx, d, flags); }
    int32_t getDiscInfo(int32_t ctx, int32_t d, int32_t flags, DiscFacts& f) override {
        // The engine fills a field here that DiscFacts does not keep, so it is taken and dropped.
        int32_t reserved = 0;
        return call(qo_.Qo_GetDiscInfo, ctx, d, flags, &f.discKind, &f.medium, &f.trackCount, &f.usedSectors,
                    &f.freeSectors, &f.discId, &reserved, &f.leadInStart);
    }
    int32_t getTrackInfo(int32_t ctx, int32_t track, TrackFacts& t) override {
        return call(qo_.Qo_GetTrackInfo, ctx, track, &t.session, &t.mode, &t.pregap, &t.start, &t.length);
    }
    int32_t claimDrive(int32_t d, int32_t claim) override { return call(qo_.Qo_ClaimDrive, d, claim); }
    int32_t readImageInfo(int32_t ctx, const std::string& file, DiscFacts& f) override {
        int32_t reserved = 0;
        // The image call has no lead-in output, so the field is zeroed rather than keeping a value
        // from an earlier disc.
        f.leadInStart = 0;
        return call(qo_.Qo_ReadImageInfo, ctx, file.c_str(), &f.discKind, &f.medium, &f.trackCount, &f.usedSectors,
                    &f.freeSectors, &f.discId, &reserved);
    }

private:
    // Forwards the arguments unchanged when the entry is bound and gives kNotSupported for a null
    // one, so no override needs its own null check.
    template <class F, class... A>
    static int32_t call(F fn, A... args) {
        return fn ? fn(args...) : kNotSupported;
    }
    const QoBindings& qo_;
};

}  // namespace

// The returned engine refers to bindings, which must outlive it.
std::unique_ptr<DriveEngine> makeQoDriveEngine(const QoBindings& bindings) {
    return std::make_unique<QoDriveEngine>(bindings);
}

}  // namespace vardo::app
