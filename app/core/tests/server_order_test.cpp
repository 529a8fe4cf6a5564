// A server order's cleanup removes the order's own files by name, the image last: neighbours
// whose names a pattern would catch, files named with pattern characters and files outside
// the folder stay.
#include "vardo/app/server_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "test_support.h"

namespace vardo::app {
namespace {

namespace fs = std::filesystem;

// Checks an order's cleanup against a real folder. takenControlFile must change only the last
// letter of a control file's name. deleteServerOrder, given the folder and an order's image, label
// and control names, must return the canonical paths it removed, in this order: the control file
// or its taken form, then the label, then the pictures named after the image's base, and the image
// last. Each case rebuilds the same neighbours, and every file not listed as removed must still
// exist.
TEST(ServerOrder, TakenControlFileChangesTheLastLetter) {
    // For "/srv/JJRJ001.go" only the final "o" becomes "r"; an empty path stays empty.
    EXPECT_EQ(takenControlFile("/srv/JJRJ001.go"), fs::path("/srv/JJRJ001.gr"));
    EXPECT_EQ(takenControlFile(""), fs::path());
}

TEST(ServerOrder, CleanupDeletesExactlyTheOrdersFiles) {
    test::TempDir dir;
    const fs::path folder = dir / "server";
    // Near misses of the orders' names: RODE001.p0.png and RODE001.p12.bmp go, but RODE001.p.png,
    // RODE001.px.png and RODE0010.p0.png stay, so a picture is the exact base, ".p", at least one
    // digit and an extension.
    const std::vector<std::string> present = {
        "JJRJ001.gi", "JJRJ001.qof", "JJRJ001.gr", "JJRJ0010.gi", "JJRJ001.txt", "JJRJ002.gi", "JJRJ002.go",
        "JJRJ*.gi", "JJRJ*.gr", "JJRJ?01.gi", "[J]JRJ001.gi", "RODE001.gi", "other.dat", ".gi", "ab",
        "RODE001.p0.png", "RODE001.p12.bmp", "RODE001.p.png", "RODE001.px.png", "RODE0010.p0.png"};
    struct Case {
        const char* what;
        ServerOrder order;
        std::vector<std::string> removed;
    } cases[] = {
        {"an order with image, label and taken control file",
         {"JJRJ001.gi", "JJRJ001.qof", "JJRJ001.go"}, {"JJRJ001.gr", "JJRJ001.qof", "JJRJ001.gi"}},
        {"absolute names inside the folder", {"@/RODE001.gi", "", "@/JJRJ002.go"},
         {"JJRJ002.go", "RODE001.p0.png", "RODE001.p12.bmp", "RODE001.gi"}},
        {"an order's label pictures, named after its base", {"RODE001.gi", "", ""},
         {"RODE001.p0.png", "RODE001.p12.bmp", "RODE001.gi"}},
        {"a base name with pattern characters", {"JJRJ*.gi", "", "JJRJ*.go"}, {"JJRJ*.gr", "JJRJ*.gi"}},
        {"brackets and question marks are names too", {"[J]JRJ001.gi", "", "JJRJ?01.go"}, {"[J]JRJ001.gi"}},
        {"an empty order", {"", "", ""}, {}},
        {"an image name of two characters, which a pattern cut would make \"*\"", {"ab", "", ""}, {"ab"}},
        {"an image named only by its extension", {".gi", "", ""}, {".gi"}},
        {"names that leave the folder", {"../outside.gi", "@/../outside.qof", "sub/../../outside.go"}, {}},
        {"the folder itself and its parent", {".", "..", "/"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Earlier cases delete files, so the folder is rebuilt each time, with an empty "sub"
        // folder that the "sub/../../outside.go" name can pass through.
        fs::remove_all(folder);
        fs::create_directories(folder / "sub");
        for (const auto& name : present) std::ofstream(folder / name) << name;
        // These sit in the folder's parent, where the "../" names of the escaping case would land.
        for (const char* name : {"outside.gi", "outside.qof", "outside.gr"}) std::ofstream(dir / name) << name;
        ServerOrder order = c.order;
        for (std::string* s : {&order.image, &order.label, &order.control})
            if (s->starts_with("@")) *s = folder.string() + s->substr(1);
        std::vector<fs::path> expected;
        // Built from the canonical folder, so the comparison still holds when the temporary
        // folder's path passes through a symbolic link.
        for (const auto& name : c.removed) expected.push_back(fs::canonical(folder) / name);
        EXPECT_EQ(deleteServerOrder(folder, order), expected);
        for (const auto& name : present) {
            const bool gone = std::find(c.removed.begin(), c.removed.end(), name) != c.removed.end();
            EXPECT_EQ(fs::exists(folder / name), !gone) << name;
        }
        for (const char* name : {"outside.gi", "outside.qof", "outside.gr"}) EXPECT_TRUE(fs::exists(dir / name)) << name;
    }
}

TEST(ServerOrder, AnEmptyFolderSettingDeletesNothing) {
    test::TempDir dir;
    std::ofstream(dir / "JJRJ001.gi") << "x";
    EXPECT_TRUE(deleteServerOrder("", ServerOrder{(dir / "JJRJ001.gi").string(), "", ""}).empty());
    EXPECT_TRUE(fs::exists(dir / "JJRJ001.gi"));
}

}  // namespace
}  // namespace vardo::app
