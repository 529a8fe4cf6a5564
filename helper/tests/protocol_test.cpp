// The helper-driver blocks byte for byte, and the checks that keep a bad block out.
#include <gtest/gtest.h>

#include <cstring>
#include <sys/socket.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>

#include "qohelper_protocol.h"

using namespace qohelper;

// Encodes one request with a distinct value in nearly every field, checks where those bytes land
// in the fixed 69-byte block, and decodes it back. Multi-byte numbers are little-endian: timeoutMs
// 0x11223344 fills bytes 3..6 as 44 33 22 11, so b[3] is 0x44 and b[6] is 0x11.
TEST(CommandBlock, FieldsSitAtTheirOffsets) {
    CommandRequest r;
    r.adapter = 3;
    r.target = 5;
    r.timeoutMs = 0x11223344;
    r.cdbLength = 10;
    r.cdb = {0x28, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    r.direction = Direction::FromDevice;
    // 0x00010800 lands at bytes 25..28 as 00 08 01 00, which is what b[25..27] check; FromDevice
    // shows up as 1 in the direction byte at 24.
    r.dataLength = 0x00010800;
    r.completionStatus = 0x0402;
    r.sense[2] = 0x05;
    r.sense[12] = 0x24;
    auto b = encodeCommandRequest(r);
    ASSERT_EQ(b.size(), 69u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[1], 5);
    EXPECT_EQ(b[2], 0);
    EXPECT_EQ(b[3], 0x44);  // time-out, little-endian at 3
    EXPECT_EQ(b[6], 0x11);
    EXPECT_EQ(b[7], 10);
    EXPECT_EQ(b[8], 0x28);
    // The command bytes start at 8, so the tenth one, 9, sits at 17.
    EXPECT_EQ(b[17], 9);
    EXPECT_EQ(b[24], 1);
    EXPECT_EQ(b[25], 0x00);
    EXPECT_EQ(b[26], 0x08);
    EXPECT_EQ(b[27], 0x01);
    EXPECT_EQ(b[33], 0x02);  // completion status at 33
    EXPECT_EQ(b[34], 0x04);
    // The completion status 0x0402 is stored low byte first at 33..34, and sense[i] sits at byte
    // 37 + i.
    EXPECT_EQ(b[37 + 2], 0x05);  // sense at 37
    EXPECT_EQ(b[37 + 12], 0x24);
    auto back = decodeCommandRequest(b);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->timeoutMs, r.timeoutMs);
    EXPECT_EQ(back->dataLength, r.dataLength);
    EXPECT_EQ(back->cdb, r.cdb);
    EXPECT_EQ(back->sense, r.sense);
}

// Each case starts from a valid block, spoils one byte and expects the decoder both to refuse it
// and to fill in a non-empty reason. Writing 0x10 to byte 28, the top byte of the little-endian
// data length, makes that length at least 0x10000000.
TEST(CommandBlock, RefusesWhatCannotBeRun) {
    CommandRequest good;
    good.cdbLength = 6;
    struct Case {
        const char* what;
        void (*spoil)(std::array<uint8_t, 69>&);
    };
    const Case cases[] = {
        {"command length 7", [](auto& b) { b[7] = 7; }},
        {"direction 3", [](auto& b) { b[24] = 3; }},
        {"data length above the limit", [](auto& b) { b[28] = 0x10; }},
        {"data without a direction", [](auto& b) { b[25] = 1; }},
    };
    // Every case encodes afresh, so only one spoiled byte is in play at a time.
    for (const auto& c : cases) {
        auto b = encodeCommandRequest(good);
        c.spoil(b);
        std::string why;
        EXPECT_FALSE(decodeCommandRequest(b, &why)) << c.what;
        EXPECT_FALSE(why.empty()) << c.what;
    }
    auto b = encodeCommandRequest(good);
    // A block one byte short of 69 is refused before any field is read.
    EXPECT_FALSE(decodeCommandRequest(std::span<const uint8_t>(b.data(), 68)));
}

// 2564 bytes is a 4-byte head plus 64 slots of 40 bytes, and byte 0 holds the entry count, here 3.
// The second entry starts at 4 + 40 = 44. A count of 65 exceeds the 64 slots and is refused.
TEST(DeviceList, Is2564BytesOfFortyByteEntries) {
    std::vector<DeviceEntry> in = {{false, true, ' ', 0, 0, 0, 0}, {true, true, ' ', 0, 1, 0, 5}, {true, false, ' ', 1, 2, 0, 1}};
    auto b = encodeDeviceList(in);
    ASSERT_EQ(b.size(), 2564u);
    EXPECT_EQ(b[0], 3);
    EXPECT_EQ(b[4 + 40 + 0], 'U');
    EXPECT_EQ(b[4 + 40 + 1], 'A');
    EXPECT_EQ(b[4 + 40 + 4], 1);
    // The first entry's leading flag is false, and its slot does not start with 'U' as the second
    // one's does.
    EXPECT_NE(b[4 + 0], 'U');
    auto out = decodeDeviceList(b);
    ASSERT_TRUE(out);
    ASSERT_EQ(out->size(), 3u);
    EXPECT_FALSE((*out)[2].atapi);
    EXPECT_EQ((*out)[2].peripheralType, 1);
    b[0] = 65;
    EXPECT_FALSE(decodeDeviceList(b));
}

// A claim block must be exactly 40 bytes. A control block's argument has a variable length, which
// the decoder checks against the encoded length; an argument holding a NUL byte is refused as
// well.
TEST(ClaimAndControl, RoundTripAndRefuseBadLengths) {
    auto c = encodeClaimBlock({2, 7, 0});
    ASSERT_EQ(c.size(), 40u);
    auto back = decodeClaimBlock(c);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->target, 7);
    EXPECT_FALSE(decodeClaimBlock(std::span<const uint8_t>(c.data(), 39)));

    auto k = encodeControlBlock({1, 2, ControlAction::Load, "/tmp/x.qodisc"});
    auto kb = decodeControlBlock(k);
    ASSERT_TRUE(kb);
    EXPECT_EQ(kb->argument, "/tmp/x.qodisc");
    k.push_back('!');  // length no longer matches
    EXPECT_FALSE(decodeControlBlock(k));
    auto z = encodeControlBlock({1, 2, ControlAction::Load, std::string("a\0b", 3)});
    EXPECT_FALSE(decodeControlBlock(z));
}

// A header whose first byte no longer matches the magic is refused, and so is one announcing more
// than kMaxDataLength bytes.
TEST(Frame, RefusesForeignMagicAndHugeLengths) {
    auto h = encodeFrameHeader({0x22203F, 69, 100});
    EXPECT_TRUE(decodeFrameHeader(h));
    auto bad = h;
    bad[0] ^= 0xFF;
    EXPECT_FALSE(decodeFrameHeader(bad));
    auto big = encodeFrameHeader({0x22203F, 69, kMaxDataLength + 1});
    EXPECT_FALSE(decodeFrameHeader(big));
}

// A service that takes the request and never answers: the client gives up in time and
// the next request starts on a fresh connection.
TEST(Client, TimesOutAndReconnects) {
    // The listening socket lives in a fresh temporary folder, so no other service answers on that
    // path.
    char dir[] = "/tmp/qohelper-proto-XXXXXX";
    ASSERT_TRUE(mkdtemp(dir));
    std::string path = std::string(dir) + "/s.sock";
    int ls = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    std::strcpy(addr.sun_path, path.c_str());
    ASSERT_EQ(bind(ls, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(listen(ls, 4), 0);
    // The server accepts exactly two connections, reads each request and holds it for 1 s without
    // answering. If the client reused its first connection, the second accept would never return
    // and the join below would hang.
    std::thread silent([ls] {
        for (int i = 0; i < 2; ++i) {
            int c = accept(ls, nullptr, nullptr);
            char buf[256];
            (void)!read(c, buf, sizeof buf);
            sleep(1);
            close(c);
        }
    });
    Client client(path);
    std::vector<DeviceEntry> list;
    auto t0 = std::chrono::steady_clock::now();
    // With a 200 ms limit the call must return well inside 900 ms, before the server's 1 s pause
    // ends and it closes the connection.
    EXPECT_EQ(client.listDevices(list, 200), Client::Result::TimedOut);
    EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(900));
    EXPECT_EQ(client.listDevices(list, 200), Client::Result::TimedOut);
    silent.join();
    close(ls);
    unlink(path.c_str());
    rmdir(dir);
    // Once the socket file is gone, connecting fails: the result is TransportError, and the
    // message names the path that was tried.
    Client nobody(path);
    EXPECT_EQ(nobody.listDevices(list, 200), Client::Result::TransportError);
    EXPECT_NE(nobody.lastError().find(path), std::string::npos);
}

// QO_HELPER_SOCKET overrides the given setting. Without it, the setting is used, and without
// either, the path ends up in a folder and contains qohelper.sock.
TEST(SocketPath, EnvironmentWinsThenSettingThenRuntimeFolder) {
    setenv("QO_HELPER_SOCKET", "/tmp/a.sock", 1);
    EXPECT_EQ(socketPath("/tmp/b.sock"), "/tmp/a.sock");
    unsetenv("QO_HELPER_SOCKET");
    EXPECT_EQ(socketPath("/tmp/b.sock"), "/tmp/b.sock");
    std::string p = socketPath();
    EXPECT_NE(p.find("qohelper.sock"), std::string::npos);
}
