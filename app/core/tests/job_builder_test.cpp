/*
 * Checks buildJob, which turns a JobSpec into a JobRecord or refuses it with an error text; the
 * spec holds a kind, source paths, recorder indices, a reader, copies and an action. Real files
 * are made in a temporary folder, so sources are measured and sorted by kind from their contents.
 * A built record must also survive encodeJobRecord followed by decodeJobRecord. A second test
 * feeds specs that each break one rule, and checks the kind names.
 */
#include <gtest/gtest.h>

#include "test_support.h"
#include "vardo/app/job_builder.h"
#include "vardo/app/job_file.h"

namespace vardo::app {
namespace {

// A WAV file of CD audio with `frames` sample frames.
std::vector<uint8_t> cdWav(uint32_t frames) {
    // Each frame is two 16-bit channels, 4 bytes, so the data chunk size is frames * 4.
    uint32_t data = frames * 4;
    std::vector<uint8_t> b = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0, 0,
                              1, 0, 2, 0, 0x44, 0xAC, 0, 0, 0x10, 0xB1, 2, 0, 4, 0, 16, 0, 'd', 'a', 't', 'a'};
    for (int i = 0; i < 4; ++i) b.push_back(uint8_t(data >> (8 * i)));
    b.resize(b.size() + data);
    // The RIFF size counts everything after its own 8-byte head, so it is filled in only once the
    // data has been appended.
    uint32_t riff = uint32_t(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + size_t(i)] = uint8_t(riff >> (8 * i));
    return b;
}

TEST(JobBuilder, SourcesLandWhereTheKindKeepsThem) {
    test::TempDir dir;
    // 588 * 75 + 1 frames are 176404 bytes. At 2352 bytes a sector that is 75 sectors and 4 bytes,
    // counted below as 76 sectors.
    test::writeBytes(dir / "a.wav", cdWav(588 * 75 + 1));
    test::writeBytes(dir / "t.iso", std::vector<uint8_t>(2048 * 10));
    std::filesystem::create_directory(dir / "docs");
    test::writeBytes(dir / "f.txt", {1});

    // Recorders given as {4, 1} come back sorted as 1, 4. The .iso track is 10 sectors of 2048
    // bytes and gets a 150-sector pregap.
    JobSpec audio{JobKind::Audio, {(dir / "a.wav").string(), (dir / "t.iso").string()}, {4, 1}, -1, 2, 4};
    auto job = buildJob(audio);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->kind, 5);
    EXPECT_EQ(job->trackCount, 2);
    EXPECT_EQ(job->tracks[0].sourceKind, 21u);
    EXPECT_EQ(job->tracks[0].lengthSectors, 76);
    EXPECT_EQ(job->tracks[1].sourceKind, 11u);
    EXPECT_EQ(job->tracks[1].lengthSectors, 10);
    EXPECT_EQ(job->tracks[1].pregap, 150u);
    EXPECT_EQ(job->recorderCount, 2);
    EXPECT_EQ(job->recorders[0], 1);
    EXPECT_EQ(job->recorders[1], 4);
    EXPECT_EQ(job->copies, 2);
    EXPECT_EQ(job->action, 4);
    EXPECT_EQ(job->cdWriteMethod, 3);

    JobSpec data{JobKind::Data, {(dir / "docs").string(), (dir / "f.txt").string()}, {}, -1, 1, 1};
    job = buildJob(data);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->entryCount, 2);
    EXPECT_EQ(job->entries, "\\docs\\*.*|" + (dir / "docs").string() + "/*.*|\r\n\\f.txt|" + (dir / "f.txt").string() + "|\r\n");
    EXPECT_EQ(job->volumeLabel, "<DATE_TIME>");

    JobSpec image{JobKind::Image, {(dir / "t.iso").string()}, {0}, -1, 1, 2};
    job = buildJob(image);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->imageFile, (dir / "t.iso").string());
    EXPECT_EQ(job->isTrackImage, -1);

    // Reader 1 is also listed as a recorder here, and the record comes back with copyViaHardDisk
    // -1.
    JobSpec copy{JobKind::Copy, {}, {0, 1}, 1, 2, 2};
    job = buildJob(copy);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->reader, 1);
    EXPECT_EQ(job->copyViaHardDisk, -1);
    // What is built saves as a valid job file.
    EXPECT_TRUE(decodeJobRecord(*encodeJobRecord(*job)));
}

TEST(JobBuilder, RefusesWhatAJobCannotHold) {
    test::TempDir dir;
    test::writeBytes(dir / "x.mp2", {1});
    test::writeBytes(dir / "mono.wav", {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'});
    struct {
        const char* name;
        JobSpec request;
    } cases[] = {
        {"copies 0", {JobKind::Data, {}, {}, -1, 0, 1}},
        {"action 6", {JobKind::Data, {}, {}, -1, 1, 6}},
        {"verify only on data", {JobKind::Data, {}, {}, -1, 1, 5}},
        {"recorder twice", {JobKind::Data, {}, {1, 1}, -1, 1, 1}},
        {"negative recorder", {JobKind::Data, {}, {-1}, -1, 1, 1}},
        {"missing source", {JobKind::Data, {(dir / "none").string()}, {}, -1, 1, 1}},
        {"unknown audio type", {JobKind::Audio, {(dir / "x.mp2").string()}, {}, -1, 1, 1}},
        {"not CD audio", {JobKind::Audio, {(dir / "mono.wav").string()}, {}, -1, 1, 1}},
        {"two images", {JobKind::Image, {(dir / "x.mp2").string(), (dir / "x.mp2").string()}, {}, -1, 1, 1}},
        {"stream with a source", {JobKind::Stream, {(dir / "x.mp2").string()}, {}, -1, 1, 1}},
    };
    // Every spec must both fail and leave a non-empty error text.
    for (const auto& c : cases) {
        std::string error;
        EXPECT_FALSE(buildJob(c.request, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
    }
    EXPECT_EQ(jobKindFromName("videocd"), JobKind::VideoCd);
    // Names match in lower case only, so "Data" is not found.
    EXPECT_FALSE(jobKindFromName("Data"));
    // Kind 8, which the job file tests treat as a legacy data kind, is also named "data".
    EXPECT_EQ(jobKindName(8), "data");
}

}  // namespace
}  // namespace vardo::app
