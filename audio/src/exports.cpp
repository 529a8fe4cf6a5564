// The library's C interface over sources and encoders kept in handle tables.
#include <cstring>
#include <new>
#include <string>

#include "audio_codes.h"
#include "mp3_encoder.h"
#include "open_source.h"
#include "probe.h"
#include "qowave_api.h"
#include "vardo/base/handle_table.h"

using namespace vardo::audio;

namespace {

// A function-local static builds the table on first use, so it does not depend on the order in
// which other files' statics start.
vardo::HandleTable<AudioSource>& sources() {
    static vardo::HandleTable<AudioSource> table;
    return table;
}

vardo::HandleTable<Mp3Encoder>& encoders() {
    static vardo::HandleTable<Mp3Encoder> table;
    return table;
}

// Writes only through non-null pointers, so callers may pass null for any output they do not want.
template <class T>
void put(T* out, T value) {
    if (out) *out = value;
}

// Clears *handle first, so every failure leaves the caller holding 0. The source moves from a
// unique_ptr into a shared_ptr owned by the table.
int32_t addSource(int32_t* handle, int32_t kind, const char* path) {
    put(handle, 0);
    if (!handle || !path) return kUnusable;
    int32_t error = kUnusable;
    auto source = openSource(kind, path, &error);
    if (!source) return error;
    int32_t id = sources().add(std::shared_ptr<AudioSource>(std::move(source)));
    // A zero id from the table is reported as kOutOfMemory, since 0 is also the handle of a failed
    // open.
    if (id == 0) return kOutOfMemory;
    *handle = id;
    return kDone;
}

}  // namespace

// All five outputs are written even on failure, and the return value is the same kind that goes to
// *kind.
extern "C" int32_t GetAudioFileInfo(const char* path, int32_t* kind, int32_t* valid, int32_t* channels,
                                    int32_t* sampleRate, int32_t* sectors) {
    AudioFileInfo info{kCannotOpen};
    try {
        if (path) info = probeAudioFile(path);
    } catch (const std::bad_alloc&) {
        info = AudioFileInfo{kOutOfMemory};
    }
    put(kind, info.kind);
    put(valid, info.valid);
    put(channels, info.channels);
    put(sampleRate, info.sampleRate);
    put(sectors, info.sectors);
    return info.kind;
}

// The kind comes from the last four characters of the path, compared without regard to case; an
// unknown extension gives kUnusable and a handle of 0.
extern "C" int32_t OpenAudioFile(int32_t* handle, const char* path) {
    auto kind = path ? kindOfExtension(path) : std::nullopt;
    if (!kind) {
        put(handle, 0);
        return kUnusable;
    }
    return addSource(handle, *kind, path);
}

// The caller's kind goes straight to openSource, which refuses unknown values with kUnusable.
extern "C" int32_t OpenAudioFileAs(int32_t* handle, int32_t kind, const char* path) {
    return addSource(handle, kind, path);
}

extern "C" int32_t ReadAudioSectors(int32_t handle, int32_t count, int32_t* outCount, void* buffer,
                                    int32_t* endFlag) {
    put(outCount, 0);
    auto source = sources().get(handle);
    // A count of 0 is accepted with a null buffer; a negative count or a missing buffer for real
    // sectors is refused.
    if (!source || count < 0 || (count > 0 && !buffer)) return kUnusable;
    // A request of no sectors may come without a buffer; the sources still want a valid span.
    uint8_t none = 0;
    // The span is count whole sectors, so a count of 3 gives 3 × 2352 = 7056 bytes.
    std::span<uint8_t> out(count > 0 ? static_cast<uint8_t*>(buffer) : &none, size_t(count) * kSectorBytes);
    ReadResult r = source->read(out);
    put(outCount, r.count);
    put(endFlag, r.endFlag);
    return r.status;
}

extern "C" int32_t CloseAudioFile(int32_t handle) {
    // The source ends (and its thread is joined) when the last read in progress lets go.
    sources().remove(handle);
    return kDone;
}

// Ignores all three arguments and always reports kDone.
extern "C" int32_t AudioNop(int32_t, int32_t, int32_t) { return kDone; }

// Returns a handle, or 0 when the quality is outside 0 to 2, the encoder refuses, the table
// returns 0, or memory runs out.
extern "C" int32_t CreateMp3Encoder(int32_t quality) {
    try {
        auto encoder = Mp3Encoder::create(quality);
        return encoder ? encoders().add(std::shared_ptr<Mp3Encoder>(std::move(encoder))) : 0;
    } catch (const std::bad_alloc&) {
        return 0;
    }
}

extern "C" int32_t EncodeMp3(int32_t encoder, int32_t inputBytes, const void* pcm, int32_t outputCapacity,
                             void* output, int32_t* outputBytes, int32_t* inputConsumed) {
    put(outputBytes, 0);
    put(inputConsumed, 0);
    auto e = encoders().get(encoder);
    // The output pointer is required even for a flush; the encoder then refuses any capacity below
    // Mp3Encoder::kMinOutput.
    if (!e || inputBytes < 0 || outputCapacity < 0 || (inputBytes > 0 && !pcm) || !output) return -1;
    try {
        EncodeResult r = e->encode(std::span(static_cast<const uint8_t*>(pcm), size_t(inputBytes)),
                                   std::span(static_cast<uint8_t*>(output), size_t(outputCapacity)));
        put(outputBytes, r.outputBytes);
        put(inputConsumed, r.inputConsumed);
        return r.status;
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

// Reports kDone whatever the handle.
extern "C" int32_t CloseMp3Encoder(int32_t encoder) {
    encoders().remove(encoder);
    return kDone;
}
