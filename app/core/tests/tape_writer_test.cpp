// The tape writer's command sequence and its failures, against a scripted drive.
#include <gtest/gtest.h>

#include <cstring>

#include "vardo/app/tape_archive.h"

namespace vardo::app {
namespace {

// A TapeCommands fake that logs every command block and answers as scripted: opcode 0x00 fails
// notReady times, the command numbered failAt fails, and opcode 0x1A gets a reply carrying the
// density byte.
struct ScriptedTape : TapeCommands {
    std::vector<std::vector<uint8_t>> commands;
    uint8_t density = 25;
    int notReady = 0;       // TEST UNIT READY fails this many times
    size_t failAt = 0;      // 1-based command that fails with a check condition; 0 = none
    int32_t execute(std::span<const uint8_t> cdb, std::span<uint8_t> data, int32_t, int32_t) override {
        commands.emplace_back(cdb.begin(), cdb.end());
        // Failures return -10 and success returns 1; the not-ready count is spent before failAt is
        // checked.
        if (cdb[0] == 0x00 && notReady > 0) {
            --notReady;
            return -10;
        }
        if (failAt == commands.size()) return -10;
        if (cdb[0] == 0x1A) {
            std::fill(data.begin(), data.end(), 0);
            // Bytes 3, 4, 12 and 13 are the only nonzero reply bytes, and byte 4 takes density,
            // which the writer checks.
            data[3] = 8;
            data[4] = density;
            data[12] = 0x0F;
            data[13] = 0x0E;
        }
        return 1;
    }
    // The fixed error text the writer appends to its own write-error message.
    std::string lastErrorText() override { return "コマンド:0A センス:03 ASC:0C ASCQ:00 - ディスクへの書き込みエラーです"; }
};

// An image of 20 sectors of 2048 bytes, each filled with 0x5A; open always succeeds.
struct MemoryImage : TapeImageSource {
    uint32_t sectors = 20;
    uint32_t at = 0;
    bool open(const std::string&, uint32_t& n) override {
        n = sectors;
        return true;
    }
    int32_t read(uint8_t* buffer, uint32_t count) override {
        std::memset(buffer, 0x5A, size_t(count) * 2048);
        at += count;
        return int32_t(count);
    }
    void close() override {}
};

TEST(TapeWriter, SequenceOfCommandsForASet) {
    ScriptedTape tape;
    MemoryImage image;
    // The set is written with a default observer, and success reports a fixed completion text.
    TapeResult r = writeDdpImageSet(tape, image, "x.iso", {}, 0);
    ASSERT_TRUE(r.ok) << r.message;
    EXPECT_EQ(r.message, "正常に終了しました。");
    std::vector<uint8_t> opcodes;
    for (const auto& c : tape.commands) opcodes.push_back(c[0]);
    // Tests, allow removal, rewind, mode sense and select; VOL1; per file HDR1, HDR2, mark,
    // data, mark, EOF1, EOF2, mark; rewind.
    const std::vector<uint8_t> expected = {0x00, 0x00, 0x1E, 0x01, 0x1A, 0x15, 0x0A,
                                           0x0A, 0x0A, 0x10, 0x0A, 0x10, 0x0A, 0x0A, 0x10,
                                           0x0A, 0x0A, 0x10, 0x0A, 0x0A, 0x10, 0x0A, 0x0A, 0x10,
                                           0x0A, 0x0A, 0x10, 0x0A, 0x0A, 0x10, 0x0A, 0x0A, 0x10, 0x01};
    EXPECT_EQ(opcodes, expected);
    // Data blocks: 16 sectors, then the 4 left.
    EXPECT_EQ(tape.commands[27][2] << 16 | tape.commands[27][3] << 8 | tape.commands[27][4], 32768);
    EXPECT_EQ(tape.commands[28][2] << 16 | tape.commands[28][3] << 8 | tape.commands[28][4], 8192);
}

TEST(TapeWriter, FailuresEndTheSetWithTheirText) {
    struct Case {
        const char* what;
        uint8_t density;
        int notReady;
        size_t failAt;
        const char* message;
        int retries;
    };
    // Density 0 is refused as an unknown tape; 100 not-ready answers outlast the retries; failAt 9
    // fails the ninth command, a 0x0A in the expected sequence.
    const Case cases[] = {
        {"tape of an unknown type", 0x00, 0, 0, "無効なテープのタイプです。", 0},
        {"drive never ready", 25, 100, 0, "DLTドライブが使用できません。", 2},
        {"write error", 25, 0, 9,
         "テープに書き込み中にエラーが発生しました。\nコマンド:0A センス:03 ASC:0C ASCQ:00 - ディスクへの書き込みエラーです", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScriptedTape tape;
        tape.density = c.density;
        tape.notReady = c.notReady;
        tape.failAt = c.failAt;
        MemoryImage image;
        int asked = 0;
        TapeObserver observer;
        observer.retry = [&](const std::string& text) {
            EXPECT_EQ(text, "DLTドライブが使用できません。");
            // Returns true, true, then false, so the writer retries twice and asked ends at 3.
            return ++asked < 3;  // retry twice, then cancel
        };
        TapeResult r = writeDdpImageSet(tape, image, "x.iso", observer, 0);
        EXPECT_FALSE(r.ok);
        EXPECT_EQ(r.message, c.message);
        // Only the never-ready case prompts; the other failures must end without asking.
        EXPECT_EQ(asked, c.retries == 0 ? 0 : 3);
    }
}

}  // namespace
}  // namespace vardo::app
