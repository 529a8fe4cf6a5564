// The drive manager on the drive service's emulated bus, through the real engine library:
// drives of several classes on two adapters and both buses, a reader outside the drive
// table and a tape drive that the program leaves out.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include "service_bus.h"
#include "vardo/app/qo_bindings.h"
#include "vardo/app/startup.h"

namespace vardo::app {
namespace {

const char* kBus = R"([adapter 0]
bus = atapi
[adapter 1]
bus = scsi
[device 0 0]
vendor = HP
product = CD-Writer+ 9100c
revision = 1.0a
reads = cd
writes = cd
[device 0 1]
vendor = PIONEER
product = DVD-RW  DVR-103
revision = 1.10
reads = cd,dvd
writes = cd,dvd
[device 0 3]
vendor = ACME
product = DVD-ROM X1
revision = 2 0
reads = cd,dvd
writes = none
[device 1 2]
vendor = TEAC
product = CD-R55S
revision = 1.0E
reads = cd
writes = cd
[device 1 5]
type = tape
vendor = QUANTUM
product = DLT8000
revision = 0232
)";

class DriveServiceBus : public test::ServiceBusTest {
protected:
    void SetUp() override {
        if (!built({"QoHelper", "libQo.so"})) GTEST_SKIP() << bin << " lacks the drive service or the engine";
        serve(kBus);
    }
};

TEST_F(DriveServiceBus, BringUpClassifiesAndLabelsTheDrives) {
    // The engine keeps some state in its globals after Qo_End; unloading it would leave that
    // unreachable and the leak checker would blame this test, so the libraries stay resident.
    for (const char* lib : {"libQo.so", "libQoMas.so", "libQoWave.so"}) ::dlopen((bin / lib).c_str(), RTLD_NOW);
    QoBindings qo;
    std::string error;
    ASSERT_TRUE(qo.load(bin, &error)) << error;
    auto engine = makeQoDriveEngine(qo);
    test::ScriptedPrompter p;
    std::vector<std::string> progress;
    BringUpUi ui{[&](std::string_view t) { progress.emplace_back(t); }, {}, {}};
    BringUpOptions options;
    options.diagnosticStart = true;  // no pauses
    auto state = bringUpEngine(*engine, options, p, ui);
    ASSERT_TRUE(state) << (p.told.empty() ? "" : p.told[0]);
    EXPECT_EQ(state->transport, 2);
    EXPECT_TRUE(p.told.empty()) << p.told[0];
    std::string report = driveManagerReport(state->drives);
    const auto& d = state->drives.drives;
    struct Row {
        const char* fullLabel;
        const char* typeColumn;
        int32_t icon;
        const char* note;
    } expected[] = {
        {"Host:0 ID:0 - HP CD-Writer+ 9100c", "CD-RW", 5, "CD TEXT読み書き対応"},
        {"Host:0 ID:1 - Pioneer DVD-RW DVR-103", "CD-RW/DVD-RW", 9, "CD TEXT読み書き対応"},
        {"Host:0 ID:3 - Acme DVD-ROM X1", "DVD-ROM", 1, ""},
        {"Host:1 ID:2 - Teac CD-R55S", "CD-R (Scsi)", 3, "CD TEXT読み書き対応"},
    };
    // The tape drive is no optical drive: the program leaves it out.
    ASSERT_EQ(d.size(), std::size(expected)) << report;
    for (size_t i = 0; i < d.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(fullLabel(d[i]), expected[i].fullLabel);
        EXPECT_EQ(typeColumnText(d[i]), expected[i].typeColumn);
        EXPECT_EQ(d[i].icon, expected[i].icon);
        EXPECT_EQ(capabilityNote(d[i]), expected[i].note);
    }
    EXPECT_EQ(d[0].revision, "1.0a");
    EXPECT_EQ(d[3].revision, "1.0E");
    EXPECT_EQ(state->drives.counters, (std::array<int32_t, kCategoryCount>{0, 1, 1, 0, 1, 0, 1}));
    EXPECT_TRUE(state->drives.anyRecorder());
    EXPECT_EQ(engine->freeContext(state->mainContext), 1);
    EXPECT_EQ(engine->end(), 1);
}

}  // namespace
}  // namespace vardo::app
