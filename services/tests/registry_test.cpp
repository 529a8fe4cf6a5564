/*
 * Checks the registry emulation: binary and string values kept in an INI-style store file, the
 * exported block services over the user's store, the drive setting built on it, file-type
 * registration that writes a MIME package and a desktop entry, and the version-mark scan of
 * ReadFileInfo. ScopedUserFolders points the user's config and data folders into the test folder,
 * so the exported services write there; RegistryStore can also be opened on any file directly.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <sstream>

#include "qosub.h"
#include "registry_store.h"
#include "test_folder.h"

using qosub_test::ScopedUserFolders;
using qosub_test::TestFolder;

namespace {

// Reads a whole file into a string for substring checks.
std::string slurp(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

TEST(RegBlocks, RoundTripAndSizeRules) {
    TestFolder dir;
    ScopedUserFolders folders(dir.path());
    // The block holds a zero byte, 0xFF, =, a newline and a quote, each of which a text store must
    // encode to keep intact.
    const uint8_t block[6] = {0, 1, 0xFF, '=', '\n', '"'};
    EXPECT_EQ(WriteRegBlock("Software\\Quelto\\VardoCD", "Window", block, 6), 1);
    uint8_t back[6] = {};
    EXPECT_EQ(ReadRegBlock("Software\\Quelto\\VardoCD", "Window", back, 6), 1);
    EXPECT_EQ(0, std::memcmp(block, back, 6));
    // Reading needs the exact stored length: asking for 5 of the 6 bytes gives 0, while a missing
    // value or key gives -1.
    EXPECT_EQ(ReadRegBlock("Software\\Quelto\\VardoCD", "Window", back, 5), 0);
    EXPECT_EQ(ReadRegBlock("Software\\Quelto\\VardoCD", "Other", back, 6), -1);
    EXPECT_EQ(ReadRegBlock("Software\\Quelto\\Elsewhere", "Window", back, 6), -1);
    // Names that would break the store's syntax are refused, not written.
    EXPECT_EQ(WriteRegBlock("Bad]Key", "v", block, 1), -1);
    EXPECT_EQ(WriteRegBlock("Key", "a=b", block, 1), -1);
    EXPECT_EQ(WriteRegBlock("Key\n[HKCU\\X]", "v", block, 1), -1);
    // A null block with a non-zero length is refused.
    EXPECT_EQ(WriteRegBlock("Key", "v", nullptr, 3), -1);
    // An empty block is a value too.
    EXPECT_EQ(WriteRegBlock("Key", "empty", block, 0), 1);
    EXPECT_EQ(ReadRegBlock("Key", "empty", back, 0), 1);
    // The store file lands under the redirected config folder.
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "config/vardocd/registry.ini"));
}

TEST(RegistryStore, StringsKeepEveryCharacterAndOtherEntries) {
    TestFolder dir;
    qosub::RegistryStore store(dir.path() / "store.ini");
    // Leading and trailing spaces, quotes, backslashes, CR LF, ;, # and = all have meaning in INI
    // text; the round trip must keep each one.
    const std::string tricky = "  padded \"quoted\" \\back\r\nline; # not a comment = ";
    ASSERT_TRUE(store.writeString("HKCR\\AudioCD\\shell\\play\\command", "", tricky));
    ASSERT_TRUE(store.writeString("HKCR\\AudioCD\\shell\\play\\command", "Play", "\"x\""));
    ASSERT_TRUE(store.writeString("HKCU\\Other", "Name", "value"));
    EXPECT_EQ(store.readString("HKCR\\AudioCD\\shell\\play\\command", ""), tricky);
    // Key paths and value names are matched without regard to case.
    EXPECT_EQ(store.readString("hkcr\\audiocd\\SHELL\\play\\command", "play"), "\"x\"");
    // Removing one value leaves the key's other value and other keys in place.
    ASSERT_TRUE(store.remove("HKCR\\AudioCD\\shell\\play\\command", "Play"));
    EXPECT_EQ(store.readString("HKCR\\AudioCD\\shell\\play\\command", "Play"), std::nullopt);
    EXPECT_EQ(store.readString("HKCR\\AudioCD\\shell\\play\\command", ""), tricky);
    EXPECT_EQ(store.readString("HKCU\\Other", "Name"), "value");
    EXPECT_EQ(store.readBinary("HKCU\\Other", "Name"), std::nullopt);  // a string is not a block
}

TEST(RegistryStore, LeavesAStoreItCannotReadAlone) {
    TestFolder dir;
    auto file = dir.file("store.ini", std::vector<uint8_t>{'n', 'o', 't', ' ', 'i', 'n', 'i', '\n'});
    qosub::RegistryStore store(file);
    // A file that does not parse is refused for writing and left byte for byte as it was, not
    // replaced.
    EXPECT_FALSE(store.writeString("HKCU\\K", "v", "x"));
    EXPECT_EQ(slurp(file), "not ini\n");
    EXPECT_EQ(store.readString("HKCU\\K", "v"), std::nullopt);
}

TEST(RegistryStore, DecodingRefusesMalformedEntries) {
    // Stored values carry a type prefix: "b:" with pairs of hex digits, so an odd count or a
    // non-hex digit fails and an empty block is fine; "s:" with backslash escapes, so a lone
    // trailing backslash or an unknown escape fails. A value without a prefix decodes as neither.
    struct Case {
        const char* stored;
        bool binaryOk, stringOk;
    } cases[] = {
        {"b:00ff", true, false}, {"b:0", false, false},  {"b:zz", false, false}, {"s:a\\nb", false, true},
        {"s:a\\", false, false}, {"s:\\x", false, false}, {"plain", false, false}, {"b:", true, false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(qosub::RegistryStore::decodeBinary(c.stored).has_value(), c.binaryOk) << c.stored;
        EXPECT_EQ(qosub::RegistryStore::decodeString(c.stored).has_value(), c.stringOk) << c.stored;
    }
}

TEST(DriveSettingNT, KeepsTheAutoRunFlag) {
    TestFolder dir;
    ScopedUserFolders folders(dir.path());
    int32_t autoRun = 0;
    // 0 reads and 1 writes: with nothing stored the read gives 1, and after storing 0 the read
    // returns 0 over the 5 placed beforehand.
    EXPECT_EQ(DriveSettingNT(0, &autoRun), 1);
    EXPECT_EQ(autoRun, 1);  // nothing stored: the system default
    autoRun = 0;
    EXPECT_EQ(DriveSettingNT(1, &autoRun), 1);
    autoRun = 5;
    EXPECT_EQ(DriveSettingNT(0, &autoRun), 1);
    EXPECT_EQ(autoRun, 0);
}

TEST(ExtensionReg, WritesMimeTypeAndDesktopEntry) {
    TestFolder dir;
    ScopedUserFolders folders(dir.path());
    ASSERT_EQ(ExtensionReg(".qoj", "Quelto.Vardo15", "VardoCD Job", "/opt/vardocd/VardoCD \"%1\"",
                           "/opt/vardocd/job.png"),
              1);
    auto xml = slurp(dir.path() / "data/mime/packages/vardocdqoj.xml");
    // The MIME type comes from the program id, lower-cased with the dot turned into a dash behind
    // "application/x-".
    EXPECT_NE(xml.find("type=\"application/x-quelto-vardo15\""), std::string::npos);
    EXPECT_NE(xml.find("<glob pattern=\"*.qoj\"/>"), std::string::npos);
    auto desktop = slurp(dir.path() / "data/applications/vardocdqoj.desktop");
    // The quoted %1 of the command becomes %f in the Exec line.
    EXPECT_NE(desktop.find("Exec=/opt/vardocd/VardoCD %f\n"), std::string::npos) << desktop;
    EXPECT_NE(desktop.find("MimeType=application/x-quelto-vardo15;\n"), std::string::npos);
    auto store = qosub::RegistryStore::user();
    // Besides the desktop files, the association is recorded in the store as HKCR keys.
    EXPECT_EQ(store.readString("HKCR\\.qoj", ""), "Quelto.Vardo15");
    EXPECT_EQ(store.readString("HKCR\\Quelto.Vardo15\\Shell\\Open\\Command", ""), "/opt/vardocd/VardoCD \"%1\"");
    // A line break would add keys of its own to the desktop entry.
    EXPECT_EQ(ExtensionReg(".qof", "T", "Disc Face\nExec=rm -rf ~", "cmd", "icon"), 0);
    // The refused call leaves no desktop entry behind.
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "data/applications/vardocdqof.desktop"));
}

TEST(ReadFileInfo, FindsTheVersionMark) {
    TestFolder dir;
    // Taking 50 and 30 bytes keeps the embedded NULs; the first mark is followed by a NUL and the
    // second by the cut-off "1.2.", so only the last mark has four numbers.
    std::string body = std::string("junk VardoFileVersion:\0 more VardoFileVersion:1.2.x ", 50) +
                       std::string("VardoFileVersion:0.1.23.4\0tail", 30);
    auto f = dir.file("libX.so", std::vector<uint8_t>(body.begin(), body.end()));
    int32_t a = -1, b = -1, c = -1, d = -1;
    EXPECT_EQ(ReadFileInfo(f.c_str(), &a, &b, &c, &d), 1);
    EXPECT_EQ(std::vector<int32_t>({a, b, c, d}), std::vector<int32_t>({0, 1, 23, 4}));
    auto none = dir.file("none", 100);
    // Without a mark the result is 0 and the outputs are set to 0.
    EXPECT_EQ(ReadFileInfo(none.c_str(), &a, &b, &c, &d), 0);
    EXPECT_EQ(a, 0);
}
