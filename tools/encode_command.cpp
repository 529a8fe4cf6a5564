// `vardo encode IN.wav -o OUT.mp3 [--kbps 96|128|192]`: an audio file encoded to MP3 the way
// the engine encodes extracted tracks, 16-sector blocks into a 9000-byte output buffer.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "vardo/base/streamed_file.h"
#include "qowave_library.h"

namespace vardo::tools {
namespace {

constexpr int32_t kSector = 2352;
constexpr int32_t kBlockSectors = 16;
constexpr int32_t kOutputBytes = 9000;
constexpr const char* kUsage = "usage: vardo encode IN.wav -o OUT.mp3 [--kbps 96|128|192]";

int fail(const std::string& message) {
    std::fprintf(stderr, "vardo encode: %s\n", message.c_str());
    return 1;
}

int32_t qualityOf(std::string_view kbps) {
    if (kbps == "96") return 0;
    if (kbps == "128") return 1;
    if (kbps == "192") return 2;
    return -1;
}

struct Encoder {
    QoWaveLibrary& wave;
    int32_t handle;
    StreamedFile& out;
    std::vector<uint8_t> buffer = std::vector<uint8_t>(kOutputBytes);

    ~Encoder() { wave.CloseMp3Encoder(handle); }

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
            if (!out.write(std::span(buffer).first(size_t(written)), error)) return false;
            pcm = pcm.subspan(size_t(consumed));
            if (pcm.empty() && (consumed > 0 || written == 0)) return true;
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

    int32_t kind = 0, sectors = 0;
    int32_t probed = wave.GetAudioFileInfo(input.c_str(), &kind, nullptr, nullptr, nullptr, &sectors);
    if (probed < 0) return fail(input + ": " + audioErrorText(probed));
    if (kind != 3 && kind != 4 && kind != 5) return fail(input + ": " + audioErrorText(-2004));
    int32_t source = 0;
    int32_t rc = wave.OpenAudioFileAs(&source, kind == 4 ? 1 : kind == 3 ? 2 : 4, input.c_str());
    if (rc != 1) return fail(input + ": " + audioErrorText(rc));

    StreamedFile out;
    bool ok = out.open(output, &error);
    int32_t handle = ok ? wave.CreateMp3Encoder(quality) : 0;
    if (ok && handle == 0) {
        error = "the MP3 encoder cannot be created";
        ok = false;
    }
    if (ok) {
        Encoder encoder{wave, handle, out};
        std::vector<uint8_t> block(size_t(kBlockSectors) * kSector);
        bool showProgress = isatty(STDERR_FILENO);
        for (int32_t done = 0; ok && done < sectors;) {
            int32_t n = std::min(kBlockSectors, sectors - done), got = 0, end = 0;
            rc = wave.ReadAudioSectors(source, n, &got, block.data(), &end);
            if (rc < 0) {
                error = input + ": " + audioErrorText(rc);
                ok = false;
                break;
            }
            ok = encoder.feed(std::span(block).first(size_t(n) * kSector), &error);
            done += n;
            if (showProgress) std::fprintf(stderr, "\r%3d%%", int(int64_t(done) * 100 / sectors));
        }
        if (showProgress) std::fputs("\n", stderr);
        ok = ok && encoder.feed({}, &error);
    }
    wave.CloseAudioFile(source);
    if (!ok || !out.commit(&error)) return fail(error);
    return 0;
}

}  // namespace vardo::tools
