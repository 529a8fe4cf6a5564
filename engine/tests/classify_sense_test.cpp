// Classification of recording errors by drive class, command and sense.
#include <gtest/gtest.h>

#include "commands/classify_sense.h"

namespace qo {
namespace {

// Builds a fixed-format sense record (response code 0x70) with the key in byte 2 and the
// additional sense code and qualifier in bytes 12 and 13; the other bytes stay zero.
SenseRecord sense(uint8_t key, uint8_t asc, uint8_t ascq) {
    SenseRecord s{};
    s[0] = 0x70;
    // Setting 0xE0 in the high bits checks that classifySense reads only the low four bits of byte
    // 2; key 5 is stored here as 0xE5.
    s[2] = static_cast<uint8_t>(0xE0 | key);  // the high bits of byte 2 are not the key
    s[12] = asc;
    s[13] = ascq;
    return s;
}

// Each row pairs a drive class, opcode and sense with the expected result, and the same sense can
// give different results: class 2400 with 5/0x21/0 gives -25 on opcode 0x2A but -10 on 0x28, and
// class 1060 with 3/0x0C/0 gives -25 on 0x2A but -27 on 0x28.
TEST(ClassifySense, RulesInOrder) {
    struct Case {
        int32_t cls;
        uint8_t op;
        uint8_t key, asc, ascq;
        int32_t expected;
    } cases[] = {
        {2300, 0x28, 5, 0xBA, 0, -25},    {2400, 0x2A, 5, 0x21, 0, -25},    {2400, 0x28, 5, 0x21, 0, -10},
        {1700, 0x2A, 5, 0x21, 0, -25},    {1500, 0x00, 5, 0x10, 2, -25},    {3500, 0x00, 5, 0x10, 2, -25},
        {1701, 0x2A, 5, 0x24, 0, -25},    {1701, 0x28, 5, 0x24, 0, -10},    {1060, 0x2A, 3, 0x0C, 0, -25},
        {1060, 0x28, 3, 0x0C, 0, -27},    {1500, 0x2A, 3, 0x0C, 0, -27},    {1050, 0x2A, 5, 0x63, 0, -25},
        {2104, 0x28, 3, 0x0C, 8, -25},    {2104, 0x28, 3, 0x0C, 9, -25},    {1302, 0x28, 5, 0x21, 2, -25},
        {1000, 0x28, 2, 0x06, 0, -26},    {1000, 0x28, 2, 0x30, 1, -26},    {1000, 0x28, 2, 0x57, 0, -26},
        {1000, 0x28, 3, 0x73, 3, -26},    {1000, 0x28, 3, 0x0C, 8, -27},    {1000, 0x28, 3, 0x0C, 7, -25},
        {1000, 0x28, 3, 0x0C, 0x0A, -25}, {1000, 0x28, 4, 0x09, 3, -29},    {2400, 0x2A, 4, 0x09, 4, -29},
        {1000, 0x28, 4, 0x09, 5, -10},    {1000, 0x28, 2, 0x3A, 0, -10},
    };
    // The message names the failing row's class, opcode and sense, so every row is checked and
    // each failure can be told apart.
    for (const Case& c : cases)
        EXPECT_EQ(classifySense(c.cls, c.op, sense(c.key, c.asc, c.ascq)), c.expected)
            << "class " << c.cls << " op " << int(c.op) << " sense " << int(c.key) << "/" << int(c.asc) << "/"
            << int(c.ascq);
}

}  // namespace
}  // namespace qo
