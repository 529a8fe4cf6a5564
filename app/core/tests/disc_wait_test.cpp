#include "vardo/app/disc_wait.h"

#include <gtest/gtest.h>

#include "run_fakes.h"
#include "vardo/app/drive_manager.h"

namespace vardo::app {
namespace {

constexpr int32_t kReady = 17, kNotReady = -2;
constexpr int32_t kEject = int32_t(0x80000001u);

TEST(DiscWait, EachWantedKindAcceptsItsDiscsOnly) {
    struct Case {
        int32_t kind;
        bool blank, written, blankOrAppendable;
    };
    const Case cases[] = {
        {187, true, false, true},   // blank
        {209, false, true, false},  // closed data disc
        {213, false, true, true},   // appendable kinds
        {216, false, true, true},  {217, false, true, true}, {162, false, true, true}, {248, false, true, true},
        {161, false, true, false},  // closed audio disc
        {0, false, false, false},   // nothing described
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(discIsWanted(c.kind, DiscWanted::Blank), c.blank);
        EXPECT_EQ(discIsWanted(c.kind, DiscWanted::Written), c.written);
        EXPECT_EQ(discIsWanted(c.kind, DiscWanted::BlankOrAppendable), c.blankOrAppendable);
    }
}

class DiscWaitTest : public ::testing::Test {
protected:
    void SetUp() override { drive.engineDrive = 4; }
    runtest::FakeDrive& fake() { return engine.drives[4]; }
    runtest::FakeEngine engine;
    DriveRecord drive;
};

// A drive left not ready for more than 10 s has its tray opened for the operator, and the
// count starts again; a ready drive is never opened for that.
TEST_F(DiscWaitTest, ADriveNotReadyPastTenSecondsGetsItsTrayOpenedAndTheCountRestarts) {
    fake().testDefault = kNotReady;
    DiscWait wait(engine, 1, drive, DiscWanted::Written);
    for (int ping = 1; ping <= 8; ++ping) {
        EXPECT_FALSE(wait.ping());
        // 3 s a ping: 12 s after the fourth ping, 24 s after the eighth.
        const size_t opened = ping >= 8 ? 2 : ping >= 4 ? 1 : 0;
        EXPECT_EQ(fake().trayMoves.size(), opened) << "ping " << ping;
    }
    EXPECT_EQ(fake().trayMoves.front(), kEject);
}

TEST_F(DiscWaitTest, AWrongDiscIsEjectedAndTheWantedOneEndsTheWait) {
    fake().disc.discKind = 187;  // blank, while a disc to copy is wanted
    DiscWait wait(engine, 1, drive, DiscWanted::Written);
    EXPECT_FALSE(wait.ping());
    EXPECT_EQ(wait.lastDiscKind(), 187);
    ASSERT_EQ(fake().trayMoves.size(), 1u);
    EXPECT_EQ(fake().trayMoves[0], kEject);

    fake().disc.discKind = 209;
    EXPECT_TRUE(wait.ping());
    EXPECT_EQ(wait.lastDiscKind(), 209);
    EXPECT_EQ(fake().trayMoves.size(), 1u) << "the wanted disc stays in";
}

// The first answer after a disc change reports the change (unit attention); the wait must
// not take it for a drive that is not ready.
TEST_F(DiscWaitTest, TheChangeReportBeforeReadyIsNotCountedAsNotReady) {
    fake().testAnswers = {24, kReady};
    fake().disc.discKind = 187;
    DiscWait wait(engine, 1, drive, DiscWanted::Blank);
    EXPECT_TRUE(wait.ping());
    EXPECT_TRUE(fake().trayMoves.empty());
}

TEST_F(DiscWaitTest, AnUnreadableDiscIsEjected) {
    fake().discResult = -14;
    DiscWait wait(engine, 1, drive, DiscWanted::BlankOrAppendable);
    EXPECT_FALSE(wait.ping());
    EXPECT_EQ(wait.lastDiscKind(), 0);
    EXPECT_EQ(fake().trayMoves.size(), 1u);
}

}  // namespace
}  // namespace vardo::app
