// A test that brings the engine up on a FakeBus and takes it down again afterwards.
#pragma once
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "fake_bus.h"
#include "frame/engine.h"
#include "qo_api.h"

namespace qo::test {

class EngineTest : public ::testing::Test {
protected:
    std::shared_ptr<FakeBus> bus;
    int32_t driveCount = 0;

    void start(std::vector<FakeDevice> devices, uint32_t graceMs = 0, size_t maxEntries = 100) {
        bus = std::make_shared<FakeBus>(std::move(devices), graceMs, maxEntries);
        ASSERT_EQ(Engine::instance().initWith(bus), 86);
        driveCount = Qo_ScanDrives();
        ASSERT_GE(driveCount, 0);
    }

    // Waits until a context's operation has ended.
    static int32_t waitForEnd(int32_t ctx) {
        for (int i = 0; i < 500; ++i) {
            auto c = Engine::instance().contexts().get(ctx);
            if (!c || c->status != kStatusRunning) return c ? c->status.load() : -12;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return kStatusRunning;
    }

    void TearDown() override {
        if (bus) bus->release();
        std::vector<int32_t> ids;
        Engine::instance().contexts().forEach([&](int32_t id, const OperationContext&) { ids.push_back(id); });
        for (int32_t id : ids) {
            waitForEnd(id);
            Qo_GetStatus(id, 0, nullptr, nullptr);
            Engine::instance().contexts().remove(id);
        }
        Qo_End();
        Engine::instance().setSystemFamily(SystemFamily::Nt);
    }
};

// A plain CD-RW recorder of the table on adapter 0.
inline FakeDevice knownRecorder(uint8_t target = 0) {
    FakeDevice d;
    d.target = target;
    d.vendor = "HP";
    d.product = "CD-Writer+ 9100c";
    d.capabilitiesPage = capabilitiesPage(false, 1, false);
    return d;
}

}  // namespace qo::test
