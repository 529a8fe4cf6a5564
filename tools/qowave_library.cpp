/*
 * Binds the audio library's functions and reads audio tracks through them. load opens libQoWave.so
 * and resolves every entry of qowave_exports.inc by ordinal into the matching member pointer.
 * readAudioTrack then probes a file, opens it by the kind it finds, and passes 2352-byte sectors
 * to the caller's callbacks in blocks of 16, closing the handle at the end.
 */
#include "qowave_library.h"

#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <vector>

namespace vardo::tools {

bool QoWaveLibrary::load(std::string* error) {
    if (!library_.open({}, "libQoWave.so", "QoWave_Resolve", false, error)) return false;
    bool complete = true;
// Expands once per listed export; every entry is resolved even after a miss, and complete stays
// false once any pointer is null.
#define QO_EXPORT(ordinal, name, params, args)                         \
    name = reinterpret_cast<decltype(name)>(library_.resolve(ordinal)); \
    complete = complete && name != nullptr;
#include "qowave_exports.inc"
#undef QO_EXPORT
    if (!complete) *error = "libQoWave.so lacks functions of the audio interface";
    return complete;
}

std::string audioErrorText(int32_t code) {
    switch (code) {
    case -2001: return "out of memory";
    case -2002: return "the file cannot be opened";
    case -2004: return "not an audio file that can be read (WAV of CD audio, MP3 or WMA)";
    case -2006: return "no wave input device";
    case -2010: return "the file is protected and cannot be decoded";
    case -28: return "the audio library lacks this function";
    default: return "audio library error " + std::to_string(code);
    }
}

bool readAudioTrack(QoWaveLibrary& wave, const std::string& path, const std::function<bool(int32_t sectors)>& begin,
                    const std::function<bool(std::span<const uint8_t> pcm)>& block, std::string* error) {
    constexpr int32_t kSector = 2352, kBlockSectors = 16;
    int32_t kind = 0, sectors = 0;
    int32_t probed = wave.GetAudioFileInfo(path.c_str(), &kind, nullptr, nullptr, nullptr, &sectors);
    // Only probe kinds 3, 4 and 5 are accepted; a successful probe of any other kind is reported
    // with the text for -2004.
    if (probed < 0 || (kind != 3 && kind != 4 && kind != 5)) {
        *error = path + ": " + audioErrorText(probed < 0 ? probed : -2004);
        return false;
    }
    // Probe kinds to open kinds: the contents decide, not the name.
    int32_t handle = 0;
    // Probe kind 4 opens as kind 1, kind 3 as 2, and kind 5 as 4.
    int32_t rc = wave.OpenAudioFileAs(&handle, kind == 4 ? 1 : kind == 3 ? 2 : 4, path.c_str());
    if (rc != 1) {
        *error = path + ": " + audioErrorText(rc);
        return false;
    }
    bool ok = begin(sectors);
    std::vector<uint8_t> buffer(size_t(kBlockSectors) * kSector);
    bool showProgress = isatty(STDERR_FILENO);
    for (int32_t done = 0; ok && done < sectors;) {
        // The last block may be short: 40 sectors are read as 16, 16 and 8, and block gets n times
        // 2352 bytes.
        int32_t n = std::min(kBlockSectors, sectors - done), got = 0, end = 0;
        rc = wave.ReadAudioSectors(handle, n, &got, buffer.data(), &end);
        if (rc < 0) {
            *error = path + ": " + audioErrorText(rc);
            ok = false;
            break;
        }
        ok = block(std::span(buffer).first(size_t(n) * kSector));
        done += n;
        // With 40 sectors the line shows 40%, 80% and 100%; the 64-bit product keeps done*100 from
        // overflowing.
        if (showProgress) std::fprintf(stderr, "\r%3d%%", int(int64_t(done) * 100 / sectors));
    }
    if (showProgress) std::fputs("\n", stderr);
    wave.CloseAudioFile(handle);
    return ok;
}

}  // namespace vardo::tools
