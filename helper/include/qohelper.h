// The emulated bus of the drive service (libQoHelper): optical and tape devices read from
// a bus file, answering the helper-driver requests. The QoHelper daemon serves it on a
// Unix socket; tests use it in-process.
#pragma once
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "qohelper_protocol.h"

#define QOHELPER_API __attribute__((visibility("default")))

namespace qohelper {

class QOHELPER_API Service {
public:
    // Bus file: [adapter A] with bus = atapi|scsi; [device A T] with vendor, product,
    // revision, type = optical|tape, reads, writes, medium, tray, speed, time-scale,
    // spin-up, toc = binary|bcd, battery = 0..100 (a portable drive's charge), fault
    // (repeatable). Relative medium paths are taken from the bus file's folder.
    static std::unique_ptr<Service> fromBusFile(const std::filesystem::path& bus, std::string* error);
    static std::unique_ptr<Service> fromBusText(std::string_view text, const std::filesystem::path& folder,
                                                std::string* error);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Adapters and devices in bus-file order; a unit that went away is left out.
    std::vector<DeviceEntry> devices() const;

    enum class Exec { Done, Hung };
    // Runs one command block; fills completion status, sense and the bytes moved. Hung:
    // the command never completes (an injected fault) and no answer may be sent. `host`
    // names the process that sent it (0: unnamed).
    Exec execute(CommandRequest& request, std::span<const uint8_t> dataOut, std::vector<uint8_t>& dataIn,
                 uint64_t host = 0);
    // The host's last connection closed: the devices it commanded forget what only its
    // presence kept (a test write in progress, its medium-removal lock), as at a bus reset.
    void hostGone(uint64_t host);

    // Claims are counted per owner (one client connection) and dropped with it.
    FrameStatus claim(const ClaimBlock& c, uint64_t owner, bool claim);
    void releaseAll(uint64_t owner);

    // Load, eject, fault, log. False with the reason in `reply`; the log text otherwise.
    bool control(const ControlBlock& c, std::string* reply);

    // Writes every disc back to its file (on stop).
    bool flushAll(std::string* error);

private:
    Service();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qohelper

namespace qohelper {

// Serves a Service on a Unix socket: one thread per client, peers of another user
// refused, every length checked before use, buffers grown only by what arrives.
class QOHELPER_API Server {
public:
    struct Limits {
        size_t maxClients = 256;         // above the engine's one connection per recorder (96)
        int idleTimeoutMs = 30 * 60000;  // a client silent this long between requests is dropped
    };
    explicit Server(Service& service) : Server(service, Limits{}) {}
    Server(Service& service, Limits limits);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    // Creates the socket; its folder must be (or is made) private to this user.
    bool listen(const std::filesystem::path& socketPath, std::string* error);
    // Accepts clients until stop() (from another thread or a signal handler).
    void run();
    // Safe to call from a signal handler.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace qohelper
