// `vardo decode AUDIOFILE -o OUT.wav`: an audio file as the recorder would receive it, CD
// audio (44100 Hz, 16-bit, stereo) through the audio sources, the track's whole sectors.
#include <unistd.h>

#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "vardo/base/streamed_file.h"
#include "qowave_library.h"
#include "vardo/base/le_record.h"

namespace vardo::tools {
namespace {

constexpr int32_t kSector = 2352;
constexpr int32_t kBlockSectors = 16;  // what the engine reads at a time

int fail(const std::string& message) {
    std::fprintf(stderr, "vardo decode: %s\n", message.c_str());
    return 1;
}

std::vector<uint8_t> wavHeader(uint32_t dataBytes) {
    LeWriter w;
    w.fixedText("RIFF", 4);
    w.u32(36 + dataBytes);
    w.fixedText("WAVE", 4);
    w.fixedText("fmt ", 4);
    w.u32(16);
    w.u16(1), w.u16(2), w.u32(44100), w.u32(176400), w.u16(4), w.u16(16);
    w.fixedText("data", 4);
    w.u32(dataBytes);
    return w.take();
}

// Probe kinds to the open kinds: the contents decide, not the name.
int32_t openKindOf(int32_t probeKind) { return probeKind == 4 ? 1 : probeKind == 3 ? 2 : 4; }

}  // namespace

int runDecodeCommand(Args args) {
    std::string input, output;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size())
            output = args[++i];
        else if (input.empty() && !args[i].starts_with("-"))
            input = args[i];
        else
            return fail("usage: vardo decode AUDIOFILE -o OUT.wav");
    }
    if (input.empty() || output.empty()) return fail("usage: vardo decode AUDIOFILE -o OUT.wav");

    QoWaveLibrary wave;
    std::string error;
    if (!wave.load(&error)) return fail("the audio library cannot be loaded: " + error);

    int32_t kind = 0, sectors = 0;
    int32_t probed = wave.GetAudioFileInfo(input.c_str(), &kind, nullptr, nullptr, nullptr, &sectors);
    if (probed < 0) return fail(input + ": " + audioErrorText(probed));
    if (kind != 3 && kind != 4 && kind != 5) return fail(input + ": " + audioErrorText(-2004));
    // A RIFF file holds at most 4 GiB.
    if (int64_t(sectors) * kSector > int64_t(UINT32_MAX) - 36) return fail(input + ": too long for a WAV file");

    int32_t handle = 0;
    int32_t rc = wave.OpenAudioFileAs(&handle, openKindOf(kind), input.c_str());
    if (rc != 1) return fail(input + ": " + audioErrorText(rc));

    StreamedFile out;
    bool ok = out.open(output, &error) && out.write(wavHeader(uint32_t(sectors) * kSector), &error);
    std::vector<uint8_t> block(size_t(kBlockSectors) * kSector);
    bool showProgress = isatty(STDERR_FILENO);
    for (int32_t done = 0; ok && done < sectors;) {
        int32_t n = std::min(kBlockSectors, sectors - done), got = 0, end = 0;
        rc = wave.ReadAudioSectors(handle, n, &got, block.data(), &end);
        if (rc < 0) {
            error = input + ": " + audioErrorText(rc);
            ok = false;
            break;
        }
        ok = out.write(std::span(block).first(size_t(n) * kSector), &error);
        done += n;
        if (showProgress) std::fprintf(stderr, "\r%3d%%", int(int64_t(done) * 100 / sectors));
    }
    if (showProgress) std::fputs("\n", stderr);
    wave.CloseAudioFile(handle);
    if (!ok || !out.commit(&error)) return fail(error);
    return 0;
}

}  // namespace vardo::tools
