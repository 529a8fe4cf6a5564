// The reading operations that run on a context's worker thread: a whole disc into a global
// image, a range of a track into a raw file, audio into a WAV or MP3 file.
#pragma once
#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "disc/command_port.h"
#include "disc/disc_description.h"
#include "image/global_image.h"
#include "vardo/base/streamed_file.h"

namespace qo {

inline constexpr int32_t kStatusTailUnreadable = 10001;

namespace read_flag {
inline constexpr int32_t zerosForBadAudio = 0x200;
inline constexpr int32_t mp3 = 0x800000;
inline constexpr int32_t encoderMode0 = 0x400000, encoderMode1 = 0x200000, encoderMode2 = 0x100000;
}  // namespace read_flag

// Where a worker reports: the source drive's status and block count, the total, and the
// abort request it tests between batches.
struct ReadProgress {
    std::atomic<int32_t>* driveStatus = nullptr;
    std::atomic<int32_t>* blocksDone = nullptr;
    std::atomic<int32_t>* total = nullptr;
    std::function<bool()> abortRequested = [] { return false; };
};

// The MP3 encoder of the audio library, by its functions 2050, 2060 and 2070.
struct Mp3Encoder {
    int32_t (*open)(int32_t mode) = nullptr;
    int32_t (*encode)(int32_t handle, int32_t inputBytes, const void* pcm, int32_t capacity, void* out,
                      int32_t* outBytes, int32_t* consumed) = nullptr;
    int32_t (*close)(int32_t handle) = nullptr;
    bool present() const { return open && encode && close; }
};

// Each returns the operation status: 1 (look at the drive status), 81 aborted, or a negative
// result for the whole operation (-22 write failure, -28 no encoder). The target, created by
// the caller, is committed only when the operation succeeds; on every failure and abort the
// partial file is removed.
int32_t readDiscToImage(CommandPort& port, DriveTraits& drive, DiscDescription& disc, image::GlobalImageWriter& writer,
                        int32_t speed, int32_t flags, const ReadProgress& progress);
int32_t extractRange(CommandPort& port, DriveTraits& drive, const DiscDescription& disc, int32_t startLba, int32_t count,
                     int32_t speed, vardo::StreamedFile& out, const ReadProgress& progress);
int32_t ripAudio(CommandPort& port, DriveTraits& drive, const DiscDescription& disc, int32_t startLba, int32_t count,
                 int32_t speed, vardo::StreamedFile& out, int32_t flags, const Mp3Encoder& encoder, const ReadProgress& progress);

// The track whose blocks hold `lba`, else the last track; -1 without tracks.
int trackContaining(const DiscDescription& disc, int32_t lba);
// The 44-byte header of a WAV file of `dataBytes` bytes of CD audio.
std::array<uint8_t, 44> wavHeader(uint32_t dataBytes);

}  // namespace qo
