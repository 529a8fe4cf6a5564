// The error correction filled into XA blocks, checked against the Mode 2 Form 1 sectors
// of a VideoCD image made by vcdimager.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "test_support.h"
#include "vardo/base/cd_sector.h"

using namespace mastest;

// Each 2352-byte raw sector is 12 sync bytes, a 4-byte header whose last byte is the mode, and the
// mode 2 block at offset 16. Our code recomputes each block's parity from vcdimager's own
// subheader and user data.
TEST(CdSector, Mode2Form1ParityMatchesVcdimager) {
    ScratchDir dir;
    auto made = run("cd " + quote(dir.path()) +
                    " && ffmpeg -v error -f lavfi -i testsrc=size=352x240:rate=29.97 -t 0.3 -target ntsc-vcd -an v.mpg"
                    " && vcdimager -t vcd2 v.mpg");
    ASSERT_EQ(made.exitCode, 0) << made.output;
    std::string bin = readFile(dir / "videocd.bin");
    ASSERT_GE(bin.size(), 600u * 2352);

    int checked = 0;
    for (size_t at = 0; at + 2352 <= bin.size(); at += 2352) {
        auto* raw = reinterpret_cast<const uint8_t*>(bin.data() + at);
        const uint8_t* block = raw + 16;
        // Mode 2 with bit 0x20 of the submode clear is Form 1.
        bool form1 = raw[15] == 2 && !(block[2] & 0x20);
        // Blocks with all-zero user data are skipped, so only sectors with content count.
        bool hasData = std::any_of(block + 8, block + 2056, [](uint8_t b) { return b != 0; });
        if (!form1 || !hasData) continue;
        uint8_t ours[vardo::kCdMode2BlockBytes];
        std::memcpy(ours, block, 2056);
        // The bytes after the 2056 of subheader and data are set to 0xEE, so a match means
        // fillMode2Form1Ecc overwrote them.
        std::memset(ours + 2056, 0xEE, sizeof ours - 2056);
        vardo::fillMode2Form1Ecc(std::span<uint8_t, vardo::kCdMode2BlockBytes>(ours, sizeof ours));
        ASSERT_EQ(0, std::memcmp(ours, block, sizeof ours)) << "sector " << at / 2352;
        ++checked;
    }
    // At least five sectors, so the test cannot pass by skipping every block.
    EXPECT_GE(checked, 5);
}
