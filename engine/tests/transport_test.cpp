// Pieces of the SG_IO transports that need no device: list order and claim counting.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <unistd.h>

#include "transport/adapter_order.h"
#include "transport/sr_transport.h"

namespace qo {
namespace {

FoundDevice dev(uint8_t adapter, uint8_t target, const char* path) {
    FoundDevice d;
    d.adapter = adapter;
    d.target = target;
    d.path = path;
    return d;
}

TEST(AdapterOrder, GroupsByAdapterThenTarget) {
    // The result puts an adapter entry (isAdapter set) before each adapter's devices, adapters
    // ascending and targets ascending within each; "a" and "e" share adapter 1, target 3 and stay
    // in input order.
    auto out = orderByAdapter({dev(1, 3, "a"), dev(0, 2, "b"), dev(1, 0, "c"), dev(0, 1, "d"), dev(1, 3, "e")});
    std::vector<std::string> seen;
    for (const auto& d : out) seen.push_back(d.isAdapter ? "A" + std::to_string(d.adapter) : d.path);
    EXPECT_EQ(seen, (std::vector<std::string>{"A0", "d", "b", "A1", "c", "a", "e"}))
        << "equal keys keep the order found";
    EXPECT_TRUE(orderByAdapter({}).empty());
}

// A failed open returns -30 and leaves the count alone. Each release lowers the count but returns
// -3 while a claim remains, so two claims need two releases; only the last returns 1 and closes
// both handles.
TEST(SrClaim, CountRisesOnlyWhenTheDeviceOpened) {
    SrTransport t;
    DeviceNode missing;
    missing.path = "/nonexistent/sr9";
    EXPECT_EQ(t.claim(missing, 0, true), -30);
    EXPECT_EQ(missing.claimCount, 0);
    EXPECT_EQ(t.claim(missing, 0, false), -3) << "nothing to release";
    EXPECT_EQ(missing.claimCount, 0);

    DeviceNode node;
    node.path = "/dev/null";
    // /dev/null stands in for a device that opens.
    EXPECT_EQ(t.claim(node, 0, true), 1);
    EXPECT_EQ(t.claim(node, 0, true), 1);
    EXPECT_EQ(node.claimCount, 2);
    EXPECT_TRUE(node.deviceHandle) << "kept open between commands while claimed";
    EXPECT_EQ(t.claim(node, 0, false), -3) << "a claim is still outstanding";
    EXPECT_EQ(t.claim(node, 0, false), 1);
    EXPECT_EQ(node.claimCount, 0);
    EXPECT_FALSE(node.deviceHandle);
    EXPECT_FALSE(node.claimHandle);
}

TEST(BusType, FromTheHostDriverName) {
    // The process id keeps this fake sysfs tree apart from other test runs sharing the temp
    // folder.
    auto root = std::filesystem::temp_directory_path() / ("qo_sysfs_" + std::to_string(::getpid()));
    for (auto [host, name] : {std::pair{0, "ahci"}, {1, "mpt3sas"}, {2, "pata_via"}}) {
        auto dir = root / "class/scsi_host" / ("host" + std::to_string(host));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "proc_name") << name << "\n";
    }
    // ahci and pata_via map to ATAPI, mpt3sas to SCSI; a host with no proc_name file falls back to
    // SCSI.
    EXPECT_EQ(busTypeOfHost(0, root.string()), kBusAtapi);
    EXPECT_EQ(busTypeOfHost(1, root.string()), kBusScsi);
    EXPECT_EQ(busTypeOfHost(2, root.string()), kBusAtapi);
    EXPECT_EQ(busTypeOfHost(7, root.string()), kBusScsi) << "an undescribed host";
    std::filesystem::remove_all(root);
}

}  // namespace
}  // namespace qo
