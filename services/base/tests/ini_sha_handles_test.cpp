/*
 * Tests for the INI parser and writer, the SHA-256 hex digest and the handle table. The INI cases
 * cover several behaviours: case-insensitive section and key lookup, trimming and quoting, comment
 * lines, CR LF endings, the last duplicate key winning, and errors that name the line. Text
 * written by IniFile must parse back to the same values. The digest is checked on fixed inputs and
 * on random data compared with the sha256sum tool's output.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "vardo/base/handle_table.h"
#include "vardo/base/ini.h"
#include "vardo/base/sha256.h"

TEST(Ini, ParsesSectionsEntriesAndComments) {
    // Both ";" and "#" start comment lines, "\r\n" ends a line like "\n", and entries before any
    // header go to the section named "".
    auto ini = vardo::parseIni("top = 1\n; note\n[adapter 0]\r\nbus = atapi \n# x\n\n[Device 0 1]\nvendor = \"  SPACED \"\nvendor=LAST\n");
    ASSERT_TRUE(ini);
    EXPECT_EQ(ini->find("")->get("TOP"), "1");
    EXPECT_EQ(ini->find("ADAPTER 0")->get("bus"), "atapi");
    // get returns the last value of a repeated key, while entries keeps both in order; entries[0]
    // still holds the first value, with its inner spaces kept and the quotes removed.
    EXPECT_EQ(ini->find("device 0 1")->get("vendor"), "LAST");
    EXPECT_EQ(ini->find("device 0 1")->entries[0].second, "  SPACED ");
    EXPECT_EQ(ini->find("missing"), nullptr);
}

TEST(Ini, ErrorsNameTheLine) {
    struct Case {
        const char* text;
        const char* error;
    } cases[] = {
        {"[ok]\n[broken\n", "line 2"},
        {"a = 1\njust words\n", "line 2"},
        {"= value\n", "line 1"},
    };
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(vardo::parseIni(c.text, &error)) << c.text;
        EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
}

TEST(Ini, TextComesBackAsWritten) {
    vardo::IniFile f;
    f.set("", "loose", "v");
    f.set("S", "blanks", "  both ends  ");
    // Edge blanks, quotes, "=" and ";" are values the writer must write so that parsing returns
    // them unchanged.
    f.set("S", "quoted", "\"q\"");
    f.set("S", "plain", "a = b ; c");
    f.set("S", "empty", "");
    auto back = vardo::parseIni(f.text());
    ASSERT_TRUE(back);
    for (const char* key : {"blanks", "quoted", "plain", "empty"})
        EXPECT_EQ(back->find("S")->get(key), f.find("S")->get(key)) << key;
    EXPECT_EQ(back->find("")->get("loose"), "v");
}

TEST(Sha256, KnownVectorsAndTheSystemTool) {
    EXPECT_EQ(vardo::sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(vardo::sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(vardo::sha256Hex("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
    // Lengths around the block and padding edges, checked against sha256sum.
    std::mt19937 rng(7);
    // These lengths straddle SHA-256's 64-byte block and its padding of one byte plus an 8-byte
    // length: 55 bytes fit in one block, while 56 need a second.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 1000u}) {
        std::string data(n, '\0');
        // The generator is seeded, so every run hashes the same bytes.
        for (auto& c : data) c = static_cast<char>(rng());
        char name[] = "/tmp/sha-XXXXXX";
        int fd = ::mkstemp(name);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, data.data(), n), static_cast<ssize_t>(n));
        ::close(fd);
        FILE* p = ::popen(("sha256sum " + std::string(name)).c_str(), "r");
        ASSERT_NE(p, nullptr);
        char out[65] = {};
        // sha256sum prints the 64 hex digits before the file name; only the digits are read, and
        // the 65th byte of out stays NUL to end the string.
        ASSERT_EQ(std::fread(out, 1, 64, p), 64u);
        ::pclose(p);
        ::unlink(name);
        EXPECT_EQ(vardo::sha256Hex(data), out) << n;
    }
}

TEST(HandleTable, IdsAreNeverReusedAndCapacityHolds) {
    // The third add returning 0 shows that 0 is the id for a failed add once two handles are held.
    vardo::HandleTable<int> table(1, 2);
    int32_t a = table.add(std::make_shared<int>(1));
    int32_t b = table.add(std::make_shared<int>(2));
    EXPECT_EQ(table.add(std::make_shared<int>(3)), 0);  // full
    ASSERT_TRUE(table.remove(a));
    EXPECT_EQ(table.get(a), nullptr);
    int32_t c = table.add(std::make_shared<int>(4));
    // The new id differs from both earlier ones, so the stale handle a stays dead: get and remove
    // both give null for it.
    EXPECT_NE(c, a);
    EXPECT_NE(c, b);
    EXPECT_EQ(*table.get(c), 4);
    EXPECT_EQ(table.remove(a), nullptr);
}
