// Streaming the image: request sizes, the end of the image, restarts and closes at any
// moment, block forms.
#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "api_tree.h"

using namespace mastest;

namespace {

// A small tree whose image has several directories and files of a few sectors.
void fill(ApiTree& t, const ScratchDir& dir) {
    ASSERT_EQ(t.folder("\\"), kOk);
    ASSERT_EQ(t.folder("\\d\\"), kOk);
    for (int i = 0; i < 6; ++i) {
        fs::path f = dir / ("src" + std::to_string(i));
        writeFile(f, patternBytes(1000u + 3000u * i, i));
        ASSERT_EQ(t.file((i % 2 ? "\\d\\f" : "\\f") + std::to_string(i) + ".bin", f), kOk);
    }
}

TEST(ImageStream, SameBytesWhateverTheRequestSize) {
    ScratchDir dir;
    ApiTree t(dir, 1028);
    fill(t, dir);
    ASSERT_EQ(t.layout(), kOk);
    int32_t last = 0;
    std::string whole = t.stream(t.total() + 10, &last);
    EXPECT_EQ(last, kComplete);
    ASSERT_EQ(whole.size(), size_t(t.total()) * 2048);

    int32_t dummy[1];
    int32_t delivered = -1;
    EXPECT_EQ(ReadImageSectors(t.id(), 1, dummy, &delivered), -1006);
    EXPECT_EQ(delivered, 0);

    for (int32_t chunk : {1, 7}) {
        int32_t total = 0;
        ASSERT_EQ(RestartImage(t.id(), "TEST", "PUBLISHER", "PREPARER", "APP", &total), kOk);
        EXPECT_EQ(total, t.total());
        EXPECT_EQ(t.stream(chunk), whole) << "chunk " << chunk;
    }
    auto image = extract(dir, whole);
    ASSERT_EQ(image.tool.exitCode, 0) << image.tool.output;
    EXPECT_EQ(readFile(image.tree / "d" / "f5.bin"), readFile(dir / "src5"));
}

TEST(ImageStream, LastRequestGetsTheRemainderThenTheImageIsComplete) {
    ScratchDir dir;
    ApiTree t(dir, 1);
    fill(t, dir);
    ASSERT_EQ(t.layout(), kOk);
    std::string buffer(size_t(t.total()) * 2048, '\0');
    int32_t delivered = 0;
    ASSERT_EQ(ReadImageSectors(t.id(), t.total() - 3, buffer.data(), &delivered), kOk);
    EXPECT_EQ(delivered, t.total() - 3);
    EXPECT_EQ(ReadImageSectors(t.id(), 100, buffer.data(), &delivered), kComplete);
    EXPECT_EQ(delivered, 3);
    EXPECT_EQ(ReadImageSectors(t.id(), 100, buffer.data(), &delivered), -1006);
}

TEST(ImageStream, RefusesToStreamBeforeTheLayout) {
    ScratchDir dir;
    ApiTree t(dir, 1028);
    fill(t, dir);
    char buffer[2048];
    int32_t delivered = -1;
    // Nothing is laid out, so no build thread could ever answer: no wait at all.
    EXPECT_EQ(ReadImageSectors(t.id(), 1, buffer, &delivered), -1006);
    EXPECT_EQ(delivered, 0);
}

TEST(ImageStream, RestartOrCloseWhileTheBuildThreadWaits) {
    ScratchDir dir;
    ApiTree t(dir, 1028);
    fill(t, dir);
    ASSERT_EQ(t.layout(), kOk);
    const std::string whole = t.stream(64);

    int32_t total = 0;
    ASSERT_EQ(RestartImage(t.id(), "TEST", "PUBLISHER", "PREPARER", "APP", &total), kOk);
    std::string part(5 * 2048, '\0');
    int32_t delivered = 0;
    ASSERT_EQ(ReadImageSectors(t.id(), 5, part.data(), &delivered), kOk);
    // The build thread now waits for the next request: a restart stops it and begins again.
    ASSERT_EQ(RestartImage(t.id(), "TEST", "PUBLISHER", "PREPARER", "APP", &total), kOk);
    EXPECT_EQ(t.stream(3), whole);

    ASSERT_EQ(RestartImage(t.id(), "TEST", "PUBLISHER", "PREPARER", "APP", &total), kOk);
    ASSERT_EQ(ReadImageSectors(t.id(), 5, part.data(), &delivered), kOk);
    auto closing = std::async(std::launch::async, [&] { return t.close(); });
    ASSERT_EQ(closing.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_EQ(closing.get(), kOk);
}

TEST(ImageStream, XaBlocksOfBothForms) {
    ScratchDir dir;
    ApiTree full(dir, 1284), shortForm(dir, 1284);
    fill(full, dir);
    fill(shortForm, dir);
    ASSERT_EQ(full.layout(0, 1), kOk);
    ASSERT_EQ(shortForm.layout(0, 0), kOk);
    ASSERT_EQ(full.total(), shortForm.total());
    std::string a = full.stream(9), b = shortForm.stream(9);
    ASSERT_EQ(a.size(), size_t(full.total()) * 2336);
    ASSERT_EQ(b.size(), size_t(full.total()) * 2332);
    // The short form is the first 2332 bytes of each block (the layout times may differ
    // by a second, so compare a block past the descriptors: the first file's).
    size_t block = size_t(full.total()) - 1;
    EXPECT_EQ(a.substr(block * 2336, 2332), b.substr(block * 2332, 2332));
    EXPECT_EQ(static_cast<uint8_t>(a[block * 2336 + 2]), 0x89);  // end of file, end of record
}

}  // namespace
