// Bootable images: the catalog as outside tools list it, a boot sector of our own run by
// a real BIOS, and the boot images that are refused.
#include <gtest/gtest.h>

#include <regex>

#include "test_support.h"

using namespace mastest;

namespace {

// The marker boot sector, assembled from its source.
fs::path markerBootSector(const ScratchDir& dir) {
    fs::path object = dir / "boot.o", sector = dir / "boot.bin";
    auto r = run("as --32 -o " + quote(object) + " " + quote(fs::path(VARDO_FIXTURE_DIR) / "marker_boot.S") +
                 " && ld -m elf_i386 -Ttext 0x7c00 --oformat binary -o " + quote(sector) + " " + quote(object));
    if (r.exitCode != 0 || fs::file_size(sector) != 512) throw std::runtime_error("cannot assemble: " + r.output);
    return sector;
}

class BootImage : public ::testing::Test {
protected:
    void SetUp() override { writeFile(dir_ / "src/readme.txt", "bootable\n"); }
    CommandResult make(const std::string& options) {
        return master(quote(dir_ / "src") + " -o " + quote(image()) + " " + options);
    }
    fs::path image() const { return dir_ / "boot.iso"; }
    ScratchDir dir_;
};

TEST_F(BootImage, CatalogListsTheImageAndABiosBootsIt) {
    fs::path sector = markerBootSector(dir_);
    for (const char* bridge : {"", "--udf"}) {
        SCOPED_TRACE(bridge);
        auto made = make(std::string(bridge) + " --boot " + quote(sector) + " --boot-sectors 4");
        ASSERT_EQ(made.exitCode, 0) << made.output;
        // The catalog follows the descriptors (16 + PVD + boot record + Joliet + terminator),
        // or the UDF anchor at 256 in a bridge; the one-sector image follows the catalog.
        const int catalog = *bridge ? 257 : 20;
        auto report = run("xorriso -indev " + quote(image()) + " -report_el_torito plain");
        EXPECT_EQ(report.exitCode, 0) << report.output;
        EXPECT_NE(report.output.find("El Torito catalog  : " + std::to_string(catalog) + "  1"), std::string::npos)
            << report.output;
        EXPECT_TRUE(std::regex_search(report.output, std::regex("El Torito boot img : +1 +BIOS +y +none +0x0000 +0x00 +4 +" +
                                                                   std::to_string(catalog + 1) + "\n")))
            << report.output;

        auto listed = run("dumpet -i " + quote(image()));
        EXPECT_EQ(listed.exitCode, 0) << listed.output;
        for (std::string expected : {"ID: \"Marblen Software Corp.\"", "Entry is bootable",
                                     "Boot Media emulation type: no emulation", "Load Sectors: 4 (0x0004)"})
            EXPECT_NE(listed.output.find(expected), std::string::npos) << expected << "\n" << listed.output;
        EXPECT_NE(listed.output.find("Load LBA: " + std::to_string(catalog + 1)), std::string::npos) << listed.output;

        // The boot sectors count in the volume: nothing after them is cut off.
        EXPECT_EQ(fs::file_size(image()), reportedSectors(made) * 2048);
        auto iso = run("isoinfo -d -i " + quote(image()));
        EXPECT_NE(iso.output.find("Volume size is: " + std::to_string(reportedSectors(made))), std::string::npos)
            << iso.output;
        fs::path out = dir_ / "x";
        fs::remove_all(out);
        EXPECT_EQ(run("osirrox -indev " + quote(image()) + " -extract / " + quote(out)).exitCode, 0);
        EXPECT_EQ(readFile(out / "readme.txt"), "bootable\n");

        fs::path oracle = kernelOracle();
        if (oracle.empty()) continue;
        auto boot = run(quote(oracle) + " boot -t 30 -e VARDO-BOOT-MARKER " + quote(image()));
        if (boot.exitCode == 125) continue;  // the oracle itself could not run here
        EXPECT_EQ(boot.exitCode, 0) << boot.output;
    }
}

// Diskette emulation: the whole diskette is the image; a short no-emulation image ends
// with a zero-filled sector.
TEST_F(BootImage, ImageSectorsFollowTheCatalog) {
    struct Case {
        const char* emulation;
        size_t bytes;
        const char* mediaText;
        size_t sectors;
    };
    const Case cases[] = {
        {"1.44", 1474560, "Boot Media emulation type: 1.44MB floppy diskette emulation", 720},
        {"none", 2050, "Boot Media emulation type: no emulation", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.emulation);
        std::string bytes = patternBytes(c.bytes, 9);
        writeFile(dir_ / "disk.img", bytes);
        auto made = make("--boot " + quote(dir_ / "disk.img") + " --boot-emulation " + c.emulation);
        ASSERT_EQ(made.exitCode, 0) << made.output;
        auto listed = run("dumpet -i " + quote(image()));
        EXPECT_NE(listed.output.find(c.mediaText), std::string::npos) << listed.output;
        EXPECT_NE(listed.output.find("Load Sectors: 1 (0x0001)"), std::string::npos) << listed.output;
        // The image's sectors sit right after the catalog (sector 20), whole.
        std::string disc = readFile(image());
        std::string stored = disc.substr(21 * 2048, c.sectors * 2048);
        EXPECT_EQ(stored.substr(0, c.bytes), bytes);
        EXPECT_EQ(stored.substr(c.bytes), std::string(c.sectors * 2048 - c.bytes, '\0'));
        EXPECT_EQ(disc.size(), reportedSectors(made) * 2048);
    }
}

TEST_F(BootImage, BadBootImagesAreRefusedAndLeaveNoImage) {
    writeFile(dir_ / "big.img", std::string(1474561, 'x'));
    struct Case {
        std::string options;
        std::string message;
    };
    const Case cases[] = {
        {"--boot " + quote(dir_ / "missing.img"), "を開けません"},
        {"--boot " + quote(dir_ / "big.img") + " --boot-emulation 1.44", "大きすぎます"},
        {"--boot " + quote(dir_ / "src"), "を開けません"},  // a folder is no image
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        auto made = make(c.options);
        EXPECT_NE(made.exitCode, 0);
        EXPECT_NE(made.output.find(c.message), std::string::npos) << made.output;
        EXPECT_FALSE(fs::exists(image()));
        EXPECT_FALSE(fs::exists(image().string() + ".part"));
    }
}

}  // namespace
