// Session import from ISO images made by genisoimage: the paths we hand to the mastering engine
// are the ones isoinfo lists, in both name spaces; damaged tables are refused, not followed.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <set>

#include "read/session_import.h"
#include "vardo/base/le_record.h"

using namespace qo;
namespace fs = std::filesystem;

namespace {

// Builds a small ISO 9660 image with genisoimage from a known tree in a temporary folder and keeps
// its bytes in iso; genisoimage and isoinfo must be on the path.
struct IsoFixture {
    fs::path dir;
    std::vector<uint8_t> iso;

    IsoFixture() {
        std::string t = (fs::temp_directory_path() / "qo_import_XXXXXX").string();
        dir = ::mkdtemp(t.data());
        fs::create_directories(dir / "tree" / "ALPHA" / "BETA");
        fs::create_directories(dir / "tree" / "EMPTY");
        std::ofstream(dir / "tree" / "ROOT.TXT") << "root";
        std::ofstream(dir / "tree" / "ALPHA" / "ONE.DAT") << std::string(5000, 'x');
        std::ofstream(dir / "tree" / "ALPHA" / "BETA" / "Long Name Here.txt") << "deep";
        // Sixty extra files make ALPHA's directory records fill more than one 2048-byte block,
        // which the "record running past its block" case depends on.
        for (int i = 0; i < 60; ++i) std::ofstream(dir / "tree" / "ALPHA" / ("F" + std::to_string(i) + ".BIN")) << i;
        std::ofstream(dir / "tree" / "SECRET.TXT") << "hidden";
        // -J adds a Joliet tree beside the primary one; -hidden sets the hidden flag on
        // SECRET.TXT's directory records.
        run("genisoimage -quiet -J -hidden SECRET.TXT -o " + (dir / "t.iso").string() + " " + (dir / "tree").string());
        std::ifstream in(dir / "t.iso", std::ios::binary);
        // A failed genisoimage leaves iso empty or short, which each test's first size assertion
        // catches.
        iso.assign(std::istreambuf_iterator<char>(in), {});
    }
    ~IsoFixture() { fs::remove_all(dir); }

    // Returns the command's standard output only; popen failing gives an empty string, and the
    // exit status is not looked at.
    static std::string run(const std::string& cmd) {
        std::string out;
        FILE* p = ::popen(cmd.c_str(), "r");
        if (!p) return out;
        char buf[4096];
        size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
        ::pclose(p);
        return out;
    }

    // The reader refers to bytes, so that vector must outlive it. Blocks are 2048 bytes: lba 16,
    // count 1 copies bytes 32768 to 34815; a negative lba, a range past the image or a short
    // buffer gives -10.
    UserBlockReader reader(const std::vector<uint8_t>& bytes) const {
        return [&bytes](int32_t lba, int32_t count, std::span<uint8_t> out) -> int32_t {
            const size_t from = size_t(lba) * 2048, n = size_t(count) * 2048;
            if (lba < 0 || from + n > bytes.size() || out.size() < n) return -10;
            std::copy_n(bytes.begin() + static_cast<ptrdiff_t>(from), n, out.begin());
            return 1;
        };
    }
};

// Records every folder and file the import reports, in call order, with each file's attributes and
// size; every callback answers 1001.
struct Recorded {
    std::vector<std::string> folders;
    std::vector<std::string> files;
    std::map<std::string, std::pair<int32_t, uint32_t>> fileInfo;  // attributes, size
    ImportSink sink() {
        ImportSink s;
        s.addFolder = [this](const std::string& p, uint64_t) { return folders.push_back(p), 1001; };
        s.addFile = [this](const std::string& p, const std::string&, int32_t attributes, uint32_t size, uint64_t) {
            files.push_back(p);
            fileInfo[p] = {attributes, size};
            return 1001;
        };
        return s;
    }
};

// Imported paths use backslashes; turning them into slashes lets them be compared with isoinfo's
// listing.
std::string slashes(std::string p) {
    std::replace(p.begin(), p.end(), '\\', '/');
    return p;
}

// isoinfo -f lists every path, directories and files, with version suffixes in the primary tree.
std::set<std::string> isoinfoPaths(const std::string& listing) {
    // Splits on newlines, cuts each line at ';' so "/ALPHA/ONE.DAT;1" becomes "/ALPHA/ONE.DAT",
    // and drops empty lines; a last line without a newline is still taken.
    std::set<std::string> out;
    size_t pos = 0;
    while (pos < listing.size()) {
        size_t end = listing.find('\n', pos);
        if (end == std::string::npos) end = listing.size();
        std::string line = listing.substr(pos, end - pos);
        if (auto semi = line.find(';'); semi != std::string::npos) line.resize(semi);
        if (!line.empty()) out.insert(line);
        pos = end + 1;
    }
    return out;
}

}  // namespace

TEST(SessionImport, PathsMatchIsoinfoInBothNameSpaces) {
    IsoFixture f;
    // 32 blocks covers the 16 reserved blocks and the descriptors after them; a shorter image
    // means genisoimage did not run.
    ASSERT_GT(f.iso.size(), 32u * 2048) << "genisoimage is part of the test set-up";
    for (bool joliet : {false, true}) {
        SCOPED_TRACE(joliet ? "Joliet" : "primary");
        Recorded rec;
        // Both name spaces are imported from block 0; the root is reported as "\\" and left out
        // below, since isoinfo lists no line for it.
        ASSERT_EQ(importSession(f.reader(f.iso), 0, joliet, rec.sink()), 1);
        std::set<std::string> ours;
        for (const auto& d : rec.folders)
            if (d != "\\") ours.insert(slashes(d));
        for (const auto& p : rec.files) ours.insert(slashes(p));
        const auto listing = IsoFixture::run(std::string("isoinfo ") + (joliet ? "-J " : "") + "-f -i " + (f.dir / "t.iso").string());
        auto theirs = isoinfoPaths(listing);
        // isoinfo leaves out files marked hidden; we import them, marked.
        const std::string hidden = joliet ? "/SECRET.TXT" : "/SECRET.TXT";
        EXPECT_TRUE(ours.count(hidden));
        ASSERT_TRUE(rec.fileInfo.count("\\SECRET.TXT"));
        EXPECT_EQ(rec.fileInfo["\\SECRET.TXT"].first, static_cast<int32_t>(0x80000002u));
        // Only SECRET.TXT is added by hand, so the two sets must otherwise match exactly, with no
        // path missing or extra.
        theirs.insert(hidden);
        EXPECT_EQ(ours, theirs);
        EXPECT_EQ(rec.folders.front(), "\\") << "the root comes first";
        const std::string one = "\\ALPHA\\ONE.DAT";
        ASSERT_TRUE(rec.fileInfo.count(one));
        // Its attributes differ from SECRET.TXT's, and its size is the 5000 bytes the fixture
        // wrote.
        EXPECT_EQ(rec.fileInfo[one], std::make_pair(static_cast<int32_t>(0x80000000u), 5000u));
    }
    Recorded rec;
    ASSERT_EQ(importSession(f.reader(f.iso), 0, true, rec.sink()), 1);
    // Only the Joliet import is checked for the long mixed-case name with spaces as written.
    EXPECT_TRUE(std::count(rec.files.begin(), rec.files.end(), "\\ALPHA\\BETA\\Long Name Here.txt"));
}

TEST(SessionImport, DamagedTablesAreRefused) {
    IsoFixture f;
    ASSERT_GT(f.iso.size(), 32u * 2048);
    // The primary volume descriptor is at block 16; its little-endian fields at 132 and 140 hold
    // the path table's size and block, and at 158 the root directory's block.
    const uint8_t* pvd = f.iso.data() + 16 * 2048;
    const uint32_t tableLba = vardo::loadLe32(pvd + 140);
    // Looks up the root's first block in the image given, so it follows damage made to that copy.
    auto root = [&](std::vector<uint8_t>& img) { return img.data() + size_t(vardo::loadLe32(img.data() + 16 * 2048 + 158)) * 2048; };
    struct Case { const char* what; std::function<void(std::vector<uint8_t>&)> damage; int32_t expected; };
    // Each case damages its own copy and names the result it expects; only the empty path table
    // expects 1001 rather than -1009. In root(img)[34 + 32], 34 skips the root's 34-byte "."
    // record and 32 is the next record's name-length byte.
    const Case cases[] = {
        {"no descriptor", [](std::vector<uint8_t>& img) { img[16 * 2048 + 1] = 'X'; }, -1009},
        {"path table larger than any disc", [](std::vector<uint8_t>& img) { vardo::storeLe32(img.data() + 16 * 2048 + 132, 0x7FFFFFFF); }, -1009},
        {"path table beyond the volume", [](std::vector<uint8_t>& img) { vardo::storeLe32(img.data() + 16 * 2048 + 140, 0x00FFFFFF); }, -1009},
        {"empty path table", [](std::vector<uint8_t>& img) { vardo::storeLe32(img.data() + 16 * 2048 + 132, 0); }, 1001},
        {"second entry names a later parent",
         [&](std::vector<uint8_t>& img) {
             uint8_t* t = img.data() + size_t(tableLba) * 2048;
             // Path table records are 8 bytes plus the name, padded to even length: the root's
             // one-byte name makes its record 10 bytes, so the second record starts at 10.
             const size_t second = 8 + t[0] + (t[0] & 1);
             // Bytes 6-7 of a path table record hold the parent's number; 9 names an entry after
             // this one.
             vardo::storeLe16(t + second + 6, 9);
         },
         -1009},
        {"root names itself as a child",
         [&](std::vector<uint8_t>& img) { vardo::storeLe16(img.data() + size_t(tableLba) * 2048 + 6, 0); }, -1009},
        {"directory extent beyond the volume",
         [&](std::vector<uint8_t>& img) { vardo::storeLe32(img.data() + size_t(tableLba) * 2048 + 2, 0x00FFFFFF); }, -1009},
        {"record running past its block",
         [&](std::vector<uint8_t>& img) {
             // ALPHA's records fill more than one block; its first block's last record is
             // made to reach into the next block.
             uint8_t* t = img.data() + size_t(tableLba) * 2048;
             const size_t second = 8 + t[0] + (t[0] & 1);
             uint8_t* dir = img.data() + size_t(vardo::loadLe32(t + second + 2)) * 2048;
             // Walks ALPHA's first block record by record, each record's first byte being its
             // length, until a zero length or the block end; last keeps the final record's offset.
             size_t pos = 0, last = 0;
             while (pos < 2048 && dir[pos] != 0) last = pos, pos += dir[pos];
             // The length is made to end two bytes past the block, capped at 255: a last record at
             // 1950 gets length 100 and reaches 2050.
             dir[last] = static_cast<uint8_t>(std::min<size_t>(255, 2048 - last + 2));
         },
         -1009},
        {"name longer than its record", [&](std::vector<uint8_t>& img) { root(img)[34 + 32] = 200; }, -1009},
        {"huge directory size", [&](std::vector<uint8_t>& img) { vardo::storeLe32(root(img) + 10, 0x7FFFFFFF); }, -1009},
    };
    for (const auto& c : cases) {
        // A fresh copy per case, so one case's damage never reaches the next.
        auto img = f.iso;
        c.damage(img);
        Recorded rec;
        EXPECT_EQ(importSession(f.reader(img), 0, false, rec.sink()), c.expected) << c.what;
    }
    // A read failure is passed on as it is.
    Recorded rec;
    // Fails every read, so its code must come back unchanged.
    UserBlockReader failing = [](int32_t, int32_t, std::span<uint8_t>) { return -10; };
    EXPECT_EQ(importSession(failing, 0, false, rec.sink()), -10);
}

TEST(SessionImport, RecordingTimes) {
    // 2001-02-03 04:05:06 at GMT+9 is 19:05:06 UTC the day before.
    const uint8_t t[7] = {101, 2, 3, 4, 5, 6, 36};
    // 981140706 is that instant in Unix seconds; adding 11644473600 seconds moves the epoch to
    // 1601, and multiplying by 10^7 gives 100-nanosecond ticks.
    const uint64_t expected = (uint64_t(981140706) + 11644473600ull) * 10000000ull;
    EXPECT_EQ(isoTimeToFileTime(std::span<const uint8_t, 7>(t, 7)), expected);
}
