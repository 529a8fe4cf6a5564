// Side-by-side benchmark of image mastering: `qomas_master` (the `vardo master` command over
// libQoMas), `genisoimage -J` and `xorriso -as mkisofs --norock -J` on three generated trees,
// and the UDF bridge (`--udf`) beside `genisoimage -udf -J`.
// Prints the best wall time of three runs (until the image is on the disc), the ratio of each peer's time to ours (above 1: we are faster) and the
// peak resident memory of each run.
//
// usage: qomas_bench [SCALE] [WORKDIR]   SCALE 1 = full size (1 GB, 100,000 and 20,000 files)
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct Measure {
    double seconds = 0;
    long peakKiB = 0;
    int exitCode = -1;
};

Measure runTool(const std::vector<std::string>& argv) {
    Measure m;
    std::fflush(stdout);
    ::sync();  // every run starts without another run's pages still to write
    auto start = std::chrono::steady_clock::now();
    pid_t pid = fork();
    if (pid == 0) {
        if (!std::freopen("/dev/null", "w", stdout) || !std::freopen("/dev/null", "w", stderr)) _exit(127);
        std::vector<char*> args;
        for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        execvp(args[0], args.data());
        _exit(127);
    }
    int status = 0;
    rusage usage{};
    wait4(pid, &status, 0, &usage);
    ::sync();  // the time until the image is on the disc, for every tool alike
    m.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    m.peakKiB = usage.ru_maxrss;
    m.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return m;
}

void writeRandomFile(const fs::path& p, size_t size, std::mt19937_64& gen) {
    static std::vector<uint64_t> block(1 << 17);
    std::ofstream out(p, std::ios::binary);
    while (size > 0) {
        size_t n = std::min(size, block.size() * sizeof(uint64_t));
        for (size_t i = 0; i < (n + 7) / 8; ++i) block[i] = gen();
        out.write(reinterpret_cast<const char*>(block.data()), static_cast<std::streamsize>(n));
        size -= n;
    }
}

// (a) about 1 GB of files of mixed sizes in a few folders.
void mixedTree(const fs::path& root, double scale) {
    std::mt19937_64 gen(1);
    struct Group { int count; size_t size; };
    const Group groups[] = {{20, 20 << 20}, {200, 1 << 20}, {2000, 100 << 10}, {5000, 40 << 10}};
    int folder = 0;
    for (const Group& g : groups) {
        int count = std::max(1, static_cast<int>(g.count * scale));
        for (int i = 0; i < count; ++i) {
            fs::path dir = root / ("group" + std::to_string(folder)) / ("sub" + std::to_string(i % 10));
            fs::create_directories(dir);
            writeRandomFile(dir / ("file" + std::to_string(i) + ".dat"), g.size + (gen() % 4096), gen);
        }
        ++folder;
    }
}

// (b) 100,000 small files in 100 folders.
void smallFilesTree(const fs::path& root, double scale) {
    std::mt19937_64 gen(2);
    int count = std::max(100, static_cast<int>(100000 * scale));
    for (int i = 0; i < count; ++i) {
        fs::path dir = root / ("dir" + std::to_string(i % 100));
        if (i < 100) fs::create_directories(dir);
        writeRandomFile(dir / ("small" + std::to_string(i) + ".txt"), 200 + gen() % 3800, gen);
    }
}

// (c) 20,000 files in one folder whose long names share their first characters.
void collidingTree(const fs::path& root, double scale) {
    std::mt19937_64 gen(3);
    int count = std::max(100, static_cast<int>(20000 * scale));
    fs::create_directories(root);
    char name[128];
    for (int i = 0; i < count; ++i) {
        std::snprintf(name, sizeof name, "collision_prone_long_file_name_%06d.document.txt", i);
        writeRandomFile(root / name, 100 + gen() % 900, gen);
    }
}

}  // namespace

int main(int argc, char** argv) {
    double scale = argc > 1 ? std::atof(argv[1]) : 1.0;
    fs::path work = argc > 2 ? fs::path(argv[2]) : fs::temp_directory_path() / "qomas-bench";
    if (scale <= 0) {
        std::fprintf(stderr, "usage: %s [SCALE] [WORKDIR]\n", argv[0]);
        return 2;
    }
    std::error_code ec;
    fs::path self = fs::read_symlink("/proc/self/exe", ec).parent_path();
    std::string ours = (self / "qomas_master").string();

    struct Tree { const char* name; void (*make)(const fs::path&, double); };
    const Tree trees[] = {{"mixed-1GB", mixedTree}, {"small-100k", smallFilesTree}, {"colliding-20k", collidingTree}};
    std::printf("scale %.3f, work folder %s\n", scale, work.c_str());
    std::printf("%-14s %-10s %10s %10s %12s\n", "tree", "tool", "seconds", "peer/ours", "peak MiB");
    int failures = 0;
    for (const Tree& t : trees) {
        fs::path src = work / t.name;
        fs::remove_all(src, ec);
        t.make(src, scale);
        fs::path image = work / (std::string(t.name) + ".iso");
        // Each group starts with our run, the one the peers' ratios refer to.
        struct Tool { const char* name; std::vector<std::string> argv; bool ours; };
        const Tool tools[] = {
            {"vardo", {ours, src.string(), "-o", image.string(), "--flags", "1028"}, true},
            {"genisoimage", {"genisoimage", "-quiet", "-J", "-o", image.string(), src.string()}, false},
            {"xorriso", {"xorriso", "-as", "mkisofs", "--norock", "-J", "-o", image.string(), src.string()}, false},
            {"vardo-udf", {ours, src.string(), "-o", image.string(), "--flags", "1028", "--udf"}, true},
            {"geniso-udf", {"genisoimage", "-quiet", "-udf", "-J", "-o", image.string(), src.string()}, false},
        };
        double oursSeconds = 0;
        for (const Tool& tool : tools) {
            // Best of three: other work on the machine only ever adds time.
            Measure m;
            for (int round = 0; round < 3; ++round) {
                fs::remove(image, ec);
                Measure r = runTool(tool.argv);
                if (round == 0 || r.seconds < m.seconds) m.seconds = r.seconds;
                m.peakKiB = std::max(m.peakKiB, r.peakKiB);
                m.exitCode = std::max(m.exitCode, r.exitCode);
            }
            if (tool.ours) oursSeconds = m.seconds;
            char ratio[32] = "-";
            if (!tool.ours && oursSeconds > 0) std::snprintf(ratio, sizeof ratio, "%.2f", m.seconds / oursSeconds);
            std::printf("%-14s %-10s %10.3f %10s %12.1f%s\n", t.name, tool.name, m.seconds, ratio, m.peakKiB / 1024.0,
                        m.exitCode == 0 ? "" : "  (failed)");
            if (m.exitCode != 0) ++failures;
            std::fflush(stdout);
        }
        fs::remove(image, ec);
        fs::remove_all(src, ec);
    }
    return failures ? 1 : 0;
}
