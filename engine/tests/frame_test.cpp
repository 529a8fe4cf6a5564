// The engine frame: bring-up order, drive-list queries, contexts and the status protocol.
#include <atomic>

#include "engine_fixture.h"

namespace qo::test {
namespace {

using FrameTest = EngineTest;

// Until the fixture's start() brings the engine up there is no drive list, so calls that need one
// answer -2. A second Qo_Init after start() is refused the same way.
TEST_F(FrameTest, RefusesCallsOutOfOrder) {
    EXPECT_EQ(Qo_NewContext(), -2) << "no drive list before a scan";
    EXPECT_EQ(Qo_GetDriveKind(0), -2);
    start({knownRecorder()});
    EXPECT_EQ(Qo_Init(86), -2) << "second Qo_Init";
    // One recorder gives two entries: the adapter's row at index 0 and the recorder at index 1.
    ASSERT_EQ(driveCount, 2);
    EXPECT_EQ(Qo_GetDrive(1), 1);
    // An index past the end gives -4 from Qo_GetDrive, but -6 from the kind and class queries, for
    // indexes above the list and below zero alike.
    EXPECT_EQ(Qo_GetDrive(2), -4);
    EXPECT_EQ(Qo_GetDriveKind(2), -6);
    EXPECT_EQ(Qo_GetDriveClass(-1), -6);

    int32_t ctx = Qo_NewContext();
    ASSERT_GT(ctx, 0);
    // Qo_End is refused while any context lives, and the drive list survives the refusal. Only
    // after the context is freed does Qo_End tear the list down, so the kind query falls back to
    // -2.
    EXPECT_EQ(Qo_End(), -2) << "a context still exists";
    EXPECT_EQ(Qo_GetDriveKind(1), 6) << "Qo_End refused changes nothing";
    EXPECT_EQ(Qo_FreeContext(ctx), 1);
    EXPECT_EQ(Qo_End(), 1);
    EXPECT_EQ(Qo_GetDriveKind(1), -2);
}

TEST_F(FrameTest, TransportChoice) {
    // Qo_Init returns the transport it settled on: 3 is kept as given, and 0 becomes 86. Each open
    // is paired with one Qo_End, and an extra Qo_End answers -2.
    EXPECT_EQ(Qo_Init(0), 86) << "any other value: the pass-through";
    EXPECT_EQ(Qo_End(), 1);
    EXPECT_EQ(Qo_Init(3), 3);
    EXPECT_EQ(Qo_End(), 1);
    EXPECT_EQ(Qo_End(), -2) << "nothing open";

    // With the Win9x family set, Qo_Init refuses both 86 and 0 with -1. The helper grace period is
    // 12000 ms there against 20000 ms on Nt.
    Engine::instance().setSystemFamily(SystemFamily::Win9x);
    EXPECT_EQ(Qo_Init(86), -1);
    EXPECT_EQ(Qo_Init(0), -1);
    EXPECT_EQ(helperGraceMs(SystemFamily::Win9x), 12000u);
    EXPECT_EQ(helperGraceMs(SystemFamily::Nt), 20000u);
}

// A transport that cannot list makes the rescan fail with -8 without discarding the list from the
// earlier scan.
TEST_F(FrameTest, ScanFailsWhenTheTransportCannotList) {
    start({knownRecorder()});
    bus->failList = true;
    EXPECT_EQ(Qo_ScanDrives(), -8);
    EXPECT_EQ(Qo_GetDriveKind(1), 6) << "the previous list stays";
}

// The table holds 64 contexts, and the 65th gets -11. Freeing one opens a slot for a new context,
// while the freed handle itself stays invalid (-12), as does a handle that was never issued.
TEST_F(FrameTest, SixtyFourContextsAtMost) {
    start({knownRecorder()});
    std::vector<int32_t> ids;
    for (int i = 0; i < 64; ++i) {
        ids.push_back(Qo_NewContext());
        ASSERT_GT(ids.back(), 0) << i;
    }
    EXPECT_EQ(Qo_NewContext(), -11);
    EXPECT_EQ(Qo_FreeContext(ids[10]), 1);
    EXPECT_EQ(Qo_FreeContext(ids[10]), -12) << "a freed handle is dead";
    EXPECT_GT(Qo_NewContext(), 0);
    EXPECT_EQ(Qo_GetStatus(12345, 0, nullptr, nullptr), -12);
}

// start() returns 78 once the worker runs. After the worker ends, the thread is held until
// Qo_GetStatus reports the result. Until then a new start gives -19 and a free gives -17. That
// poll copies out progress[0] and totalSectors.
TEST_F(FrameTest, FinishedOperationIsFreedOnlyAfterAPoll) {
    start({knownRecorder()});
    int32_t ctx = Qo_NewContext();
    auto c = Engine::instance().contexts().get(ctx);
    EXPECT_EQ(Qo_GetStatus(ctx, 0, nullptr, nullptr), kStatusNeverStarted);
    ASSERT_EQ(c->start([](OperationContext& op) {
                  op.progress[0] = 40;
                  op.totalSectors = 100;
                  return 1;
              }),
              78);
    ASSERT_EQ(waitForEnd(ctx), 1);
    EXPECT_EQ(c->start([](OperationContext&) { return 1; }), -19) << "thread not yet released";
    EXPECT_EQ(Qo_FreeContext(ctx), -17);
    int32_t progress = -1, total = -1;
    EXPECT_EQ(Qo_GetStatus(ctx, 0, &progress, &total), 1);
    EXPECT_EQ(progress, 40);
    EXPECT_EQ(total, 100);
    EXPECT_EQ(Qo_FreeContext(ctx), 1);
}

TEST_F(FrameTest, AbortRequestStopsTheWorker) {
    start({knownRecorder()});
    int32_t ctx = Qo_NewContext();
    auto c = Engine::instance().contexts().get(ctx);
    ASSERT_EQ(c->start([](OperationContext& op) {
                  while (!op.abortNow) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  return kStatusAborted;
              }),
              78);
    // A poll with 0 leaves the abort flag clear. A poll with 1 raises abortNow, which the worker
    // loop watches, so it returns kStatusAborted.
    EXPECT_EQ(Qo_IsAbortRequested(ctx), 0);
    EXPECT_EQ(Qo_GetStatus(ctx, 0, nullptr, nullptr), kStatusRunning);
    EXPECT_EQ(Qo_GetStatus(ctx, 1, nullptr, nullptr), kStatusRunning);
    EXPECT_EQ(Qo_IsAbortRequested(ctx), 1);
    EXPECT_EQ(waitForEnd(ctx), kStatusAborted);
    EXPECT_EQ(Qo_GetStatus(ctx, 0, nullptr, nullptr), kStatusAborted);
    EXPECT_EQ(Qo_FreeContext(ctx), 1);
}

TEST_F(FrameTest, AbortOfAWriteWaitsForATrackThatAsksForIt) {
    start({knownRecorder()});
    int32_t ctx = Qo_NewContext();
    auto c = Engine::instance().contexts().get(ctx);
    c->disc.trackCount = 2;
    c->disc.tracks[1].state = kTrackPending;
    c->params.trackSourceFlags[1] = kTrackFlagAbortAfter;
    std::atomic<bool> finish{false};
    // The extra true starts the operation as a write. Track 1 is pending and flagged abort-after,
    // so an abort request sets abortAfterTrack instead of abortNow. The worker writes 7 into
    // progress[0], yet the poll reports 0.
    ASSERT_EQ(c->start(
                  [&finish](OperationContext& op) {
                      op.progress[0] = 7;
                      while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                      return 1;
                  },
                  true),
              78);
    int32_t progress = -1, total = -1;
    EXPECT_EQ(Qo_GetStatus(ctx, 1, &progress, &total), kStatusRunning);
    EXPECT_TRUE(c->abortAfterTrack);
    EXPECT_FALSE(c->abortNow);
    EXPECT_EQ(progress, 0) << "a write reports progress per drive";
    finish = true;
    waitForEnd(ctx);
}

TEST_F(FrameTest, CopyContextCopiesTheDiscButNotTheOperation) {
    start({knownRecorder()});
    int32_t a = Qo_NewContext(), b = Qo_NewContext();
    auto ca = Engine::instance().contexts().get(a), cb = Engine::instance().contexts().get(b);
    ca->disc.trackCount = 3;
    ca->disc.cdText = {1, 2, 3, 4};
    std::atomic<bool> finish{false};
    ASSERT_EQ(ca->start([&finish](OperationContext&) {
                  while (!finish) std::this_thread::sleep_for(std::chrono::milliseconds(1));
                  return 1;
              }),
              78);
    // The disc description is copied even while the source runs. The target gets no thread and
    // stays kStatusNeverStarted. Copying onto the running context is refused with -19.
    EXPECT_EQ(Qo_CopyContext(a, b), 1);
    EXPECT_EQ(cb->disc.trackCount, 3);
    EXPECT_FALSE(cb->threadSet()) << "the copy has no operation thread";
    EXPECT_EQ(cb->status, kStatusNeverStarted);
    EXPECT_EQ(Qo_CopyContext(b, a), -19) << "a running context is not overwritten";
    finish = true;
    waitForEnd(a);
    // This poll releases the finished thread. Without it the free below would return -17.
    Qo_GetStatus(a, 0, nullptr, nullptr);
    EXPECT_EQ(Qo_FreeContext(a), 1);
    // The CD-TEXT block is the copy's own: freeing the source leaves it intact (ASan checks).
    EXPECT_EQ(cb->disc.cdText, (std::vector<uint8_t>{1, 2, 3, 4}));
    EXPECT_EQ(Qo_CopyContext(a, b), -12);
}

TEST_F(FrameTest, RescanLeavesTheListOfARunningWorkerIntact) {
    start({knownRecorder(0), knownRecorder(1)});
    // The engine hands out a reference that keeps its drive list and transport alive. The entry
    // name and the list size still read back after a rescan and even after Qo_End.
    auto ref = Engine::instance().drive(2);
    ASSERT_TRUE(ref);
    std::string before = ref->entry().name;
    EXPECT_EQ(Qo_ScanDrives(), 3);
    EXPECT_EQ(Qo_End(), 1);
    // The worker's list and transport stay alive as long as it holds them.
    EXPECT_EQ(ref->entry().name, before);
    EXPECT_EQ(ref->list->size(), 3u);
}

}  // namespace
}  // namespace qo::test
