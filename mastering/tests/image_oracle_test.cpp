// Images of a test tree for every options word the program passes, read back and extracted
// by outside tools.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <map>
#include <regex>
#include <set>

#include "test_support.h"
#include "vardo/base/cd_sector.h"

using namespace mastest;

namespace {

// Each of these files gets its own hex number in the ISO names, from 0001 to 0028.
constexpr int kManyFiles = 40;

// The index is padded to two digits, so 7 gives "long name number 07 for spill.txt".
std::string manyName(int i) {
    char buf[64];
    std::snprintf(buf, sizeof buf, "long name number %02d for spill.txt", i);
    return buf;
}

// Source path -> content, for the whole fixture.
std::map<std::string, std::string> fixtureFiles() {
    std::map<std::string, std::string> files = {
        {"readme.txt", "hello\n"},
        {"empty.txt", ""},
        {"MAKEFILE", "all:\n"},
        {"my file.txt", "space in name\n"},
        {"x-y!.txt", "dos characters\n"},
        {"a very long file name.html", "<html></html>\n"},
        {"日本語.txt", "日本語の内容\n"},
        {"a/b/c/d/e/f/g/h/deep.txt", "nine levels down\n"},
        {"data/big.bin", patternBytes(70001, 7)},
    };
    // Sizes of 100 + i bytes and a pattern seeded by i make every file differ in length and
    // content.
    for (int i = 1; i <= kManyFiles; ++i) files["many/" + manyName(i)] = patternBytes(100u + i, i);
    return files;
}

// What the ISO 9660 directories (without Joliet) call each fixture path, by naming mode.
std::string isoNameOf(const std::string& path, int mode) {
    static const std::map<std::string, std::array<std::string, 3>> names = {
        // source                       strict (1)        DOS (1024)          plain (2)
        {"readme.txt", {"README.TXT", "README.TXT", "readme.txt"}},
        {"empty.txt", {"EMPTY.TXT", "EMPTY.TXT", "empty.txt"}},
        {"MAKEFILE", {"MAKEFILE", "MAKEFILE", "MAKEFILE"}},
        {"my file.txt", {"MY0_0008.TXT", "MY0_0008.TXT", "my file.txt"}},
        {"x-y!.txt", {"X0Y_000A.TXT", "X-Y!.TXT", "x-y!.txt"}},
        {"a very long file name.html", {"A0V_0002.HTM", "A0V_0002.HTM", "a very long file name.html"}},
        {"日本語.txt", {"000_000B.TXT", "000_000B.TXT", "____000B.txt"}},
        {"a/b/c/d/e/f/g/h/deep.txt", {"A/B/C/D/E/F/G/H/DEEP.TXT", "A/B/C/D/E/F/G/H/DEEP.TXT", "a/b/c/d/e/f/g/h/deep.txt"}},
        {"data/big.bin", {"DATA/BIG.BIN", "DATA/BIG.BIN", "data/big.bin"}},
        {"emptydir", {"EMPTYDIR", "EMPTYDIR", "emptydir"}},
    };
    // Callers pass flags & 0x403. For 1284 (0x504) that is 0x400 = 1024, the DOS column. Any mode
    // other than 1 or 1024 takes the plain column.
    int column = mode == 1 ? 0 : mode == 1024 ? 1 : 2;
    if (path.starts_with("many/")) {
        if (column == 2) return path;
        // The two digits after the prefix are read back as the index and printed in four hex
        // digits, so file 12 becomes "MANY/LON_000C.TXT".
        int i = std::stoi(path.substr(std::string("many/long name number ").size(), 2));
        char buf[32];
        std::snprintf(buf, sizeof buf, "MANY/LON_%04X.TXT", i);
        return buf;
    }
    // at() throws for a path missing from the table, so each fixture file added needs a row here.
    return names.at(path)[column];
}

class ImageOracle : public ::testing::TestWithParam<int> {
protected:
    // The source tree is written once for all parameters. scratch_ is owned here and deleted in
    // TearDownTestSuite, so source() is valid only between the two.
    static void SetUpTestSuite() {
        scratch_ = new ScratchDir;
        for (const auto& [path, content] : fixtureFiles()) writeFile(source() / path, content);
        fs::create_directories(source() / "emptydir");
    }
    static void TearDownTestSuite() {
        delete scratch_;
        scratch_ = nullptr;
    }
    static fs::path source() { return scratch_->path() / "src"; }
    static ScratchDir* scratch_;
};

ScratchDir* ImageOracle::scratch_ = nullptr;

void expectNoComplaints(const std::string& what, const CommandResult& r) {
    EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.output;
    auto bad = complaints(r.output);
    // gtest streams the message only on failure, so bad.front() is reached only when bad has an
    // entry.
    EXPECT_TRUE(bad.empty()) << what << ": " << bad.front();
}

// Every block: the subheader of a data block, given twice, and a correct EDC.
void expectXaBlocks(const fs::path& image, size_t blockSize) {
    std::string data = readFile(image);
    // The image must be a whole number of blocks, or the loop would read past the end.
    ASSERT_EQ(data.size() % blockSize, 0u);
    for (size_t at = 0; at < data.size(); at += blockSize) {
        auto* b = reinterpret_cast<const uint8_t*>(data.data() + at);
        // Submode 0x08 marks data, 0x01 the end of a record and 0x80 the end of a file. No other
        // combination is accepted.
        ASSERT_TRUE(b[2] == 0x08 || b[2] == 0x09 || b[2] == 0x89) << "block " << at / blockSize;
        ASSERT_EQ(0, std::memcmp(b, b + 4, 4)) << "block " << at / blockSize;
        // The EDC covers the subheader and user data (2056 bytes) and is stored little-endian
        // right after them.
        uint32_t edc = vardo::cdEdc({b, 2056});
        uint32_t stored = b[2056] | b[2057] << 8 | b[2058] << 16 | static_cast<uint32_t>(b[2059]) << 24;
        ASSERT_EQ(edc, stored) << "block " << at / blockSize;
    }
}

TEST_P(ImageOracle, ToolsReadAndExtractTheIntendedTree) {
    const int flags = GetParam();
    // Bit 4 asks for Joliet, bit 8 for the UDF bridge and 0x100 for 2336-byte XA blocks.
    const bool joliet = flags & 4;
    const bool udf = flags & 8;
    const bool xa = flags & 0x100;
    ScratchDir work;
    fs::path image = work / "image.iso";
    auto made = run(quote(builtProgram("qomas_master")) + " " + quote(source()) + " -o " + quote(image) +
                    " --label 'Test Vol' --flags " + std::to_string(flags));
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::smatch m;
    // The sector count is taken from the program's own report and checked against the file size
    // and the PVD.
    ASSERT_TRUE(std::regex_search(made.output, m, std::regex(": (\\d+) セクタ"))) << made.output;
    const size_t total = std::stoul(m[1]);
    EXPECT_EQ(fs::file_size(image), total * (xa ? 2336 : 2048));

    fs::path iso = image;
    if (xa) {
        expectXaBlocks(image, 2336);
        iso = work / "user-data.iso";
        // The other tools read 2048-byte sectors, so the user data is copied out of each XA block
        // first.
        stripXaBlocks(image, iso, 2336);
    }

    auto pvd = run("isoinfo -d -i " + quote(iso));
    expectNoComplaints("isoinfo -d", pvd);
    EXPECT_NE(pvd.output.find("Volume id: TEST VOL"), std::string::npos) << pvd.output;
    EXPECT_NE(pvd.output.find("Volume size is: " + std::to_string(total)), std::string::npos) << pvd.output;
    EXPECT_EQ(pvd.output.find("Joliet with UCS level 1 found") != std::string::npos, joliet) << pvd.output;
    expectNoComplaints("isoinfo -l", run("isoinfo -l -i " + quote(iso)));
    if (joliet) expectNoComplaints("isoinfo -J -l", run("isoinfo -J -l -i " + quote(iso)));
    expectNoComplaints("iso-info", run("iso-info -l -i " + quote(iso)));
    // ISO 9660 names outside the d-characters are UTF-8 here, the system's code page.
    expectNoComplaints("xorriso", run("xorriso -in_charset UTF-8 -indev " + quote(iso) + " -toc -find / -exec report_lba"));

    fs::path out = work / "extracted";
    auto extracted = run("osirrox -in_charset UTF-8 -indev " + quote(iso) + " -extract / " + quote(out));
    expectNoComplaints("osirrox", extracted);

    fs::path expected = source();
    // Without Joliet the extraction shows ISO names, so the expected tree is rebuilt under the
    // names isoNameOf gives for this mode.
    if (!joliet) {
        expected = work / "expected";
        for (const auto& [path, content] : fixtureFiles()) writeFile(expected / isoNameOf(path, flags & 0x403), content);
        fs::create_directories(expected / isoNameOf("emptydir", flags & 0x403));
    }
    auto diff = run("diff -r " + quote(expected) + " " + quote(out));
    EXPECT_EQ(diff.exitCode, 0) << diff.output;

    if (udf) {
        auto info = run("udfinfo " + quote(iso));
        expectNoComplaints("udfinfo", info);
        EXPECT_NE(info.output.find("udfrev=1.02"), std::string::npos) << info.output;
    }
    // 7-Zip reads the long names from the UDF side of a bridge, else from Joliet.
    if (joliet || udf) {
        fs::path out7 = work / "extracted7z";
        auto seven = run("7z x -y -o" + quote(out7) + " " + quote(iso));
        EXPECT_EQ(seven.exitCode, 0) << seven.output;
        // The archive type is Udf exactly when the bridge was asked for. Otherwise 7-Zip must read
        // Joliet.
        EXPECT_EQ(seven.output.find("Type = Udf") != std::string::npos, udf) << seven.output;
        auto diff7 = run("diff -r " + quote(source()) + " " + quote(out7));
        EXPECT_EQ(diff7.exitCode, 0) << diff7.output;
    }
}

// The set drops duplicates. 1028 | 0x100 equals the base 1284, and 1028 | 0x8 is 1036, which the
// last loop extends with three more extras.
std::vector<int> optionWords() {
    std::set<int> words;
    for (int base : {1, 2, 1024, 1028, 1284}) {
        for (int extra : {0, 0x100, 0x200, 0x10000, 0x20000}) words.insert(base | extra);
        words.insert(base | 0x8);  // the UDF bridge beside every name mode
    }
    for (int extra : {0x200, 0x10000, 0x20000}) words.insert(1036 | extra);
    return {words.begin(), words.end()};
}

// Each case is named after its options word, for example flags_1036.
INSTANTIATE_TEST_SUITE_P(EveryOptionsWord, ImageOracle, ::testing::ValuesIn(optionWords()),
                         [](const ::testing::TestParamInfo<int>& info) { return "flags_" + std::to_string(info.param); });

}  // namespace
