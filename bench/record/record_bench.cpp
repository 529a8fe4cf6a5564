// One image written to 1, 8, 32 and 96 unthrottled emulated recorders at once, beside a
// baseline that copies the same image to as many files in one process.
//
//   qo_record_bench [MB] [COUNTS]      e.g. qo_record_bench 700 1,8,32,96
//
// The discs keep a running checksum instead of their sectors, so that 96 discs of 700 MB
// need no disk; each is checked against the source's checksum. Printed per
// recorder count: bytes per second per recorder, CPU seconds per gigabyte written (engine,
// and engine with the drive service), CPU per recorder against one recorder (target: at most
// 1.2 at 96), and how many times the source was read (target: once).
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "frame/engine.h"
#include "image/global_image.h"
#include "optical_device.h"
#include "qo_api.h"
#include "record/classes/make_recorder.h"
#include "record/file_source.h"
#include "record/pass.h"
#include "record/ring.h"
#include "recorder_bus.h"

namespace fs = std::filesystem;
using qo::test::BusDevice;
using qo::test::RecorderBus;

namespace {

// User plus system time of the RUSAGE_SELF or RUSAGE_CHILDREN set, adding seconds and microseconds
// separately.
double cpuSeconds(int who) {
    rusage u{};
    getrusage(who, &u);
    return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + double(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// User and system time of another process, from /proc.
double processCpuSeconds(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    // The command name in /proc/<pid>/stat is in parentheses and may contain spaces, so parsing
    // starts after the last ')'. An unreadable file gives an empty string and 0.
    std::string stat((std::istreambuf_iterator<char>(in)), {});
    const auto close = stat.rfind(')');
    if (close == std::string::npos) return 0;
    std::istringstream fields(stat.substr(close + 2));
    std::string f;
    double ticks = 0;
    // Fields are numbered from 3, the state field that follows the name. Fields 14 and 15 are user
    // and system time in clock ticks, turned into seconds with _SC_CLK_TCK.
    for (int i = 3; fields >> f; ++i)
        if (i == 14 || i == 15) ticks += std::stod(f);
    return ticks / double(sysconf(_SC_CLK_TCK));
}

// Bytes this process has read through read calls so far.
uint64_t bytesRead() {
    // rchar counts every byte passed through read calls, including bytes served from the page
    // cache. The function returns 0 if the key is missing.
    std::ifstream in("/proc/self/io");
    std::string key;
    uint64_t value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

// An emulated recorder of the drive service in this process, answering through the engine's
// command port: the same recording engine and the same device code, without the socket.
class InProcessPort final : public qo::CommandPort {
public:
    explicit InProcessPort(qohelper::OpticalDevice& device) : device_(device) {}
    // Translates the engine's command into the device's form. The CDB always goes across, outgoing
    // data goes only for ToDevice, and the allocation length goes only for FromDevice.
    qo::Reply send(const qo::Command& c, std::span<uint8_t> data) override {
        qohelper::CommandIo io;
        io.cdb = c.bytes();
        if (c.direction == qo::Direction::ToDevice) io.dataOut = data;
        if (c.direction == qo::Direction::FromDevice) io.allocation = static_cast<uint32_t>(data.size());
        const qohelper::CommandResult r = device_.execute(io);
        qo::Reply reply;
        if (c.direction == qo::Direction::FromDevice) {
            // Data the device returned is copied into the caller's span, and its size is reported
            // as transferred.
            std::copy(io.dataIn.begin(), io.dataIn.end(), data.begin());
            reply.transferred = static_cast<uint32_t>(io.dataIn.size());
        }
        // A check condition is returned with its sense key, ASC and ASCQ at bytes 2, 12 and 13,
        // the fixed-format sense layout. Any other outcome that is not Good gets a separate result
        // without sense.
        if (r.outcome == qohelper::Outcome::CheckCondition) {
            reply.result = -10;
            reply.sense[2] = r.sense.key;
            reply.sense[12] = r.sense.asc;
            reply.sense[13] = r.sense.ascq;
        } else if (r.outcome != qohelper::Outcome::Good) {
            reply.result = -9;
        }
        return reply;
    }
    void pause(uint32_t) override {}  // unthrottled drives are never busy

private:
    qohelper::OpticalDevice& device_;
};

struct Figures {
    // sourceReads is the bytes read divided by the image size, so 1.0 means the image was read
    // once. serviceCpu stays 0 on routes without a service process.
    double seconds = 0, engineCpu = 0, serviceCpu = 0, sourceReads = 0;
    bool ok = false;
};

// Starts an emulated bus of count drives and writes the image to all of them through the engine's
// public calls. It measures this process's CPU, the service process's CPU and the source reads
// across the write. A failed start or launch returns Figures with ok false.
Figures writeToRecorders(const fs::path& image, uint64_t imageBytes, const std::string& expectedSum, int count) {
    Figures f;
    std::vector<BusDevice> devices(size_t(count), BusDevice{"MATSHITA", "UJDA310", "cdr", true});
    RecorderBus bus;
    if (auto why = bus.start(devices); !why.empty()) {
        std::fprintf(stderr, "%d recorders: %s\n", count, why.c_str());
        return f;
    }
    const int32_t ctx = Qo_NewContext();
    const double cpu0 = cpuSeconds(RUSAGE_SELF), service0 = processCpuSeconds(bus.servicePid());
    const uint64_t read0 = bytesRead();
    const auto t0 = std::chrono::steady_clock::now();
    // Any return other than 78 counts as a failed launch. Without it, waitForEnd would wait on a
    // write that was never started.
    if (Qo_WriteImageFile(ctx, count, bus.recorders.data(), 0, 0x20, 64, image.c_str()) != 78) return f;
    const int32_t status = bus.waitForEnd(ctx);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.engineCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    f.serviceCpu = processCpuSeconds(bus.servicePid()) - service0;
    f.sourceReads = double(bytesRead() - read0) / double(imageBytes);
    auto c = qo::Engine::instance().contexts().get(ctx);
    int good = 0;
    for (size_t i = 0; i < bus.recorders.size(); ++i) {
        std::ifstream sum(bus.disc(i).string() + ".sum");
        std::string text;
        sum >> text;
        // A recorder counts as good only when its drive status is 1 and its disc's .sum file holds
        // the expected checksum text.
        good += c->driveStatus[size_t(bus.recorders[i])] == 1 && text == expectedSum;
    }
    f.ok = status == 1 && good == count;
    if (!f.ok) {
        std::fprintf(stderr, "%d recorders: status %d, %d finished\n", count, status, good);
        // Only the first recorder that did not end with status 1 is reported, with the last 600
        // characters of its command log.
        for (size_t i = 0; i < bus.recorders.size(); ++i)
            if (c->driveStatus[size_t(bus.recorders[i])] != 1) {
                const std::string log = bus.log(i);
                std::fprintf(stderr, "recorder %zu ended with %d; its last commands:\n%s\n", i,
                             c->driveStatus[size_t(bus.recorders[i])].load(),
                             log.substr(log.size() > 600 ? log.size() - 600 : 0).c_str());
                break;
            }
    }
    return f;
}

// Builds count devices on fresh disc files and wraps each in an InProcessPort. It then runs one
// recording pass directly, with no service process, so only this process's CPU is measured.
Figures writeInProcess(const fs::path& image, const fs::path& dir, uint64_t imageBytes, const std::string& expectedSum,
                       int count) {
    Figures f;
    std::vector<std::unique_ptr<qohelper::OpticalDevice>> devices;
    std::vector<std::unique_ptr<InProcessPort>> ports;
    std::vector<std::unique_ptr<qo::record::Recorder>> recorders;
    std::vector<qo::record::Recorder*> active;
    qo::record::RecorderMaker maker(0);
    const std::string helper = (fs::path(VARDO_BIN_DIR) / "QoHelper").string();
    for (int i = 0; i < count; ++i) {
        const fs::path disc = dir / ("inproc" + std::to_string(i) + ".qodisc");
        std::error_code ec;
        fs::remove(disc, ec);
        // Each disc file is made by the QoHelper tool. Any failure in setting up a device abandons
        // the whole route with ok false.
        if (std::system(("'" + helper + "' disc new cdr -o '" + disc.string() + "' >/dev/null").c_str()) != 0) return f;
        qohelper::DeviceConfig config;
        config.identity = {"MATSHITA", "UJDA310", "1.00"};
        config.writesCd = true;
        config.checksumSectors = true;
        config.spinUpCommands = 0;
        devices.push_back(std::make_unique<qohelper::OpticalDevice>(config));
        std::string why;
        if (!devices.back()->insertAtStart(disc.string(), false, &why)) return f;
        ports.push_back(std::make_unique<InProcessPort>(*devices.back()));
        recorders.push_back(maker.make(*ports.back(), i, {1101, 0, 0, false}));
        active.push_back(recorders.back().get());
    }
    qo::record::Layout layout;
    layout.flags = 0x20;
    qo::record::LayoutTrack t;
    // The track length is the image size in 2048-byte sectors. A 700 MB image gives 358400.
    t.length = static_cast<int32_t>(imageBytes / 2048);
    t.pregap = 150;
    layout.tracks.push_back(t);
    // Status and progress are sized for the largest possible number of recorders, and indexed by
    // the recorder index given to maker.make.
    std::vector<std::atomic<int32_t>> status(qo::record::kMaxRecorders), progress(qo::record::kMaxRecorders);
    qo::record::PassReport report;
    report.driveStatus = status;
    report.progress = progress;
    qo::record::FileSectorSource source(qo::image::openFileSource(image), false);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const uint64_t read0 = bytesRead();
    const auto t0 = std::chrono::steady_clock::now();
    const int32_t r = qo::record::runPass(layout, source, active, 64, report);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.engineCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    f.sourceReads = double(bytesRead() - read0) / double(imageBytes);
    int good = 0;
    for (int i = 0; i < count; ++i) {
        std::ifstream sum((dir / ("inproc" + std::to_string(i) + ".qodisc.sum")).string());
        std::string text;
        sum >> text;
        // Same test for a good recorder as on the service route, using this pass's own status
        // array.
        good += status[size_t(i)] == 1 && text == expectedSum;
    }
    f.ok = r == 1 && good == count;
    if (!f.ok) std::fprintf(stderr, "%d recorders in process: pass %d, %d good\n", count, r, good);
    return f;
}

// The same bytes read once and written to `count` files, in one process.
Figures copyToFiles(const fs::path& image, int count) {
    // Baseline that reads the image once and writes every chunk to count outputs in turn.
    // sourceReads is set to 1 without being measured.
    Figures f;
    std::vector<std::FILE*> outs;
    for (int i = 0; i < count; ++i) {
        // Files that keep nothing, as the discs keep nothing: the copy's cost is the
        // reading and the writing calls.
        outs.push_back(std::fopen("/dev/null", "wb"));
    }
    std::FILE* in = std::fopen(image.c_str(), "rb");
    // Each read takes 16 sectors of 2048 bytes.
    std::vector<char> buffer(16 * 2048);
    const double cpu0 = cpuSeconds(RUSAGE_SELF);
    const auto t0 = std::chrono::steady_clock::now();
    size_t n = 0;
    while (in && (n = std::fread(buffer.data(), 1, buffer.size(), in)) > 0)
        for (auto* o : outs)
            if (o) std::fwrite(buffer.data(), 1, n, o);
    for (auto* o : outs)
        if (o) std::fclose(o);
    if (in) std::fclose(in);
    f.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    f.engineCpu = cpuSeconds(RUSAGE_SELF) - cpu0;
    f.sourceReads = 1;
    f.ok = true;
    return f;
}

}  // namespace

int main(int argc, char** argv) {
    const long mb = argc > 1 ? std::atol(argv[1]) : 700;
    std::vector<int> counts;
    std::stringstream list(argc > 2 ? argv[2] : "1,8,32,96");
    // Counts are split at commas. Text that is not a number becomes 0.
    for (std::string item; std::getline(list, item, ',');) counts.push_back(std::atoi(item.c_str()));
    if (mb <= 0 || counts.empty()) {
        std::fprintf(stderr, "usage: qo_record_bench [MB] [COUNTS]\n");
        return 2;
    }
    char tmpl[] = "/tmp/qo_record_bench_XXXXXX";
    if (!::mkdtemp(tmpl)) return 1;
    const fs::path dir = tmpl;
    const fs::path image = dir / "image.iso";
    // The image is mb MiB long in 2048-byte sectors. For example, 700 gives 358400 sectors.
    const uint64_t sectors = uint64_t(mb) * 1024 * 1024 / 2048;
    uint64_t fnv = 0xcbf29ce484222325ull;  // what each disc's checksum must come to
    {
        std::ofstream out(image, std::ios::binary);
        std::vector<char> block(2048);
        for (uint64_t s = 0; s < sectors; ++s) {
            // Each byte depends on its sector and its offset, so sector 0 starts at byte value 0
            // and sector 1 at 31. Sectors written to the wrong place change the checksum.
            for (size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>((s * 31 + i) & 0xFF);
            out.write(block.data(), std::streamsize(block.size()));
            // 64-bit FNV-1a over every byte of the image, in order, as the image is written.
            for (char b : block) fnv = (fnv ^ uint8_t(b)) * 0x100000001b3ull;
        }
    }
    char sumText[17];
    // Sixteen zero-padded hex digits, the text each disc's .sum file is compared with.
    std::snprintf(sumText, sizeof sumText, "%016llx", static_cast<unsigned long long>(fnv));
    const std::string sum = sumText;
    const uint64_t bytes = sectors * 2048;
    const double gb = double(bytes) / 1e9;
    std::printf("image %lu MB, disc-at-once, unthrottled recorders; CPU/rec: CPU per recorder against the first "
                "count; baseline: the image read once and written to as many files\n",
                static_cast<unsigned long>(mb));
    std::printf("%-10s %9s %9s %13s %10s %10s %8s %7s | %13s %9s %7s\n", "route", "recorders", "seconds",
                "B/s/recorder", "CPU s/GB", "+service", "CPU/rec", "reads", "baseline B/s", "CPU s/GB", "x base");
    double firstInProcess = 0, firstService = 0;
    for (int n : counts) {
        const Figures b = copyToFiles(image, n);
        // written is gigabytes times recorders. first keeps the route's CPU per recorder from its
        // first row, so CPU/rec is relative to it: 2 s for 1 recorder, then 20 s for 8, prints
        // 1.25. x base divides CPU per GB by the baseline's, with 1e-9 as a floor.
        auto row = [&](const char* route, int recorders, const Figures& r, double& first) {
            const double written = gb * recorders;
            const double all = r.engineCpu + r.serviceCpu;
            if (first == 0) first = all / recorders;
            std::printf("%-10s %9d %9.2f %13.3g %10.3f %10.3f %8.2f %7.2f | %13.3g %9.3f %7.1f%s\n", route, recorders,
                        r.seconds, double(bytes) / r.seconds, r.engineCpu / written, all / written,
                        (all / recorders) / first, r.sourceReads, double(bytes) / b.seconds, b.engineCpu / written,
                        (all / written) / std::max(1e-9, b.engineCpu / written), r.ok ? "" : "  (failed)");
        };
        row("in-process", n, writeInProcess(image, dir, bytes, sum, n), firstInProcess);
        // Through the service the bus's adapter takes the first of the engine's 96 per-drive
        // slots, so 96 asked for is 95 recorders.
        const int onService = std::min(n, int(qo::kMaxDriveSlots) - 1);
        row("service", onService, writeToRecorders(image, bytes, sum, onService), firstService);
    }
    std::error_code ec;
    // Removes the image and every disc file made under the temporary folder.
    fs::remove_all(dir, ec);
    return 0;
}
