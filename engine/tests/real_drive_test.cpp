// The engine on real drive firmware: QEMU's ATAPI drive (IDE) and its SCSI CD-ROM, reached
// over SG_IO from inside a throwaway guest of the kernel oracle. `vardo drives`, `vardo disc`
// and `vardo read` must describe a plain data CD and read it into a global image whose data
// track is the ISO it was made from.
#include <cstdlib>
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "vardo/base/le_record.h"

namespace {

namespace fs = std::filesystem;

fs::path binDir() {
    const char* env = std::getenv("VARDO_BIN_DIR");
    return env ? fs::path(env) : fs::path(VARDO_BIN_DIR);
}

// Where VARDO_KERNEL_ORACLE points, else the shared tools beside the checkout or beside the
// folder of worktrees it stands in.
fs::path oracle() {
    if (const char* env = std::getenv("VARDO_KERNEL_ORACLE")) return env;
    const fs::path tail = fs::path("shared") / "tools" / "kernel-oracle" / "oracle.sh";
    const fs::path source = VARDO_SOURCE_DIR;
    for (const fs::path& up : {source.parent_path(), source.parent_path().parent_path()})
        if (fs::exists(up / tail)) return up / tail;
    return source.parent_path() / tail;
}

int run(const std::string& command, std::string& out) {
    out.clear();
    FILE* p = ::popen(command.c_str(), "r");
    if (!p) return -1;
    std::array<char, 65536> buf;
    for (size_t n; (n = std::fread(buf.data(), 1, buf.size(), p)) > 0;) out.append(buf.data(), n);
    const int status = ::pclose(p);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// One shell word, whatever the text holds: the guest's job itself quotes its markers.
std::string quote(const std::string& text) {
    std::string out = "'";
    for (char c : text) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}
std::string quote(const fs::path& p) { return quote(p.string()); }

// The program and the engine's libraries without their debugging sections, in one folder (the
// program finds the engine beside itself): the guest copies all it is given into memory, and
// under emulation every megabyte costs boot time. The audio library stays behind, as a data
// disc needs none of its codecs.
fs::path shippedBinaries(const fs::path& dir) {
    const fs::path out = dir / "bin";
    fs::create_directories(out);
    for (const char* f : {"vardo", "libQo.so", "libQoMas.so", "libQoSub.so"}) {
        std::string ignored;
        if (fs::exists(binDir() / f) &&
            run("objcopy --strip-debug " + quote(binDir() / f) + " " + quote(out / f) + " 2>/dev/null", ignored) != 0)
            fs::copy_file(binDir() / f, out / f, fs::copy_options::overwrite_existing);
    }
    return out;
}


std::vector<uint8_t> readAll(const fs::path& f) {
    std::ifstream in(f, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The user data of the global image's first track (2048 bytes a sector, from 2048 or 2352).
std::vector<uint8_t> firstTrackData(const std::vector<uint8_t>& gi) {
    constexpr uint32_t kTrackTag = 0x22222222;
    for (size_t pos = 20; pos + 12 <= gi.size();) {
        const uint32_t tag = vardo::loadLe32(&gi[pos]);
        const uint64_t length = vardo::loadLe32(&gi[pos + 4]) | (uint64_t(vardo::loadLe32(&gi[pos + 8])) << 32);
        if (length > gi.size() - pos - 12) break;
        if (tag == kTrackTag && length >= 42) {
            const int32_t sectors = static_cast<int32_t>(vardo::loadLe32(&gi[pos + 12 + 12]));
            const uint8_t* data = &gi[pos + 12 + 42];
            const uint64_t bytes = length - 42;
            if (sectors <= 0) return {};
            const uint64_t size = bytes / uint64_t(sectors);
            std::vector<uint8_t> out;
            for (int32_t s = 0; s < sectors; ++s) {
                const uint8_t* sector = data + uint64_t(s) * size + (size == 2352 ? 16 : 0);
                out.insert(out.end(), sector, sector + 2048);
            }
            return out;
        }
        pos += 12 + length;
    }
    return {};
}

class RealDrive : public ::testing::TestWithParam<const char*> {};

TEST_P(RealDrive, DescribesAndReadsAPlainDataCd) {
    const fs::path script = oracle();
    if (!fs::exists(script)) GTEST_SKIP() << "the kernel oracle is not at " << script;
    std::string out;
    if (run("command -v qemu-system-x86_64 genisoimage base64 >/dev/null", out) != 0) GTEST_SKIP() << "qemu or genisoimage missing";
    const fs::path dir = fs::temp_directory_path() / ("vardo-real-drive-" + std::to_string(::getpid()) + GetParam());
    fs::create_directories(dir / "src");
    std::ofstream(dir / "src" / "hello.txt") << "hello from a real drive\n";
    {
        std::ofstream big(dir / "src" / "data.bin", std::ios::binary);
        for (int i = 0; i < 200000; ++i) big.put(static_cast<char>(i * 31 + i / 977));
    }
    ASSERT_EQ(run("genisoimage -quiet -J -R -V REALDRIVE -o " + quote(dir / "disc.iso") + " " + quote(dir / "src") + " 2>&1", out), 0)
        << out;
    const fs::path bin = shippedBinaries(dir);
    std::string ship;
    for (const auto& f : fs::directory_iterator(bin)) ship += " -f " + quote(f.path());
    // The guest prints the image as base64 after a marker, so that it comes back on stdout.
    const std::string vardo = (bin / "vardo").string();
    const std::string job = "export ASAN_OPTIONS=detect_leaks=0; " + vardo + " drives; echo '== disc'; " + vardo +
                            " disc 0; echo '== read'; " + vardo + " read 0 -o /tmp/d.gi >&2 && echo '== image' && base64 /tmp/d.gi";
    // Emulation is slow on a busy machine: the guest gets the whole of the test's time.
    const int rc = run(std::string("ORACLE_BUS=") + GetParam() + " ORACLE_MEM=1536 ORACLE_TIMEOUT=480 " + quote(script) + " sg " +
                           quote(dir / "disc.iso") + ship + " -- sh -c " + quote(job) + " 2>" + quote(dir / "stderr.txt"),
                       out);
    std::string err;
    run("grep -v '^kernel:' " + quote(dir / "stderr.txt"), err);
    ASSERT_EQ(rc, 0) << out << err;
    const std::string drives = out.substr(0, out.find("== disc"));
    EXPECT_NE(drives.find("QEMU"), std::string::npos) << drives;
    const size_t discAt = out.find("== disc"), readAt = out.find("== read"), imageAt = out.find("== image");
    ASSERT_NE(discAt, std::string::npos) << out << err;
    const std::string disc = out.substr(discAt, readAt - discAt);
    // One closed data session of one Mode 1 track, as long as the image.
    EXPECT_NE(disc.find("tracks    1"), std::string::npos) << disc << err;
    EXPECT_NE(disc.find("mode1"), std::string::npos) << disc << err;
    ASSERT_NE(imageAt, std::string::npos) << out << err;
    {
        std::ofstream(dir / "d.b64") << out.substr(out.find('\n', imageAt) + 1);
    }
    ASSERT_EQ(run("base64 -d " + quote(dir / "d.b64") + " > " + quote(dir / "d.gi"), out), 0);
    const auto iso = readAll(dir / "disc.iso");
    auto track = firstTrackData(readAll(dir / "d.gi"));
    ASSERT_GE(track.size(), iso.size());
    // A drive may report a few run-out blocks after the file system: they are zeros.
    EXPECT_TRUE(std::equal(iso.begin(), iso.end(), track.begin())) << "the data track differs from the ISO";
    EXPECT_TRUE(std::all_of(track.begin() + long(iso.size()), track.end(), [](uint8_t b) { return b == 0; }));
    fs::remove_all(dir);
}

INSTANTIATE_TEST_SUITE_P(Buses, RealDrive, ::testing::Values("ide", "scsi"));

}  // namespace
