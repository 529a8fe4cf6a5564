// The drive service's device list past the 64 entries of one list block: a client gets every
// adapter and device, page by page, in bus order; page requests the service cannot serve are
// refused, and a bus larger than the service serves is refused when it is read.
#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <optional>

#include "fixtures.h"
#include "in_process_server.h"

using namespace qohelper;
using namespace qohelper::test;

namespace {

// One ATAPI adapter and `count` empty CD-ROM drives at targets 0 and up.
std::string busOf(size_t count) {
    std::string bus = "[adapter 0]\nbus = atapi\n";
    for (size_t t = 0; t < count; ++t) bus += "[device 0 " + std::to_string(t) + "]\nvendor = VARDO\nproduct = CD\n";
    return bus;
}

class DeviceList : public InProcessServer {
protected:
    void start(size_t devices) { serve(busOf(devices)); }
    // Sends a list request with `block` on a connection of its own: the number of entries in
    // the reply, or nothing when the service refuses the request.
    std::optional<size_t> rawList(std::span<const uint8_t> block) {
        const int fd = connectRaw();
        EXPECT_GE(fd, 0);
        const auto header = encodeFrameHeader({static_cast<uint32_t>(Request::ListDevices), uint32_t(block.size()), 0});
        ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);
        if (!block.empty()) ::send(fd, block.data(), block.size(), MSG_NOSIGNAL);
        std::vector<uint8_t> reply;
        std::array<uint8_t, 4096> chunk;
        pollfd p{fd, POLLIN, 0};
        while (::poll(&p, 1, 3000) > 0) {
            const ssize_t n = ::recv(fd, chunk.data(), chunk.size(), 0);
            if (n <= 0) break;
            reply.insert(reply.end(), chunk.begin(), chunk.begin() + n);
            if (reply.size() >= kFrameHeaderSize + kDeviceListSize) break;
        }
        ::close(fd);
        if (reply.size() < kFrameHeaderSize) return std::nullopt;
        auto h = decodeFrameHeader(std::span(reply).first(kFrameHeaderSize));
        if (!h || h->code != uint32_t(FrameStatus::Ok)) return std::nullopt;
        auto list = decodeDeviceList(std::span(reply).subspan(kFrameHeaderSize));
        return list ? std::optional<size_t>(list->size()) : std::nullopt;
    }
};

TEST_F(DeviceList, EveryEntryComesBackOnceInBusOrderWhateverTheCount) {
    // One page short of full, exactly full (a second, empty page ends it), and two pages.
    for (size_t devices : {62u, 63u, 96u}) {
        SCOPED_TRACE(devices);
        ASSERT_NO_FATAL_FAILURE(start(devices));
        Client client(socket.string());
        std::vector<DeviceEntry> list;
        ASSERT_EQ(client.listDevices(list, 3000), Client::Result::Ok) << client.lastError();
        ASSERT_EQ(list.size(), devices + 1);
        EXPECT_FALSE(list[0].isDevice);
        for (size_t t = 0; t < devices; ++t) {
            EXPECT_TRUE(list[t + 1].isDevice);
            EXPECT_EQ(list[t + 1].target, t);
        }
        stopServing();
    }
}

TEST_F(DeviceList, APageRequestIsFourBytesAndAPagePastTheEndIsEmpty) {
    ASSERT_NO_FATAL_FAILURE(start(96));
    const uint8_t past[4] = {200, 0, 0, 0}, odd[3] = {64, 0, 0};
    const uint8_t second[4] = {64, 0, 0, 0};
    EXPECT_EQ(rawList({}), std::optional<size_t>(64));
    EXPECT_EQ(rawList(second), std::optional<size_t>(33));
    EXPECT_EQ(rawList(past), std::optional<size_t>(0));
    EXPECT_EQ(rawList(odd), std::nullopt);
    // The service still serves the whole list after both.
    Client client(socket.string());
    std::vector<DeviceEntry> list;
    ASSERT_EQ(client.listDevices(list, 3000), Client::Result::Ok);
    EXPECT_EQ(list.size(), 97u);
}

TEST(DeviceListBus, ABusLargerThanTheServiceServesIsRefused) {
    TempDir dir;
    std::string why;
    EXPECT_TRUE(Service::fromBusText(busOf(kMaxBusEntries - 1), dir.path(), &why)) << why;
    EXPECT_FALSE(Service::fromBusText(busOf(kMaxBusEntries), dir.path(), &why));
    EXPECT_NE(why.find("more than 128 adapters and devices"), std::string::npos) << why;
}

}  // namespace
