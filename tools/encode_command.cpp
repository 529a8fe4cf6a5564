// `vardo encode IN.wav -o OUT.mp3 [--kbps 96|128|192]`: an audio file encoded to MP3 the way
// the engine encodes extracted tracks, 16-sector blocks into a 9000-byte output buffer.
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "command.h"
#include "vardo/base/streamed_file.h"
#include "qowave_library.h"

namespace vardo::tools {
namespace {

// Size of the output buffer handed to EncodeMp3 on every call.
constexpr int32_t kOutputBytes = 9000;
constexpr const char* kUsage = "usage: vardo encode IN.wav -o OUT.mp3 [--kbps 96|128|192]";

int fail(const std::string& message) {
    std::fprintf(stderr, "vardo encode: %s\n", message.c_str());
    return 1;
}

// Maps the bit rate to the encoder's quality index: 96, 128 and 192 give 0, 1 and 2. Anything else
// gives -1.
int32_t qualityOf(std::string_view kbps) {
    if (kbps == "96") return 0;
    if (kbps == "128") return 1;
    if (kbps == "192") return 2;
    return -1;
}

// Owns the encoder handle: a nonzero handle is closed once, on destruction, and copying is deleted
// so it cannot be closed twice. `wave` and `out` are references, so they must outlive the encoder;
// in runEncodeCommand both are declared before the optional holding it.
struct Encoder {
    Encoder(QoWaveLibrary& w, int32_t h, StreamedFile& o) : wave(w), handle(h), out(o) {}
    ~Encoder() {
        if (handle) wave.CloseMp3Encoder(handle);
    }
    Encoder(const Encoder&) = delete;
    Encoder& operator=(const Encoder&) = delete;

    QoWaveLibrary& wave;
    int32_t handle;
    StreamedFile& out;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kOutputBytes);

    // Offers the PCM until it is all taken; an empty span flushes until nothing more comes.
    bool feed(std::span<const uint8_t> pcm, std::string* error) {
        while (true) {
            int32_t written = 0, consumed = 0;
            int32_t rc = wave.EncodeMp3(handle, int32_t(pcm.size()), pcm.data(), kOutputBytes, buffer.data(),
                                        &written, &consumed);
            if (rc < 0) {
                *error = "the MP3 encoder failed with " + std::to_string(rc);
                return false;
            }
            // Whatever the call produced is written each round, possibly zero bytes, before the
            // unconsumed PCM is kept for the next round.
            if (!out.write(std::span(buffer).first(size_t(written)), error)) return false;
            pcm = pcm.subspan(size_t(consumed));
            // With PCM, it ends once everything is consumed. When flushing, consumed stays 0, so
            // it loops until a call writes nothing: a flush writing 418 bytes repeats, and the
            // next call writing 0 ends it.
            if (pcm.empty() && (consumed > 0 || written == 0)) return true;
            // Input left but nothing taken and nothing produced would loop forever, so it stops
            // with an error instead.
            if (written == 0 && consumed == 0) {
                *error = "the MP3 encoder makes no progress";
                return false;
            }
        }
    }
};

}  // namespace

int runEncodeCommand(Args args) {
    std::string input, output;
    // Quality 1 is the 128 kbps default when --kbps is not given.
    int32_t quality = 1;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (args[i] == "--kbps" && i + 1 < args.size()) {
            quality = qualityOf(args[++i]);
            if (quality < 0) return fail("the bit rate must be 96, 128 or 192");
        } else if (input.empty() && !args[i].starts_with("-"))
            input = args[i];
        else
            return fail(kUsage);
    }
    if (input.empty() || output.empty()) return fail(kUsage);

    QoWaveLibrary wave;
    std::string error;
    if (!wave.load(&error)) return fail("the audio library cannot be loaded: " + error);

    StreamedFile out;
    std::optional<Encoder> encoder;
    bool ok = readAudioTrack(
        wave, input,
        [&](int32_t) {
            if (!out.open(output, &error)) return false;
            // The encoder is emplaced even when creation returned 0. Its destructor then skips
            // closing, and the callback reports failure.
            encoder.emplace(wave, wave.CreateMp3Encoder(quality), out);
            if (encoder->handle == 0) error = "the MP3 encoder cannot be created";
            return encoder->handle != 0;
        },
        [&](std::span<const uint8_t> pcm) { return encoder->feed(pcm, &error); }, &error);
    // The flush runs only when reading succeeded, so a failed read skips it.
    ok = ok && encoder->feed({}, &error);
    // The output is committed only when reading, encoding and flushing all succeeded.
    if (!ok || !out.commit(&error)) return fail(error);
    return 0;
}

}  // namespace vardo::tools
