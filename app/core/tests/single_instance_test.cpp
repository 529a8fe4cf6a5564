/*
 * Tests the single-instance hand-off over a Unix stream socket: the first start listens on a
 * socket path under a directory, and a later start connects, sends its command line and ends. The
 * tests play the second start in a forked child or a thread, and take one message at a time on the
 * listening side with poll followed by acceptOne. They cover the socket's permissions, refusal of
 * peers with another user id, refusal of malformed frames, replacement of a stale socket file and
 * the combined claimInstance entry point.
 */
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <thread>

#include "test_support.h"
#include "vardo/app/single_instance.h"

namespace vardo::app {
namespace {

using test::TempDir;

// Waits until a second start connects, then takes its message.
// Waits until a second start connects, then takes its message, as the program's socket
// notifier does.
std::optional<std::string> acceptWithin(InstanceServer& server, int ms, std::string* error) {
    // acceptOne can return no text and leave error empty, so the loop polls again; each poll gets
    // the full timeout rather than a shared budget.
    for (;;) {
        pollfd p{server.fd(), POLLIN, 0};
        // A timeout and a poll error both count as nobody connecting.
        if (::poll(&p, 1, ms) != 1) {
            if (error) *error = "nobody connected";
            return std::nullopt;
        }
        auto text = server.acceptOne(error);
        if (text || !error->empty()) return text;
    }
}

int exitCode(pid_t child) {
    int status = 0;
    waitpid(child, &status, 0);
    // Returns -1 when the child did not exit normally, for example when a signal killed it, so
    // that case never matches an expected code.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(SingleInstance, SecondStartHandsItsCommandLineToTheFirstAndEnds) {
    TempDir dir;
    auto path = instanceSocketPath(dir.path());
    std::string error;
    auto first = InstanceServer::listen(path, &error);
    ASSERT_TRUE(first) << error;
    struct stat st{};
    ASSERT_EQ(::lstat(path.c_str(), &st), 0);
    // Only the owner may read and write the socket, which keeps other users out at the file level.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // The second start runs in a real separate process; exit 10 means it became a server itself,
    // 11 that delivery failed.
    pid_t second = fork();
    ASSERT_GE(second, 0);
    if (second == 0) {
        // The second start finds the first and hands over instead of running.
        if (InstanceServer::listen(path)) _exit(10);
        _exit(handToRunningInstance(path, "\"/home/user/ジョブ 1.qoj\"") == HandOff::Delivered ? 0 : 11);
    }
    // The child's hand-off waits for this accept, so its exit code is read only afterwards.
    auto text = acceptWithin(*first, 5000, &error);
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(exitCode(second), 0);
    EXPECT_EQ(*text, "\"/home/user/ジョブ 1.qoj\"");
    // The quotes the command line carried are stripped to give the job path.
    EXPECT_EQ(handedJobPath(*text), "/home/user/ジョブ 1.qoj");
    // Nothing else is waiting afterwards.
    EXPECT_FALSE(first->acceptOne(&error));
    EXPECT_TRUE(error.empty()) << error;

    // Once the first ends, a new start finds nobody and becomes the running instance.
    first.reset();
    EXPECT_EQ(handToRunningInstance(path, "x"), HandOff::NoInstance);
    EXPECT_TRUE(InstanceServer::listen(path));
}

TEST(SingleInstance, PeerCheckRefusesOtherUsers) {
    // In the cases shown, a peer is allowed only when both user ids are equal.
    EXPECT_TRUE(peerAllowed(1000, 1000));
    EXPECT_FALSE(peerAllowed(0, 1000));
    EXPECT_FALSE(peerAllowed(1000, 0));

    TempDir dir;
    auto path = instanceSocketPath(dir.path());
    auto server = InstanceServer::listen(path);
    ASSERT_TRUE(server);
    // Shifting the server's own uid makes the client in this same process look foreign, without
    // needing a second account.
    server->setSelfUid(getuid() + 4242);  // this process now counts as another user
    // The hand-off runs in a thread because it blocks until the server accepts or refuses it.
    std::thread second([&] { EXPECT_EQ(handToRunningInstance(path, "/tmp/x.qoj"), HandOff::Failed); });
    std::string error;
    EXPECT_FALSE(acceptWithin(*server, 5000, &error));
    EXPECT_NE(error.find("refused"), std::string::npos) << error;
    second.join();
}

TEST(SingleInstance, RealConnectionFromAnotherUserIsRefused) {
    // Only root can switch a child to another uid, so the test is skipped otherwise.
    if (getuid() != 0) GTEST_SKIP() << "needs root to start a process as another user";
    TempDir dir;
    ::chmod(dir.path().c_str(), 0755);
    auto path = instanceSocketPath(dir.path());
    auto server = InstanceServer::listen(path);
    ASSERT_TRUE(server);
    // Open the socket's own permission so that only the uid check stands in the way.
    ::chmod(path.c_str(), 0666);
    pid_t other = fork();
    ASSERT_GE(other, 0);
    if (other == 0) {
        // The child runs as uid and gid 65534; exit 20 marks a failed switch, and the parent
        // expects 0, meaning nothing was delivered.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(20);
        _exit(handToRunningInstance(path, "/tmp/evil.qoj") == HandOff::Delivered ? 21 : 0);
    }
    std::string error;
    EXPECT_FALSE(acceptWithin(*server, 5000, &error));
    // The refusal text must name the peer's uid.
    EXPECT_NE(error.find("65534"), std::string::npos) << error;
    EXPECT_EQ(exitCode(other), 0);
}

// A client that speaks raw bytes, for messages no second start of ours would send.
int rawConnect(const std::filesystem::path& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    // Copying at most size minus one leaves the last byte of sun_path as the zero from
    // value-initialising addr, so a long path is cut but stays terminated.
    std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
    // On failure the socket is closed and -1 returned, which the caller's ASSERT_GE catches.
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
        ::close(fd);
        return -1;
    }
    return fd;
}

TEST(SingleInstance, BadMessagesAreRefused) {
    TempDir dir;
    auto path = instanceSocketPath(dir.path());
    auto server = InstanceServer::listen(path);
    ASSERT_TRUE(server);
    struct Case {
        const char* name;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {"too long", {'V', 'Q', 'I', '1', 0x01, 0x20, 0x00, 0x00}},
        {"wrong magic", {'X', 'Q', 'I', '1', 0x01, 0x00, 0x00, 0x00, 'a'}},
        {"ends early", {'V', 'Q', 'I', '1', 0x10, 0x00, 0x00, 0x00, 'a'}},
    };
    // Each frame goes over a fresh connection and must be refused with an error; the case names
    // tell which part of the frame is at fault.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        int fd = rawConnect(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::send(fd, c.bytes.data(), c.bytes.size(), 0), ssize_t(c.bytes.size()));
        ::shutdown(fd, SHUT_WR);
        std::string error;
        EXPECT_FALSE(acceptWithin(*server, 5000, &error));
        EXPECT_FALSE(error.empty());
        ::close(fd);
    }
    // A line one byte over kMaxHandOffBytes must make the hand-off report Failed instead of being
    // delivered.
    std::string longLine(kMaxHandOffBytes + 1, 'a');
    EXPECT_EQ(handToRunningInstance(path, longLine), HandOff::Failed);
    // The server still serves the next good start.
    std::thread second([&] { EXPECT_EQ(handToRunningInstance(path, "/tmp/ok.qoj"), HandOff::Delivered); });
    std::string error;
    auto text = acceptWithin(*server, 5000, &error);
    second.join();
    ASSERT_TRUE(text) << error;
    EXPECT_EQ(*text, "/tmp/ok.qoj");
}

TEST(SingleInstance, LeftoverSocketIsReplacedButOtherFilesAreKept) {
    TempDir dir;
    auto path = instanceSocketPath(dir.path());
    {
        // A socket of a program that died: bound, never unlinked.
        int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        // Binding creates the socket file, and closing without unlinking leaves it behind, as a
        // program that died would.
        ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);
    }
    // listen must take over the stale socket file instead of failing because the path exists.
    EXPECT_TRUE(InstanceServer::listen(path));

    auto plain = dir / "plain";
    test::writeBytes(plain, {'k', 'e', 'e', 'p'});
    std::string error;
    // A regular file at the path is not a socket, so listen refuses and leaves its contents
    // intact, as the readBytes check confirms.
    EXPECT_FALSE(InstanceServer::listen(plain, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(test::readBytes(plain), (std::vector<uint8_t>{'k', 'e', 'e', 'p'}));
}

}  // namespace
}  // namespace vardo::app

namespace vardo::app {
namespace {

TEST(SingleInstance, ClaimMakesTheFirstTheServerAndHandsOverFromTheSecond) {
    test::TempDir dir;
    auto path = instanceSocketPath(dir.path());
    // With no running instance, this start becomes the server and handOff reports NoInstance.
    auto first = claimInstance(path, "");
    ASSERT_TRUE(first.server) << first.error;
    EXPECT_EQ(first.handOff, HandOff::NoInstance);

    // "." goes through the same claim to check that the first instance gets an empty message and
    // is only brought to the front.
    for (std::string line : {std::string("/j/b.qoj"), std::string(".")}) {
        InstanceClaim second;
        // claimInstance runs in a thread because its hand-off waits for the accept below.
        std::thread t([&] { second = claimInstance(path, line); });
        std::string error;
        auto text = acceptWithin(*first.server, 5000, &error);
        t.join();
        EXPECT_FALSE(second.server);
        EXPECT_EQ(second.handOff, HandOff::Delivered) << second.error;
        ASSERT_TRUE(text) << error;
        // "." hands nothing over: the first only comes to the front.
        EXPECT_EQ(*text, line == "." ? "" : line);
    }
}

}  // namespace
}  // namespace vardo::app
