// A streamed file replaces its target only when committed; a failed or abandoned write leaves
// the earlier file and no temporary file behind.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "vardo/base/streamed_file.h"

namespace fs = std::filesystem;

namespace {

// Reads the raw bytes of a file; gives empty text when the file does not exist.
std::string contents(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

// A non-owning view of the string, used only within a single call.
std::span<const uint8_t> bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

}  // namespace

TEST(StreamedFile, ReplacesOnlyWhenCommitted) {
    std::string t = (fs::temp_directory_path() / "qo_streamed_XXXXXX").string();
    const fs::path dir = ::mkdtemp(t.data());
    const fs::path target = dir / "out.bin";
    // Writes "old" as the earlier file, which must survive until commit.
    std::ofstream(target) << "old";
    {
        // The block ends without commit, so the destructor has to drop the pending data and its
        // temporary file.
        vardo::StreamedFile f;
        ASSERT_TRUE(f.open(target));
        ASSERT_TRUE(f.write(bytes("new data")));
        EXPECT_EQ(contents(target), "old") << "not in place before commit";
    }
    EXPECT_EQ(contents(target), "old") << "an abandoned write leaves the earlier file";
    {
        vardo::StreamedFile f;
        ASSERT_TRUE(f.open(target));
        ASSERT_TRUE(f.write(bytes("0123456789")));
        // writeAt overwrites bytes already written: at offset 2, "0123456789" becomes "01ab456789"
        // and the size stays 10.
        EXPECT_TRUE(f.writeAt(2, bytes("ab")));
        // Offset 9 plus 2 bytes would reach 11, past the 10 bytes written, so the call is refused
        // and nothing changes.
        EXPECT_FALSE(f.writeAt(9, bytes("xy"))) << "past what was written";
        EXPECT_EQ(f.size(), 10u);
        ASSERT_TRUE(f.commit());
    }
    EXPECT_EQ(contents(target), "01ab456789");
    EXPECT_EQ(std::distance(fs::directory_iterator(dir), fs::directory_iterator()), 1) << "no temporary file left";
    vardo::StreamedFile f;
    std::string error;
    // open fails when the target's folder does not exist, and fills in the reason.
    EXPECT_FALSE(f.open(dir / "missing" / "x.bin", &error));
    EXPECT_FALSE(error.empty());
    fs::remove_all(dir);
}
