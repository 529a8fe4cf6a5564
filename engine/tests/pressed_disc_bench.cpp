/*
 * Builds a scratch folder for each bench, writes source files into it, runs QoHelper and outside
 * tools as child processes inside that folder, and brings the engine up against a QoHelper service
 * described by a generated bus.ini. The constructor makes the folder that every other method
 * writes into or runs in. start must come before drive or fault, because it fills the tag list and
 * the tag-to-index map that they look up. The destructor ends the engine only when start got as
 * far as a service or found drives; it then stops the service and removes the folder with
 * everything in it.
 */
#include "pressed_disc_bench.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <random>
#include <thread>

#include "daemon_fixture.h"
#include "qo_api.h"

// posix_spawnp hands children this environment, so programs run after start also see the
// QO_HELPER_SOCKET it sets.
extern char** environ;

namespace qo::test {

namespace fs = std::filesystem;

PressedDiscBench::PressedDiscBench() {
    // mkdtemp replaces the six X characters in place, so the template must live in a writable
    // buffer.
    std::string t = (fs::temp_directory_path() / "qo_bench_XXXXXX").string();
    dir_ = ::mkdtemp(t.data());
}

PressedDiscBench::~PressedDiscBench() {
    // Qo_End runs only if start launched a service or mapped drives.
    if (!drives_.empty() || server_ > 0) Qo_End();
    qohelper::test::stopService(server_);
    std::error_code ec;
    fs::remove_all(dir_, ec);
}

std::string PressedDiscBench::helper() const {
    // The VARDO_BIN_DIR environment variable, when set, overrides the build-time folder of the
    // same name.
    const char* bin = std::getenv("VARDO_BIN_DIR");
    return (fs::path(bin ? bin : VARDO_BIN_DIR) / "QoHelper").string();
}

void PressedDiscBench::write(const std::string& name, const std::string& text) {
    // Names are relative to the bench folder and may contain a subfolder that already exists; an
    // existing file is truncated.
    std::ofstream(dir_ / name, std::ios::binary) << text;
}

void PressedDiscBench::writeBytes(const std::string& name, size_t bytes, unsigned seed) {
    // The same seed always gives the same bytes, so a test can rebuild the expected content; each
    // byte is the low 8 bits of one 32-bit draw.
    std::mt19937 gen(seed);
    std::string data(bytes, '\0');
    for (auto& c : data) c = static_cast<char>(gen());
    write(name, data);
}

bool PressedDiscBench::run(const std::vector<std::string>& argv) {
    std::vector<char*> args;
    // The strings in argv outlive the spawn call, so their buffers can be passed as the non-const
    // array that posix_spawnp takes.
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Only the child's standard output is discarded; its standard error still reaches the test
    // log.
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    const std::string cwd = dir_.string();
    // The child starts in the bench folder, so every relative name on its command line resolves
    // there.
    posix_spawn_file_actions_addchdir_np(&actions, cwd.c_str());
    pid_t pid = -1;
    // A first argument without a slash is looked up on PATH, which is how genisoimage, ffmpeg and
    // sox are found.
    const int rc = posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // A failed spawn leaves no child to wait for.
    if (rc != 0) return false;
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A child killed by a signal counts as failure, as does any nonzero exit.
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::string PressedDiscBench::press(const std::string& source, const std::string& disc, const std::vector<std::string>& options) {
    std::vector<std::string> argv = {helper(), "disc", "press", source, "-o", disc};
    argv.insert(argv.end(), options.begin(), options.end());
    // An empty string means the tool failed; callers test for it with empty().
    return run(argv) ? (dir_ / disc).string() : std::string();
}

std::string PressedDiscBench::blank(const std::string& medium, const std::string& disc) {
    return run({helper(), "disc", "new", medium, "-o", disc}) ? (dir_ / disc).string() : std::string();
}

bool PressedDiscBench::writeDataSources() {
    fs::create_directory(dir_ / "tree");
    write("tree/README.TXT", "pressed for a test\n");
    if (!run({"genisoimage", "-quiet", "-V", "PRESSED", "-o", "data.iso", "tree"})) return false;
    write("multi.cue", R"(REM SESSION 01
FILE "data.iso" BINARY
  TRACK 01 MODE1/2048
    INDEX 01 00:00:00
REM SESSION 02
FILE "data.iso" BINARY
  TRACK 02 MODE1/2048
    INDEX 01 00:00:00
)");
    return true;
}

bool PressedDiscBench::start(const std::vector<BenchDevice>& devices, std::string* error) {
    // Device i is written as "[device 0 i]"; fault later addresses the same device as "0:i".
    std::string bus = "[adapter 0]\nbus = atapi\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        const auto& d = devices[i];
        // The tag goes into the revision field, and the drive-name match below relies on it.
        bus += "[device 0 " + std::to_string(i) + "]\nvendor = " + d.vendor + "\nproduct = " + d.product +
               "\nrevision = " + d.name + "\ntype = optical\nreads = " + d.reads + "\nwrites = " + d.writes +
               "\nmedium = " + (d.disc.empty() ? "none" : d.disc) + "\ntray = closed\ntime-scale = " + d.timeScale + "\n";
    }
    write("bus.ini", bus);
    // Tags are kept in device order so that fault can recover each device's index.
    for (const auto& d : devices) tags_.push_back(d.name);
    const std::string socket = (dir_ / "qo.sock").string();
    const auto service = qohelper::test::startService(helper(), dir_ / "bus.ini", socket);
    server_ = service.pid;
    // The comma expression stores the message and then returns false.
    if (server_ <= 0) return *error = "QoHelper did not start", false;
    if (!service.up) return *error = "QoHelper made no socket", false;
    ::setenv("QO_HELPER_SOCKET", socket.c_str(), 1);
    // The socket file appears when the service binds it, a moment before it listens.
    int r = Qo_Init(2);
    // Retries every 20 ms, up to 250 times (about 5 s), only while Qo_Init answers -1; any other
    // answer ends the loop.
    for (int i = 0; i < 250 && r == -1; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        r = Qo_Init(2);
    }
    if (r != 2) return *error = "Qo_Init(2) gave " + std::to_string(r), false;
    const int count = Qo_ScanDrives();
    *error = "the engine sees " + std::to_string(count) + " entries:";
    for (int i = 0; i < count; ++i) {
        // 64 characters plus the terminator, zeroed beforehand.
        char name[65] = {};
        if (Qo_GetDriveName(i, name) < 0) continue;
        const std::string n = name;
        *error += " [" + n + "]";
        // A drive belongs to a device when its name ends with the device's tag.
        for (const auto& d : devices)
            if (n.size() >= d.name.size() && n.compare(n.size() - d.name.size(), d.name.size(), d.name) == 0) drives_[d.name] = i;
    }
    // True only when every device got a drive index.
    return drives_.size() == devices.size();
}

bool PressedDiscBench::fault(const std::string& tag, const std::string& request) {
    for (size_t i = 0; i < tags_.size(); ++i)
        if (tags_[i] == tag) return run({helper(), "fault", "0:" + std::to_string(i), request, "--socket", socket()});
    return false;
}

int PressedDiscBench::drive(const std::string& tag) const {
    auto it = drives_.find(tag);
    return it == drives_.end() ? -1 : it->second;
}

}  // namespace qo::test
