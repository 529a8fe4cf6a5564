// UDF bridge images read back by outside tools and by the kernel's own udf and iso9660
// drivers: the same tree, with Japanese and long names, under every view.
#include <gtest/gtest.h>

#include <map>

#include "test_support.h"

using namespace mastest;

namespace {

const std::map<std::string, std::string>& bridgeFiles() {
    static const std::map<std::string, std::string> files = {
        {"readme.txt", "hello\n"},
        {"empty.txt", ""},
        {"日本語フォルダ/長いファイル名のテキストファイルです.txt", "日本語の内容\n"},
        {"日本語フォルダ/深い階層のフォルダ/a very long file name that goes well beyond sixty-four characters.bin",
         patternBytes(100001, 3)},
        {"Ünïcödé ﾊﾝｶｸ/mixed Case Name.TXT", "latin-1 and half-width names\n"},
    };
    return files;
}

class BridgeImage : public ::testing::Test {
protected:
    void SetUp() override {
        for (const auto& [path, content] : bridgeFiles()) writeFile(source() / path, content);
        fs::create_directories(source() / "emptydir");
    }
    fs::path source() const { return dir_ / "src"; }
    fs::path make(const std::string& options) {
        fs::path image = dir_ / "bridge.iso";
        auto made = master(quote(source()) + " -o " + quote(image) + " --label 'Vardo ブリッジ' " + options);
        EXPECT_EQ(made.exitCode, 0) << made.output;
        total_ = reportedSectors(made);
        return image;
    }
    ScratchDir dir_;
    size_t total_ = 0;
};

void expectClean(const std::string& what, const CommandResult& r) {
    EXPECT_EQ(r.exitCode, 0) << what << "\n" << r.output;
    auto bad = complaints(r.output);
    EXPECT_TRUE(bad.empty()) << what << ": " << (bad.empty() ? "" : bad.front()) << "\n" << r.output;
}

TEST_F(BridgeImage, UdfIsoAndJolietViewsShowTheSameTree) {
    fs::path image = make("--udf");
    ASSERT_GT(total_, 0u);
    EXPECT_EQ(fs::file_size(image), total_ * 2048);

    auto info = run("udfinfo " + quote(image));
    expectClean("udfinfo", info);
    EXPECT_NE(info.output.find("label=Vardo ブリッジ"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("udfrev=1.02"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("numfiles=" + std::to_string(bridgeFiles().size())), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("numdirs=5"), std::string::npos) << info.output;  // root and four folders
    EXPECT_NE(info.output.find("integrity=closed"), std::string::npos) << info.output;
    // Both anchors: at 256 and on the image's last sector.
    EXPECT_NE(info.output.find("start=256, blocks=1, type=ANCHOR"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("start=" + std::to_string(total_ - 1) + ", blocks=1, type=ANCHOR"), std::string::npos)
        << info.output;

    // 7-Zip prefers the UDF side of a bridge image: long names come from there.
    fs::path out7 = dir_ / "x7";
    auto seven = run("7z x -y -o" + quote(out7) + " " + quote(image));
    EXPECT_EQ(seven.exitCode, 0) << seven.output;
    EXPECT_NE(seven.output.find("Type = Udf"), std::string::npos) << seven.output;
    auto diff7 = run("diff -r " + quote(source()) + " " + quote(out7));
    EXPECT_EQ(diff7.exitCode, 0) << diff7.output;

    expectClean("isoinfo -d", run("isoinfo -d -i " + quote(image)));
    expectClean("isoinfo -J -l", run("isoinfo -J -l -i " + quote(image)));
    expectClean("xorriso", run("xorriso -indev " + quote(image) + " -toc -find / -exec report_lba"));
    fs::path outJ = dir_ / "xj";
    expectClean("osirrox", run("osirrox -indev " + quote(image) + " -extract / " + quote(outJ)));
    auto diffJ = run("diff -r " + quote(source()) + " " + quote(outJ));
    EXPECT_EQ(diffJ.exitCode, 0) << diffJ.output;
}

TEST_F(BridgeImage, KernelMountsTheUdfAndJolietViews) {
    fs::path oracle = kernelOracle();
    if (oracle.empty()) GTEST_SKIP() << "kernel oracle not present";
    fs::path image = make("--udf");
    // Joliet's secondary root is announced by the kernel: expected, not a complaint.
    auto r = run("ORACLE_BENIGN='ISO 9660 Extensions|UDF-fs: INFO|changing to secondary root' " + quote(oracle) +
                 " mount-list " + quote(image) + " 'udf+iso9660:norock'");
    if (r.exitCode == 125) GTEST_SKIP() << "the kernel oracle could not run here:\n" << r.output;
    ASSERT_EQ(r.exitCode, 0) << r.output;
    // Both sections list every file with its content.
    for (const auto& [path, content] : bridgeFiles()) {
        auto md5 = run("md5sum " + quote(source() / path));
        std::string sum = md5.output.substr(0, 32);
        std::string line = "/" + path + "\t" + std::to_string(content.size()) + "\t" + sum;
        size_t first = r.output.find(line);
        EXPECT_NE(first, std::string::npos) << line << "\n" << r.output;
        if (first != std::string::npos) {
            EXPECT_NE(r.output.find(line, first + 1), std::string::npos) << line;
        }
    }
    EXPECT_NE(r.output.find("/emptydir/\t-\tdir"), std::string::npos) << r.output;
}

// Behind a start address the UDF structures keep their offsets from it, and every
// pointer to them is absolute: a reader of the whole disc that starts at the session
// finds them all.
TEST_F(BridgeImage, StartAddressMovesEveryStructureWithIt) {
    const int start = 1000;
    fs::path image = make("--udf --start " + std::to_string(start));
    ASSERT_GT(total_, 0u);
    fs::path disc = dir_ / "disc.img";
    writeFile(disc, std::string(static_cast<size_t>(start) * 2048, '\0') + readFile(image));
    auto info = run("udfinfo --startblock=" + std::to_string(start) + " " + quote(disc));
    expectClean("udfinfo", info);
    for (std::string area : {"16, blocks=6, type=VRS", "32, blocks=16, type=MVDS", "48, blocks=16, type=RVDS",
                             "64, blocks=1, type=LVID", "256, blocks=1, type=ANCHOR"}) {
        const std::string wanted = "start=" + std::to_string(start + std::stoi(area)) + area.substr(area.find(','));
        EXPECT_NE(info.output.find(wanted), std::string::npos) << wanted << "\n" << info.output;
    }
    EXPECT_NE(info.output.find("start=" + std::to_string(start + total_ - 1) + ", blocks=1, type=ANCHOR"),
              std::string::npos)
        << info.output;
    EXPECT_NE(info.output.find("numfiles=" + std::to_string(bridgeFiles().size())), std::string::npos) << info.output;
}

// A tree with only the root is still a whole bridge: 300 sectors, its anchor last.
TEST(BridgeImageSmall, RootOnlyImageEndsWithItsAnchor) {
    ScratchDir dir;
    fs::create_directories(dir / "empty");
    fs::path image = dir / "root.iso";
    auto made = master(quote(dir / "empty") + " -o " + quote(image) + " --udf");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    EXPECT_EQ(reportedSectors(made), 300u);
    auto info = run("udfinfo " + quote(image));
    expectClean("udfinfo", info);
    EXPECT_NE(info.output.find("start=299, blocks=1, type=ANCHOR"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("numfiles=0"), std::string::npos) << info.output;
}

// Labels in the 32-byte d-strings keep 30 one-byte or 15 two-byte characters; the 128-byte
// ones keep the whole label.
TEST(BridgeImageSmall, LabelsAreCutToTheirFields) {
    ScratchDir dir;
    writeFile(dir / "src/a.txt", "a\n");
    struct Case {
        std::string label, short32;
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123"},
        {"日本語のボリュームラベルはここで十五文字を超えます", "日本語のボリュームラベルはここ"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        fs::path image = dir / "label.iso";
        ASSERT_EQ(master(quote(dir / "src") + " -o " + quote(image) + " --udf --label " + quote(c.label)).exitCode, 0);
        auto info = run("udfinfo " + quote(image));
        EXPECT_NE(info.output.find("\nlvid=" + c.label + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("\nvid=" + c.short32 + "\n"), std::string::npos) << info.output;
        EXPECT_NE(info.output.find("\nfsid=" + c.short32 + "\n"), std::string::npos) << info.output;
    }
}

}  // namespace
