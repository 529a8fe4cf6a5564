// Decoding and encoding speed of libQoWave beside the outside tools that do the same work:
// `mpg123 -s` for MP3 decoding to PCM and `lame` for CBR encoding. Prints each time and the
// ratio tool / ours (at least 1 means we are at least as fast). Usage: qowave_bench [seconds]
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "qowave_api.h"

namespace {

// One CD audio sector. Decoding reads, and encoding feeds, blocks of 16 of them.
constexpr int kSector = 2352;
constexpr int kBlockSectors = 16;
// Size of the output buffer handed to every EncodeMp3 call.
constexpr int kEngineOutput = 9000;

// Takes the minimum over the rounds, since other load on the machine only adds time. The 1e30
// start value makes the first round always replace it.
double bestSeconds(int rounds, const std::function<void()>& work) {
    double best = 1e30;
    for (int i = 0; i < rounds; ++i) {
        auto start = std::chrono::steady_clock::now();
        work();
        best = std::min(best, std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    return best;
}

void shell(const std::string& command) {
    // Any non-zero status stops the whole benchmark, so a missing sox, lame or mpg123 ends the run
    // instead of producing a time.
    if (std::system(command.c_str()) != 0) {
        std::fprintf(stderr, "failed: %s\n", command.c_str());
        std::exit(1);
    }
}

void report(const char* what, double ours, double theirs, const char* tool) {
    // The ratio is theirs divided by ours. A tool taking 2.0 s against our 1.0 s prints 2.00.
    std::printf("%-28s ours %7.3f s   %-12s %7.3f s   ratio %.2f\n", what, ours, tool, theirs, theirs / ours);
}

void decodeMp3(const std::string& path) {
    int32_t sectors = 0, handle = 0, got = 0, end = 0;
    // Only the sector count is wanted, so the other outputs are passed as nullptr.
    GetAudioFileInfo(path.c_str(), nullptr, nullptr, nullptr, nullptr, &sectors);
    if (OpenAudioFile(&handle, path.c_str()) != 1) std::exit(1);
    std::vector<uint8_t> block(kBlockSectors * kSector);
    // The last block is cut to what is left. For example, 100 sectors are read as six blocks of 16
    // and one of 4. The decoded data is discarded.
    for (int32_t done = 0; done < sectors; done += kBlockSectors)
        ReadAudioSectors(handle, std::min(kBlockSectors, sectors - done), &got, block.data(), &end);
    CloseAudioFile(handle);
}

// Encodes as the engine does, writing the stream to a file as the engine does.
void encodePcm(const std::vector<uint8_t>& pcm, const std::string& out) {
    int32_t enc = CreateMp3Encoder(1);
    std::ofstream file(out, std::ios::binary);
    std::vector<uint8_t> buffer(kEngineOutput);
    int32_t written = 0, consumed = 0;
    for (size_t pos = 0; pos < pcm.size();) {
        size_t end = std::min(pcm.size(), pos + kBlockSectors * kSector);
        // One call may consume only part of the block, so calls repeat until consumed has covered
        // it. Each call's output is written as it comes.
        while (pos < end) {
            EncodeMp3(enc, int32_t(end - pos), pcm.data() + pos, kEngineOutput, buffer.data(), &written, &consumed);
            file.write(reinterpret_cast<const char*>(buffer.data()), written);
            pos += size_t(consumed);
        }
    }
    // Calls with no input flush the encoder until a call yields no output.
    do {
        EncodeMp3(enc, 0, nullptr, kEngineOutput, buffer.data(), &written, &consumed);
        file.write(reinterpret_cast<const char*>(buffer.data()), written);
    } while (written > 0);
    CloseMp3Encoder(enc);
}

}  // namespace

int main(int argc, char** argv) {
    int seconds = argc > 1 ? std::atoi(argv[1]) : 120;
    auto dir = std::filesystem::temp_directory_path() / ("qowave-bench-" + std::to_string(getpid()));
    std::filesystem::create_directories(dir);
    std::string wav = (dir / "in.wav").string(), mp3 = (dir / "in.mp3").string();
    // sox synthesizes a 44.1 kHz, stereo, 16-bit WAV of a sine tone plus pink noise, as long as
    // the requested seconds. Paths are single-quoted for the shell.
    shell("sox -n -r 44100 -c 2 -b 16 '" + wav + "' synth " + std::to_string(seconds) +
          " sine 440 pinknoise vol 0.5 2>/dev/null");
    shell("lame --quiet -b 192 '" + wav + "' '" + mp3 + "'");
    std::ifstream in(wav, std::ios::binary);
    std::vector<uint8_t> pcm{std::istreambuf_iterator<char>(in), {}};
    // Drops the first 44 bytes as the WAV header, leaving raw PCM for encodePcm.
    pcm.erase(pcm.begin(), pcm.begin() + 44);
    std::printf("%d s of CD audio, best of 3 runs\n", seconds);

    double ours = bestSeconds(3, [&] { decodeMp3(mp3); });
    // mpg123 -s writes raw PCM to stdout, which is discarded. The time includes starting the
    // process.
    double theirs = bestSeconds(3, [&] { shell("mpg123 -q -s '" + mp3 + "' > /dev/null"); });
    report("MP3 192k decode to PCM", ours, theirs, "mpg123 -s");

    std::string outOurs = (dir / "ours.mp3").string(), outLame = (dir / "lame.mp3").string();
    ours = bestSeconds(3, [&] { encodePcm(pcm, outOurs); });
    theirs = bestSeconds(3, [&] { shell("lame --quiet -b 128 '" + wav + "' '" + outLame + "'"); });
    report("PCM encode to MP3 128k", ours, theirs, "lame");

    std::filesystem::remove_all(dir);
    return 0;
}
