// `vardo decode AUDIOFILE -o OUT.wav`: an audio file as the recorder would receive it, CD
// audio (44100 Hz, 16-bit, stereo) through the audio sources, the track's whole sectors.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "vardo/base/streamed_file.h"
#include "qowave_library.h"
#include "vardo/base/le_record.h"

namespace vardo::tools {
namespace {

// One CD audio sector: 588 stereo 16-bit frames × 4 bytes = 2352.
constexpr int32_t kSector = 2352;

int fail(const std::string& message) {
    std::fprintf(stderr, "vardo decode: %s\n", message.c_str());
    return 1;
}

// Builds the 44-byte PCM header. The RIFF size is the 36 header bytes after it plus the data. The
// byte rate is 44100 × 4 = 176400, with a block align of 4.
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

}  // namespace

int runDecodeCommand(Args args) {
    std::string input, output;
    // The first argument not starting with "-" is the input. A second positional argument or any
    // other flag prints the usage.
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

    StreamedFile out;
    // readAudioTrack reports the sector count before any PCM, so the header's data size is known
    // up front. The second callback then appends each PCM block.
    bool ok = readAudioTrack(
        wave, input,
        [&](int32_t sectors) {
            // A RIFF file holds at most 4 GiB.
            if (int64_t(sectors) * kSector > int64_t(UINT32_MAX) - 36) {
                error = input + ": too long for a WAV file";
                return false;
            }
            return out.open(output, &error) && out.write(wavHeader(uint32_t(sectors) * kSector), &error);
        },
        [&](std::span<const uint8_t> pcm) { return out.write(pcm, &error); }, &error);
    // The output is committed only when every step succeeded. error holds the message of whichever
    // step failed.
    if (!ok || !out.commit(&error)) return fail(error);
    return 0;
}

}  // namespace vardo::tools
