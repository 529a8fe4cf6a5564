/*
 * Adapts the write-side entries of the loaded engine library to the WriteEngine interface: status
 * polling, mastered, image and copy writes, disc-to-image reads, track-by-track audio, ripping,
 * CD-Text and mastering trees. Methods convert C++ types to the C call form: spans become a count
 * plus a pointer, strings become C strings, and result structs become separate out-pointers. Any
 * unbound entry gives kNotSupported instead of a call. The bindings must outlive the engine.
 */
#include <array>
#include <cstring>
#include <vector>

#include "vardo/app/qo_bindings.h"
#include "vardo/app/write_engine.h"

namespace vardo::app {

namespace {

constexpr int32_t kNotSupported = -28;

class QoWriteEngine final : public WriteEngine {
public:
    explicit QoWriteEngine(const QoBindings& qo) : qo_(qo) {}

    // The abort flag becomes 1 or 0, and progress and total are written through the references.
    int32_t getStatus(int32_t ctx, bool abort, int32_t& progress, int32_t& total) override {
        return qo_.Qo_GetStatus ? qo_.Qo_GetStatus(ctx, abort ? 1 : 0, &progress, &total) : kNotSupported;
    }
    int32_t getDriveStatus(int32_t ctx, int32_t drive, int32_t& progress, int32_t& total) override {
        return qo_.Qo_GetDriveStatus ? qo_.Qo_GetDriveStatus(ctx, drive, &progress, &total) : kNotSupported;
    }
    int32_t writeMastered(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags, int32_t buffers,
                          int32_t tree, int32_t masteringFlags, const MasteredVolume& v) override {
        if (!qo_.Qo_WriteMastered) return kNotSupported;
        // The span gives the drive count and pointer. The volume's text fields pass as C strings
        // that live only as long as v.
        return qo_.Qo_WriteMastered(ctx, int32_t(drives.size()), drives.data(), speed, flags, buffers, tree,
                                    masteringFlags, v.label.c_str(), v.publisher.c_str(), v.preparer.c_str(),
                                    v.application.c_str());
    }
    int32_t writeImage(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags, int32_t buffers,
                       const std::string& file) override {
        return qo_.Qo_WriteImage
                   ? qo_.Qo_WriteImage(ctx, int32_t(drives.size()), drives.data(), speed, flags, buffers, file.c_str())
                   : kNotSupported;
    }
    int32_t writeImageFile(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags, int32_t buffers,
                           const std::string& file) override {
        return qo_.Qo_WriteImageFile ? qo_.Qo_WriteImageFile(ctx, int32_t(drives.size()), drives.data(), speed, flags,
                                                             buffers, file.c_str())
                                     : kNotSupported;
    }
    int32_t copyDisc(int32_t ctx, int32_t source, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                     int32_t buffers) override {
        return qo_.Qo_CopyDisc
                   ? qo_.Qo_CopyDisc(ctx, source, int32_t(drives.size()), drives.data(), speed, flags, buffers)
                   : kNotSupported;
    }
    int32_t readDiscToImage(int32_t ctx, int32_t drive, const std::string& file, int32_t readOption,
                            int32_t flags) override {
        return qo_.Qo_ReadDiscToImageEx ? qo_.Qo_ReadDiscToImageEx(ctx, drive, file.c_str(), readOption, flags)
                                        : kNotSupported;
    }
    int32_t readImageInfo(int32_t ctx, const std::string& file, ImageSummary& s) override {
        if (!qo_.Qo_ReadImageInfo) return kNotSupported;
        // Free sectors, the disc id and one more field are read but dropped, because ImageSummary
        // does not hold them.
        int32_t free = 0, id = 0, reserved = 0;
        return qo_.Qo_ReadImageInfo(ctx, file.c_str(), &s.discKind, &s.medium, &s.trackCount, &s.usedSectors, &free,
                                    &id, &reserved);
    }
    int32_t beginTracks(int32_t ctx, std::span<const int32_t> drives, int32_t speed, int32_t flags,
                        const std::string& catalog) override {
        if (!qo_.Qo_BeginTracksCatalog) return kNotSupported;
        // Up to 13 catalog characters are copied into a zeroed 14-byte buffer, so the number
        // always ends in a zero. Shorter text is zero-padded, and a 15-character one keeps its
        // first 13.
        std::array<uint8_t, 14> upc{};
        for (size_t i = 0; i < catalog.size() && i < 13; ++i) upc[i] = uint8_t(catalog[i]);
        return qo_.Qo_BeginTracksCatalog(ctx, int32_t(drives.size()), drives.data(), speed, flags, upc.data());
    }
    int32_t addTrack(int32_t ctx, const std::string& source, int32_t flags, int32_t pregap,
                     const std::string& isrc) override {
        return qo_.Qo_AddTrack ? qo_.Qo_AddTrack(ctx, source.c_str(), flags, pregap, isrc.c_str()) : kNotSupported;
    }
    int32_t writeTracks(int32_t ctx, int32_t buffers) override {
        return qo_.Qo_WriteTracks ? qo_.Qo_WriteTracks(ctx, buffers) : kNotSupported;
    }
    int32_t ripAudio(int32_t ctx, int32_t drive, int32_t start, int32_t count, int32_t readOption,
                     const std::string& file) override {
        // Fixed zeros fill the two arguments after the count and the last one; only start, count,
        // read option and file come from the caller.
        return qo_.Qo_RipAudio ? qo_.Qo_RipAudio(ctx, drive, start, count, 0, 0, readOption, file.c_str(), 0)
                               : kNotSupported;
    }
    int32_t setCdText(int32_t ctx, int32_t drive, const std::string& titles, const std::string& performers,
                      const std::string& composers) override {
        return qo_.Qo_SetCDText ? qo_.Qo_SetCDText(ctx, drive, titles.c_str(), performers.c_str(), composers.c_str())
                                : kNotSupported;
    }
    int32_t createImageTree(int32_t cancelContext, int32_t flags, int32_t threshold, const std::string& catalog,
                            const std::string& cache) override {
        return qo_.CreateImageTreeEx
                   ? qo_.CreateImageTreeEx(cancelContext, flags, threshold, catalog.c_str(), cache.c_str())
                   : kNotSupported;
    }
    int32_t closeImageTree(int32_t tree) override {
        return qo_.CloseImageTree ? qo_.CloseImageTree(tree) : kNotSupported;
    }
    int32_t importSession(int32_t ctx, int32_t tree, int32_t drive, int32_t flags, int32_t track) override {
        return qo_.Qo_ImportSession ? qo_.Qo_ImportSession(ctx, tree, drive, flags, track) : kNotSupported;
    }
    // A missing entry and a negative result both give an empty string, so an empty list cannot be
    // told apart from a failure.
    std::string unreadableFiles(int32_t tree) override {
        if (!qo_.GetUnreadableFiles) return {};
        std::array<char, 1024> text{};  // the mastering engine's list stops short of this
        if (qo_.GetUnreadableFiles(tree, text.data()) < 0) return {};
        // Cut at the first zero byte, and never longer than 1024 characters even without one.
        return std::string(text.data(), strnlen(text.data(), text.size()));
    }

private:
    const QoBindings& qo_;
};

}  // namespace

// The bindings must outlive the returned engine.
std::unique_ptr<WriteEngine> makeQoWriteEngine(const QoBindings& qo) { return std::make_unique<QoWriteEngine>(qo); }

}  // namespace vardo::app
