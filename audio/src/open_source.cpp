#include "open_source.h"

#include <strings.h>

#include <new>
#include <system_error>

#include "audio_codes.h"
#include "capture_backend.h"
#include "input_file.h"
#include "mp3_stream.h"
#include "threaded_source.h"
#include "wav_source.h"
#include "wave_input_source.h"
#include "wma_stream.h"

namespace vardo::audio {
namespace {

std::unique_ptr<AudioSource> openFileSource(int32_t openKind, const std::string& path, int32_t* error) {
    InputFile file(path);
    if (!file.isOpen()) {
        *error = kCannotOpen;
        return nullptr;
    }
    std::unique_ptr<AudioSource> source;
    if (openKind == kOpenWav) {
        source = WavSource::open(std::move(file));
    } else {
        // The decoder is created here, not on its thread, so that a file it cannot read is
        // refused now rather than leaving the first read waiting.
        auto stream = openKind == kOpenMp3 ? openMp3Stream(std::move(file)) : openWmaStream(path, file);
        if (stream) source = std::make_unique<ThreadedSource>(std::move(stream));
    }
    if (!source) *error = kUnusable;
    return source;
}

}  // namespace

std::optional<int32_t> kindOfExtension(std::string_view path) {
    static constexpr std::pair<const char*, int32_t> kExtensions[] = {
        {".mp3", kOpenMp3}, {".wav", kOpenWav}, {".wma", kOpenWma}, {".tpo", kOpenWaveInput}};
    if (path.size() < 4) return std::nullopt;
    std::string tail(path.substr(path.size() - 4));
    for (const auto& [ext, kind] : kExtensions)
        if (strcasecmp(tail.c_str(), ext) == 0) return kind;
    return std::nullopt;
}

std::unique_ptr<AudioSource> openSource(int32_t openKind, const std::string& path, int32_t* error) {
    try {
        switch (openKind) {
        case kOpenWav:
        case kOpenMp3:
        case kOpenWma:
            return openFileSource(openKind, path, error);
        case kOpenWaveInput:
            // The path names no file: wave input is the default capture device.
            return WaveInputSource::open(makeAlsaCapture(), error);
        default:
            *error = kUnusable;
            return nullptr;
        }
    } catch (const std::bad_alloc&) {
    } catch (const std::system_error&) {  // no thread could be started
    }
    *error = kOutOfMemory;
    return nullptr;
}

}  // namespace vardo::audio
