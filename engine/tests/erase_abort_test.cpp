// An erase whose drives never come back from an immediate BLANK ends on the program's abort:
// the operation and each drive report 81, instead of a wait without end.
#include <chrono>
#include <thread>

#include "engine_fixture.h"

using namespace qo;
using namespace qo::test;

namespace {

class EraseAbort : public EngineTest {
protected:
    void SetUp() override {
        start({knownRecorder(0), knownRecorder(1)});
        Completion good;
        good.status = Completion::Status::Good;
        bus->script(0xA1, [good](const Command&, std::span<uint8_t>) { return good; });
        // Long write in progress, for ever.
        bus->script(0x51, [](const Command&, std::span<uint8_t>) { return checkCondition(2, 0x04, 0x07); });
    }

    static int32_t statusAfter(int32_t ctx, std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int32_t status = kStatusRunning;
        while (status == kStatusRunning && std::chrono::steady_clock::now() < end) {
            status = Qo_GetStatus(ctx, 0, nullptr, nullptr);
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return status;
    }
};

}  // namespace

TEST_F(EraseAbort, AbortEndsTheWaitOnEveryDrive) {
    const int32_t ctx = Qo_NewContext();
    ASSERT_GT(ctx, 0);
    const int32_t drives[] = {1, 2};
    ASSERT_EQ(Qo_EraseDisc(ctx, 2, drives, 0x1), 78);
    EXPECT_EQ(statusAfter(ctx, std::chrono::milliseconds(300)), kStatusRunning) << "the drives are still busy";
    EXPECT_EQ(Qo_GetDriveStatus(ctx, 1, nullptr, nullptr), kStatusRunning);
    EXPECT_EQ(Qo_GetStatus(ctx, 1, nullptr, nullptr), kStatusRunning);  // the program's abort
    EXPECT_EQ(statusAfter(ctx, std::chrono::milliseconds(5000)), kStatusAborted);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, 1, nullptr, nullptr), kStatusAborted);
    EXPECT_EQ(Qo_GetDriveStatus(ctx, 2, nullptr, nullptr), kStatusAborted);
    Qo_FreeContext(ctx);
}
