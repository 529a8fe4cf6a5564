// A test suite on one drive service bench: the bench made once for the suite, a fresh
// operation context for each test, and the poll of an operation to its end.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "pressed_disc_bench.h"
#include "qo_api.h"

namespace qo::test {

class BenchFixture : public ::testing::Test {
protected:
    static inline std::unique_ptr<PressedDiscBench> bench;
    static inline bool ready = false;
    static inline std::string setupError = "the bench was not set up";

    // Starts the service once every device has its disc; those named in `withoutDisc` have none.
    static void startWith(const std::vector<BenchDevice>& devices, const std::set<std::string>& withoutDisc = {}) {
        for (const auto& d : devices)
            if (d.disc.empty() && !withoutDisc.count(d.name)) {
                setupError = "QoHelper could not make the disc of " + d.name;
                return;
            }
        ready = bench->start(devices, &setupError);
    }
    static void TearDownTestSuite() { bench.reset(); }

    void SetUp() override {
        // The outside tools are part of the test set-up (scripts/packages.txt): missing ones fail.
        ASSERT_TRUE(ready) << setupError;
        ctx = Qo_NewContext();
        ASSERT_GT(ctx, 0);
    }
    void TearDown() override {
        if (ctx > 0) Qo_FreeContext(ctx);
    }

    // Polls the operation to its end, as the program does.
    static int32_t waitForEnd(int32_t c) {
        int32_t status = 80;
        for (int i = 0; i < 3000 && status == 80; ++i) {
            status = Qo_GetStatus(c, 0, nullptr, nullptr);
            if (status == 80) std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return status;
    }

    int32_t ctx = 0;
};

}  // namespace qo::test
