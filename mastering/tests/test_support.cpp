/*
 * Helpers shared by the mastering tests: a temporary folder that is removed when it goes out of
 * scope, whole-file reads and writes, and repeatable pseudo-random contents. Commands run through
 * the shell with stderr merged into the captured output and a fixed locale, so tests can search
 * tool messages. Further helpers quote paths for the shell, locate the built programs and an
 * optional oracle script, reduce XA blocks to their 2048-byte user data, and parse sector counts
 * and file extents from tool output.
 */
#include "test_support.h"

#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <regex>
#include <map>
#include <sstream>
#include <stdexcept>

namespace mastest {

ScratchDir::ScratchDir() {
    std::string pattern = (fs::temp_directory_path() / "qomas-test-XXXXXX").string();
    // mkdtemp replaces the trailing XXXXXX in place, so the pattern then holds the name of the
    // folder it created.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
}

ScratchDir::~ScratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing when removal fails.
    fs::remove_all(path_, ec);
}

void writeFile(const fs::path& file, const std::string& bytes) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + file.string());
}

std::string readFile(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// mt19937 output depends only on its seed, so the same size and seed always give the same bytes;
// each byte is the low 8 bits of one draw.
std::string patternBytes(size_t size, uint32_t seed) {
    std::mt19937 gen(seed);
    std::string out(size, '\0');
    for (char& c : out) c = static_cast<char>(gen() & 0xFF);
    return out;
}

CommandResult run(const std::string& commandLine) {
    // LC_ALL fixes the language of tool messages, and 2>&1 puts stderr into the captured output.
    std::string line = "LC_ALL=C.UTF-8 " + commandLine + " 2>&1";
    CommandResult r;
    FILE* pipe = ::popen(line.c_str(), "r");
    if (!pipe) return r;
    std::array<char, 4096> buf;
    size_t n;
    while ((n = std::fread(buf.data(), 1, buf.size(), pipe)) > 0) r.output.append(buf.data(), n);
    int status = ::pclose(pipe);
    // A process ended by a signal gives -1; if popen fails, the default-constructed result is
    // returned.
    r.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return r;
}

std::string quote(const fs::path& p) {
    std::string s = "'";
    for (char c : p.string()) {
        // Each single quote closes the quoting, adds an escaped quote and reopens it: it's becomes
        // 'it'\''s'.
        if (c == '\'') s += "'\\''";
        else s += c;
    }
    return s + "'";
}

std::vector<std::string> complaints(const std::string& output) {
    // Case-insensitive: a line counts if it contains any of these words anywhere.
    static const std::regex bad("warn|error|fail|sorry|mishap|unexpected|bad |cannot|invalid", std::regex::icase);
    std::vector<std::string> found;
    std::istringstream lines(output);
    std::string line;
    while (std::getline(lines, line))
        if (std::regex_search(line, bad)) found.push_back(line);
    return found;
}

void stripXaBlocks(const fs::path& in, const fs::path& out, size_t blockSize) {
    std::string data = readFile(in);
    if (data.size() % blockSize != 0) throw std::runtime_error("not whole blocks");
    std::string user;
    user.reserve(data.size() / blockSize * 2048);
    // Skips the first 8 bytes of each block and keeps the next 2048; for a 2336-byte block these
    // are bytes 8 to 2055.
    for (size_t at = 0; at < data.size(); at += blockSize) user.append(data, at + 8, 2048);
    writeFile(out, user);
}

fs::path builtProgram(const std::string& name) {
    const char* dir = std::getenv("VARDO_BIN_DIR");
    // The environment variable overrides the compile-time folder.
    return fs::path(dir ? dir : VARDO_BIN_DIR) / name;
}

CommandResult master(const std::string& arguments) {
    return run(quote(builtProgram("qomas_master")) + " " + arguments);
}

size_t reportedSectors(const CommandResult& made) {
    std::smatch m;
    // Takes the first number followed by " セクタ" in the output, and 0 when there is none.
    if (!std::regex_search(made.output, m, std::regex(": (\\d+) セクタ"))) return 0;
    return std::stoul(m[1]);
}

fs::path kernelOracle() {
    std::vector<fs::path> candidates;
    if (const char* env = std::getenv("VARDO_KERNEL_ORACLE")) candidates.emplace_back(env);
#ifdef VARDO_SOURCE_DIR
    candidates.push_back(fs::path(VARDO_SOURCE_DIR) / "../shared/tools/kernel-oracle/oracle.sh");
#endif
    candidates.emplace_back("/work/shared/tools/kernel-oracle/oracle.sh");
    // Returns the first existing regular file among the environment path, the source-relative path
    // and the fixed path, or an empty path.
    for (const fs::path& p : candidates) {
        std::error_code ec;
        if (fs::is_regular_file(p, ec)) return p;
    }
    return {};
}

std::map<std::string, Extent> fileExtents(const fs::path& image) {
    std::map<std::string, Extent> out;
    auto r = run("xorriso -indev " + quote(image) + " -find / -type f -exec report_lba");
    // From each report_lba line, takes the second and third numbers and the quoted path; a path
    // reported twice keeps its last numbers.
    static const std::regex line("File data lba: +\\d+ , +(\\d+) , +(\\d+) , +\\d+ , '([^']+)'");
    std::istringstream lines(r.output);
    std::string l;
    std::smatch m;
    while (std::getline(lines, l))
        if (std::regex_search(l, m, line))
            out[m[3]] = {static_cast<uint32_t>(std::stoul(m[1])), static_cast<uint32_t>(std::stoul(m[2]))};
    return out;
}

}  // namespace mastest
