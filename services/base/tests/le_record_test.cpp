/*
 * Tests for the little-endian record writer and reader. The writer test checks byte order,
 * fixed-width text that is cut or padded, and patching bytes already written. The reader tests
 * show that a read past the end returns zero and sets a failure that sticks for every later read.
 */
#include <gtest/gtest.h>

#include "vardo/base/le_record.h"

using vardo::LeReader;
using vardo::LeWriter;

TEST(LeRecord, WriterLaysOutFieldsLittleEndian) {
    LeWriter w;
    w.u8(0x01);
    w.u16(0x0302);
    w.u32(0x07060504);
    w.u64(0x0F0E0D0C0B0A0908ull);
    w.i16(-2);
    // "ABCDEF" is cut to 4 bytes with no NUL; the next call pads "Z" to 3 bytes with the given
    // fill.
    w.fixedText("ABCDEF", 4);
    w.fixedText("Z", 3, ' ');
    // The patch at offset 1 overwrites the u16 and the first two bytes of the u32, so the expected
    // bytes run DD CC BB AA 06 07.
    w.patchU32(1, 0xAABBCCDD);
    w.patchU32(w.size() - 2, 0x11111111);  // would run past the end: ignored
    const std::vector<uint8_t> expected = {0x01, 0xDD, 0xCC, 0xBB, 0xAA, 0x06, 0x07, 0x08, 0x09, 0x0A, 0x0B, 0x0C,
                                           0x0D, 0x0E, 0x0F, 0xFE, 0xFF, 'A',  'B',  'C',  'D',  'Z',  ' ',  ' '};
    EXPECT_EQ(w.data(), expected);
}

TEST(LeRecord, ReaderFailsAtTheEndAndStaysFailed) {
    const std::vector<uint8_t> data = {0x34, 0x12, 0x78, 0x56, 0x34, 0x12, 'h', 'i', 0, 'x', 0xAA};
    LeReader r(data);
    EXPECT_EQ(r.u16(), 0x1234);
    EXPECT_EQ(r.u32(), 0x12345678u);
    // fixedText(4) consumes all 4 bytes but returns the text only up to the NUL.
    EXPECT_EQ(r.fixedText(4), "hi");
    EXPECT_EQ(r.remaining(), 1u);
    EXPECT_FALSE(r.atEnd());
    EXPECT_EQ(r.u16(), 0);  // one byte left: the read fails...
    EXPECT_FALSE(r.ok());
    EXPECT_EQ(r.u8(), 0);  // ...and so does every later one, though a byte is there
    EXPECT_TRUE(r.bytes(1).empty());
    EXPECT_EQ(r.remaining(), 0u);
    // After a failure remaining reads 0 while atEnd stays false, so atEnd separates a clean finish
    // from a failed one.
    EXPECT_FALSE(r.atEnd());
}

TEST(LeRecord, ReaderRefusesHugeAndPartialReads) {
    const std::vector<uint8_t> data(12, 0xFF);
    struct Case {
        const char* what;
        void (*read)(LeReader&);
    } cases[] = {
        {"bytes(SIZE_MAX)", [](LeReader& r) { (void)r.bytes(SIZE_MAX); }},
        {"skip past end", [](LeReader& r) { r.skip(13); }},
        {"u64 after 8", [](LeReader& r) { r.skip(8); (void)r.u64(); }},
        {"fixedText past end", [](LeReader& r) { (void)r.fixedText(100); }},
    };
    for (const auto& c : cases) {
        LeReader r(data);
        c.read(r);
        EXPECT_FALSE(r.ok()) << c.what;
        EXPECT_EQ(r.u32(), 0u) << c.what;
    }
    LeReader r(data);
    r.skip(4);
    // Skipping 4 and reading 8 of the 12 bytes lands exactly on the end, the boundary that the
    // "u64 after 8" case crosses by 4.
    EXPECT_EQ(r.u64(), 0xFFFFFFFFFFFFFFFFull);
    EXPECT_TRUE(r.atEnd());
}
