/*
 * Tests for message formatting with numbered placeholders and for the text conversions. Stored
 * text is kept as it is when it is valid UTF-8 and decoded as CP932 otherwise. Further cases cover
 * UTF-8 validity and conversion to CP932 and between UTF-8 and UTF-16.
 */
#include <gtest/gtest.h>

#include "vardo/base/codepage.h"
#include "vardo/base/format_message.h"

// "%%" gives one "%" and "%n" a newline. "%3" past the argument list becomes empty, while "%7",
// "%0" and "%x" with one argument are left as written.
TEST(FormatMessage, PlaceholdersWithoutRescan) {
    struct Case {
        const char* pattern;
        std::vector<std::string_view> args;
        std::string expected;
    } cases[] = {
        {"%1 と %2", {"A", "B"}, "A と B"},
        {"%1%n%2", {"x", "y"}, "x\ny"},
        {"%1", {"%2"}, "%2"},                  // inserted text is not scanned again
        {"%2-%1", {"%n", "%%"}, "%%-%n"},
        {"100%%", {}, "100%"},
        {"%%1", {"A"}, "%1"},
        {"end %", {}, "end %"},
        {"%7 %0 %x", {"A"}, "%7 %0 %x"},
        {"%3", {"A"}, ""},                     // a missing argument is empty
        {"%6", {"1", "2", "3", "4", "5", "6"}, "6"},
    };
    for (const auto& c : cases) EXPECT_EQ(vardo::formatMessage(c.pattern, c.args), c.expected) << c.pattern;
}

TEST(StoredText, Utf8AsItIsElseCp932) {
    struct Case {
        std::string stored, expected;
    } cases[] = {
        {"plain ascii", "plain ascii"},
        {"ジョブ", "ジョブ"},
        {"\x83\x57\x83\x87\x83\x75", "ジョブ"},          // CP932
        {"\x8E\x9E\x8A\xD4 10:00", "時間 10:00"},
        {"\xB1\xB2", "ｱｲ"},                              // half-width katakana
        {"a\x81", "a\xEF\xBF\xBD"},                       // a lead byte cut off at the end
        {"\xA0x", "\xEF\xBF\xBDx"},                       // a byte CP932 does not map
    };
    for (const auto& c : cases) EXPECT_EQ(vardo::fromStoredText(c.stored), c.expected) << c.stored;
}

TEST(StoredText, Utf8Validity) {
    struct Case {
        std::string bytes;
        bool valid;
    } cases[] = {
        {"", true},
        {"\xE3\x83\x87", true},
        {"\xF0\x9F\x92\xBF", true},
        {"\xC0\xAF", false},          // overlong "/"
        {"\xE0\x80\xAF", false},      // overlong
        {"\xED\xA0\x80", false},      // surrogate
        {"\xF4\x90\x80\x80", false},  // above U+10FFFF
        {"\xE3\x83", false},          // cut short
        {"\x80", false},
    };
    for (const auto& c : cases) EXPECT_EQ(vardo::isValidUtf8(c.bytes), c.valid) << c.bytes;
}

TEST(StoredText, Cp932AndUtf16RoundTrips) {
    EXPECT_EQ(vardo::toCp932("ジョブ"), "\x83\x57\x83\x87\x83\x75");
    // A character CP932 cannot encode becomes "?".
    EXPECT_EQ(vardo::toCp932("a€b"), "a?b");
    EXPECT_EQ(vardo::utf8ToUtf16("Aジ"), u"Aジ");
    // The emoji lies outside the BMP, so it needs a surrogate pair in UTF-16 and four bytes in
    // UTF-8.
    EXPECT_EQ(vardo::utf16ToUtf8(u"ディスク💿"), "ディスク💿");
}
