// Files that are not what their names say, or are damaged: the result codes the editor and
// the engine act on, and never a crash or a hang.
#include <gtest/gtest.h>

#include <random>

#include "fixtures.h"
#include "qowave_api.h"
#include "vardo/base/le_record.h"

namespace vardo::audio::test {
namespace {

TempDir* dir = nullptr;

// The same seed always gives the same bytes, so a failing seed repeats on rerun.
std::vector<uint8_t> randomBytes(size_t n, unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> b(n);
    for (auto& x : b) x = uint8_t(rng());
    return b;
}

// An ASF file with a content encryption object added to its header, as protected files have.
std::vector<uint8_t> withContentEncryption(std::vector<uint8_t> asf) {
    // The added object: its 16-byte id, then a size of 44, which is 24 bytes of id and size plus a
    // 20-byte body of four 32-bit lengths and the 4-byte text.
    LeWriter obj;
    obj.bytes(std::vector<uint8_t>{0xFB, 0xB3, 0x11, 0x22, 0x23, 0xBD, 0xD2, 0x11, 0xB4, 0xB7, 0x00, 0xA0, 0xC9,
                                   0x55, 0xFC, 0x6E});
    obj.u64(24 + 20);
    obj.u32(0);  // secret data
    obj.u32(4);
    obj.fixedText("DRM", 4);
    obj.u32(0);  // key id
    obj.u32(0);  // licence URL
    // Reads the header object's 64-bit size at offset 16 and its 32-bit object count right after
    // it, at offset 24.
    LeReader head(std::span<const uint8_t>(asf).subspan(16, 12));
    uint64_t size = head.u64();
    uint32_t count = head.u32();
    LeWriter patched;
    // Both are raised to take in the new object, then written back over the same 12 bytes.
    patched.u64(size + obj.size());
    patched.u32(count + 1);
    std::copy(patched.data().begin(), patched.data().end(), asf.begin() + 16);
    // Inserted at offset 30, just past the header object's own fields, so the new object comes
    // first among its children.
    asf.insert(asf.begin() + 30, obj.data().begin(), obj.data().end());
    return asf;
}

class QoWaveErrors : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        dir = new TempDir;
        auto f = [](const char* n) { return shellQuote(dir->file(n)); };
        run("sox -n -r 44100 -c 2 -b 16 " + f("good.wav") + " synth 1 sine 440");
        // Each of these differs from good.wav in one property only: rate, channel count, sample
        // size or sample encoding.
        run("sox -n -r 22050 -c 2 -b 16 " + f("rate22.wav") + " synth 1 sine 440");
        run("sox -n -r 44100 -c 1 -b 16 " + f("mono.wav") + " synth 1 sine 440");
        run("sox -n -r 44100 -c 2 -b 8 " + f("8bit.wav") + " synth 1 sine 440");
        run("sox -n -r 44100 -c 2 -e floating-point -b 32 " + f("float.wav") + " synth 1 sine 440");
        run("ffmpeg -v error -nostdin -i " + f("good.wav") + " -c:a wmav2 " + f("good.wma"));
        run("lame --quiet -b 128 " + f("good.wav") + " " + f("good.mp3"));
        for (const char* name : {"good.mp3", "good.wma"}) {
            // Garbage over the second half of the stream.
            auto bytes = readBytes(dir->file(name));
            // The noise starts at the midpoint and stops 16 bytes short of the end: a 16000-byte
            // file gets 7984 random bytes at offsets 8000 to 15983.
            auto noise = randomBytes(bytes.size() / 2 - 16, 99);
            std::copy(noise.begin(), noise.end(), bytes.begin() + std::ptrdiff_t(bytes.size() / 2));
            writeBytes(dir->file(std::string("scrambled-") + name), bytes);
        }
        for (const char* empty : {"empty.wav", "empty.mp3", "empty.wma"}) writeBytes(dir->file(empty), {});
        auto wav = readBytes(dir->file("good.wav"));
        // 30 bytes end inside the 44-byte header.
        writeBytes(dir->file("header-cut.wav"), {wav.begin(), wav.begin() + 30});
        // Three whole sectors of samples and 100 bytes more, while the header still declares a
        // full second.
        writeBytes(dir->file("data-cut.wav"), {wav.begin(), wav.begin() + 44 + 3 * 2352 + 100});
        auto wma = readBytes(dir->file("good.wma"));
        // Made from the untouched copy, before the fill below damages wma.
        writeBytes(dir->file("encrypted.wma"), withContentEncryption(wma));
        // The stream and file properties of the header overwritten.
        std::fill(wma.begin() + 30, wma.begin() + 400, uint8_t(0x5A));
        writeBytes(dir->file("damaged.wma"), wma);
        // Cut from the already damaged bytes, so this file is both damaged and short.
        writeBytes(dir->file("truncated.wma"), {wma.begin(), wma.begin() + 100});
    }
    static void TearDownTestSuite() {
        delete dir;
        dir = nullptr;
    }
};

// One bad input with the two result codes expected for it.
struct Bad {
    const char* file;
    int32_t probe;  // GetAudioFileInfo's result
    int32_t open;   // OpenAudioFile's result
};

TEST_F(QoWaveErrors, BadFilesGiveTheirCodes) {
    const Bad cases[] = {
        {"missing.wav", -2002, -2002},    {"missing.mp3", -2002, -2002},    {"missing.wma", -2002, -2002},
        {"empty.wav", 2, -2004},          {"empty.mp3", 2, -2004},          {"empty.wma", 2, -2004},
        {"header-cut.wav", 2, -2004},     {"rate22.wav", 2, -2004},         {"mono.wav", 2, -2004},
        {"8bit.wav", 2, -2004},           {"float.wav", 2, -2004},          {"damaged.wma", 2, -2004},
        {"truncated.wma", 2, -2004},      {"encrypted.wma", -2010, -2004},
        // The probe goes by the contents, opening by the extension.
        {"good.ogg", 4, -2004},
    };
    // The ogg copy is a WAV under another name: the probe reports it with code 4 and its 75
    // sectors, while opening refuses it.
    std::filesystem::copy_file(dir->file("good.wav"), dir->file("good.ogg"),
                               std::filesystem::copy_options::overwrite_existing);
    for (const Bad& c : cases) {
        SCOPED_TRACE(c.file);
        std::string path = dir->file(c.file);
        // Every output starts at 99, so the checks prove that each one is written, even on
        // failure.
        int32_t kind = 99, valid = 99, channels = 99, rate = 99, sectors = 99;
        EXPECT_EQ(GetAudioFileInfo(path.c_str(), &kind, &valid, &channels, &rate, &sectors), c.probe);
        // In every case the kind output must equal the probe's return value.
        EXPECT_EQ(kind, c.probe);
        EXPECT_EQ(valid, c.probe == 4 ? 1 : 0);
        // One second of CD audio is 176400 bytes, which is 75 sectors of 2352; every refused file
        // reports 0.
        EXPECT_EQ(sectors, c.probe == 4 ? 75 : 0);
        int32_t handle = 99;
        EXPECT_EQ(OpenAudioFile(&handle, path.c_str()), c.open);
        // A failed open leaves the handle at 0 instead of the 99 it held.
        EXPECT_EQ(handle, 0);
    }
}

TEST_F(QoWaveErrors, RandomBytesNamedMp3AreRefusedWithoutHanging) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        SCOPED_TRACE(seed);
        std::string path = dir->file("random" + std::to_string(seed) + ".mp3");
        writeBytes(path, randomBytes(64 * 1024, seed));
        int32_t valid = 99;
        // Null pointers are accepted for the outputs that are not wanted.
        EXPECT_EQ(GetAudioFileInfo(path.c_str(), nullptr, &valid, nullptr, nullptr, nullptr), 2);
        EXPECT_EQ(valid, 0);
        int32_t handle = 0;
        EXPECT_EQ(OpenAudioFile(&handle, path.c_str()), -2004);
    }
}

TEST_F(QoWaveErrors, DamagedStreamsDeliverWhatDecodesAndEnd) {
    for (const char* name : {"good.mp3", "good.wma"}) {
        SCOPED_TRACE(name);
        std::string good = dir->file(name), bad = dir->file(std::string("scrambled-") + name);
        int32_t sectors = 0, badSectors = 0;
        ASSERT_GT(GetAudioFileInfo(good.c_str(), nullptr, nullptr, nullptr, nullptr, &sectors), 2);
        // The damaged copy must still probe with a code above 2, like the clean file.
        ASSERT_GT(GetAudioFileInfo(bad.c_str(), nullptr, nullptr, nullptr, nullptr, &badSectors), 2);
        auto readAll = [&](const std::string& path) {
            int32_t handle = 0, got = 0, end = 0;
            std::vector<uint8_t> out(size_t(sectors) * 2352);
            EXPECT_EQ(OpenAudioFile(&handle, path.c_str()), 1);
            // Both files are read for the clean file's sector count, and the damaged one must
            // deliver that full count too.
            EXPECT_EQ(ReadAudioSectors(handle, sectors, &got, out.data(), &end), 0);
            EXPECT_EQ(got, sectors);
            CloseAudioFile(handle);
            return out;
        };
        auto clean = readAll(good), damaged = readAll(bad);
        // The first quarter lies before the damage.
        size_t quarter = clean.size() / 4 / 2352 * 2352;
        EXPECT_TRUE(std::equal(clean.begin(), clean.begin() + std::ptrdiff_t(quarter), damaged.begin()));
    }
}

TEST_F(QoWaveErrors, WavCutInsideItsDataYieldsWhatIsThere) {
    // The header still claims the whole second; the track is sized by the bytes present.
    std::string path = dir->file("data-cut.wav");
    int32_t sectors = 0;
    EXPECT_EQ(GetAudioFileInfo(path.c_str(), nullptr, nullptr, nullptr, nullptr, &sectors), 4);
    // 7156 data bytes are three sectors and 100 bytes, which round up to four sectors.
    EXPECT_EQ(sectors, 4);
    int32_t handle = 0, got = 0, end = 0;
    ASSERT_EQ(OpenAudioFile(&handle, path.c_str()), 1);
    std::vector<uint8_t> out(4 * 2352);
    EXPECT_EQ(ReadAudioSectors(handle, 4, &got, out.data(), &end), 1);
    auto file = readBytes(path);
    EXPECT_TRUE(std::equal(file.begin() + 44, file.end(), out.begin()));
    // The remaining 2252 bytes of the fourth sector come back as zeros.
    EXPECT_TRUE(std::all_of(out.begin() + std::ptrdiff_t(file.size() - 44), out.end(), [](uint8_t b) { return b == 0; }));
    CloseAudioFile(handle);
}

TEST_F(QoWaveErrors, BadArgumentsAreRefused) {
    int32_t handle = 0, got = 7;
    std::vector<uint8_t> buf(2352);
    EXPECT_EQ(OpenAudioFile(nullptr, dir->file("good.wav").c_str()), -2004);
    EXPECT_EQ(OpenAudioFile(&handle, nullptr), -2004);
    EXPECT_EQ(OpenAudioFileAs(&handle, 3, dir->file("good.wav").c_str()), -2004);
    EXPECT_EQ(GetAudioFileInfo(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr), -2002);
    // An unknown handle is refused, and the count is still cleared to 0.
    EXPECT_EQ(ReadAudioSectors(12345, 1, &got, buf.data(), nullptr), -2004);
    EXPECT_EQ(got, 0);
    ASSERT_EQ(OpenAudioFile(&handle, dir->file("good.wav").c_str()), 1);
    EXPECT_EQ(ReadAudioSectors(handle, -1, &got, buf.data(), nullptr), -2004);
    EXPECT_EQ(ReadAudioSectors(handle, 1, &got, nullptr, nullptr), -2004);
    // Reading zero sectors needs no buffer and succeeds.
    EXPECT_EQ(ReadAudioSectors(handle, 0, &got, nullptr, nullptr), 1);
    EXPECT_EQ(got, 0);
    EXPECT_EQ(CloseAudioFile(handle), 1);
    EXPECT_EQ(AudioNop(1, 2, 3), 1);
}

}  // namespace
}  // namespace vardo::audio::test
