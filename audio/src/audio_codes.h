// Numbers that cross the library's interface: source kinds, probe kinds and result codes.
#pragma once
#include <cstdint>

namespace vardo::audio {

constexpr int32_t kSectorBytes = 2352;
constexpr int32_t kFramesPerSector = 588;
constexpr int32_t kCdRate = 44100;
constexpr int32_t kCdChannels = 2;

// Kinds reported by the probe.
enum ProbeKind : int32_t { kProbeNotPlayable = 2, kProbeMp3 = 3, kProbeWav = 4, kProbeWma = 5 };

// Kind codes accepted by OpenAudioFileAs.
enum OpenKind : int32_t { kOpenWav = 1, kOpenMp3 = 2, kOpenWma = 4, kOpenWaveInput = 256 };

enum Result : int32_t {
    kDone = 1,
    kDecoderStatus = 0,  // what MP3 and WMA reads return
    kOutOfMemory = -2001,
    kCannotOpen = -2002,
    kUnusable = -2004,
    kNoInputDevice = -2006,
    kInputBuffers = -2007,
    kInputStart = -2008,
    kInputOpen = -2009,
    kWmaRefused = -2010,
};

}  // namespace vardo::audio
