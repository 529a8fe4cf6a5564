// Drive nodes that exist but do not open: found by probing, and told in the user's words.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>

#include "test_support.h"
#include "vardo/app/device_access.h"

namespace vardo::app {
namespace {

TEST(DeviceAccess, ClosedNodesAreToldWithReasonAndGroup) {
    const ClosedNode denied{"/dev/sr0", EACCES, "cdrom"};
    EXPECT_EQ(closedNodeText(denied), "/dev/sr0: Permission denied (only members of the group \"cdrom\" may open it)");
    EXPECT_EQ(closedNodeTextJa(denied), "/dev/sr0 を開けません: アクセス権がありません（グループ「cdrom」のユーザーだけが使えます）");
    EXPECT_EQ(closedNodeTextJa({"/dev/sg1", EBUSY, ""}), "/dev/sg1 を開けません: ほかのプログラムが使用中です");
    const ClosedNode both[] = {denied, {"/dev/sg0", EACCES, "cdrom"}};
    EXPECT_EQ(noDrivesText(both), "CDまたはDVDドライブが見つかりませんでした。\n" + closedNodeTextJa(both[0]) + "\n" +
                                      closedNodeTextJa(both[1]));
    EXPECT_EQ(noDrivesText({}), "CDまたはDVDドライブが見つかりませんでした。");
}

TEST(DeviceAccess, ProbingSkipsMissingNumbersAndNodesThatAreNoAccessProblem) {
    test::TempDir dir;
    const std::string prefix = (dir / "sr").string();
    // sr0 opens; sr1 is missing; sr2 is a socket, which open refuses with ENXIO like a
    // drive that is gone: none of them is a node this user is kept from.
    std::ofstream(prefix + "0") << "x";
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string socketPath = prefix + "2";
    ASSERT_LT(socketPath.size(), sizeof addr.sun_path);
    socketPath.copy(addr.sun_path, socketPath.size());
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const NodeFamily family[] = {{prefix, 4, false}};
    EXPECT_TRUE(closedDriveNodes(family).empty());
    // A node without read permission is one, unless the super-user runs this.
    std::ofstream(prefix + "3") << "x";
    ::chmod((prefix + "3").c_str(), 0);
    const auto closed = closedDriveNodes(family);
    if (::geteuid() == 0) {
        EXPECT_TRUE(closed.empty());
    } else {
        ASSERT_EQ(closed.size(), 1u);
        EXPECT_EQ(closed[0].path, prefix + "3");
        EXPECT_EQ(closed[0].error, EACCES);
        EXPECT_FALSE(closed[0].group.empty());
    }
    ::close(s);
}

}  // namespace
}  // namespace vardo::app
