// A drive service served from the test's own process on a private socket, for tests that
// speak to it as clients do, or raw.
#pragma once
#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>

#include "daemon_fixture.h"
#include "fixtures.h"
#include "qohelper.h"

namespace qohelper::test {

class InProcessServer : public ::testing::Test {
protected:
    void serve(const std::string& busText, Server::Limits limits = {}) {
        std::string why;
        service = Service::fromBusText(busText, dir.path(), &why);
        ASSERT_TRUE(service) << why;
        server = std::make_unique<Server>(*service, limits);
        socket = privateSocketIn(dir.path());
        ASSERT_TRUE(server->listen(socket, &why)) << why;
        thread = std::thread([this] { server->run(); });
    }
    void stopServing() {
        if (server) server->stop();
        if (thread.joinable()) thread.join();
        server.reset();
    }
    void TearDown() override { stopServing(); }
    // A connection of its own to the service, or -1.
    int connectRaw() {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strcpy(addr.sun_path, socket.c_str());
        if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            ::close(fd);
            return -1;
        }
        return fd;
    }

    TempDir dir;
    fs::path socket;
    std::unique_ptr<Service> service;
    std::unique_ptr<Server> server;
    std::thread thread;
};

}  // namespace qohelper::test
