/*
 * Client side of the drive service's Unix-socket protocol. Each request is sent as one frame
 * (header, request block, outgoing data), and one frame comes back in the same layout, all within
 * a single deadline. One connection is held in fd_ and opened on demand by ensureConnected. Every
 * timeout, lost connection or malformed reply closes it, so the next call reconnects. error_ and
 * status_ describe the last call; listDevices, execute, claim and control encode their blocks with
 * the codec and all go through roundTrip.
 */
#include "qohelper_protocol.h"

#include <array>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <vardo/base/le_record.h>

#include "socket_io.h"

namespace qohelper {

Client::Client(std::string socketPath) : path_(std::move(socketPath)) {}

Client::~Client() { disconnect(); }

// Can be called at any time; fd_ is always -1 afterwards.
void Client::disconnect() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
}

bool Client::ensureConnected() {
    if (fd_ >= 0) {
        // Between requests the service sends nothing: anything readable on an idle
        // connection is its end (the service drops clients idle too long). Start afresh.
        pollfd p{fd_, POLLIN, 0};
        // A zero timeout makes this a non-blocking check. Only "nothing readable" keeps the
        // connection; readable data, hang-up or a poll error all lead to a reconnect.
        if (::poll(&p, 1, 0) == 0) return true;
        disconnect();
    }
    sockaddr_un addr{};
    // sun_path must also hold the terminating NUL, hence >=.
    if (path_.empty() || path_.size() >= sizeof(addr.sun_path)) {
        error_ = "drive service socket path is empty or too long: " + path_;
        return false;
    }
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        error_ = std::string("cannot create a socket: ") + std::strerror(errno);
        return false;
    }
    addr.sun_family = AF_UNIX;
    std::memcpy(addr.sun_path, path_.c_str(), path_.size() + 1);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0) {
        error_ = "cannot reach the drive service at " + path_ + ": " + std::strerror(errno);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    return true;
}

Client::Result Client::roundTrip(Request code, std::span<const uint8_t> block, std::span<const uint8_t> dataOut,
                                 std::vector<uint8_t>& replyBlock, std::span<uint8_t> dataIn,
                                 uint32_t* dataInLength, int timeoutMs) {
    status_ = FrameStatus::Ok;
    if (!ensureConnected()) return Result::TransportError;
    // One deadline covers every send and receive below, not each one separately.
    auto deadline = io::deadlineIn(timeoutMs);
    auto broken = [&](io::IoResult r, const char* what) {
        disconnect();
        if (r == io::IoResult::TimedOut) {
            error_ = std::string("drive service did not answer in time (") + what + ")";
            return Result::TimedOut;
        }
        error_ = std::string("drive service connection lost (") + what + ")";
        return Result::TransportError;
    };

    auto header = encodeFrameHeader({static_cast<uint32_t>(code), static_cast<uint32_t>(block.size()),
                                     static_cast<uint32_t>(dataOut.size())});
    if (auto r = io::sendAll(fd_, header, deadline); r != io::IoResult::Ok) return broken(r, "sending");
    if (auto r = io::sendAll(fd_, block, deadline); r != io::IoResult::Ok) return broken(r, "sending");
    if (auto r = io::sendAll(fd_, dataOut, deadline); r != io::IoResult::Ok) return broken(r, "sending");

    std::array<uint8_t, kFrameHeaderSize> rh{};
    if (auto r = io::recvAll(fd_, rh, deadline); r != io::IoResult::Ok) return broken(r, "receiving");
    std::string why;
    auto reply = decodeFrameHeader(rh, &why);
    // Reply data that would not fit the caller's buffer is treated as malformed. The connection is
    // closed, because the unread bytes would leave the stream out of step.
    if (!reply || reply->dataLength > dataIn.size()) {
        disconnect();
        error_ = "drive service sent a malformed reply: " + (reply ? std::string("too much data") : why);
        return Result::TransportError;
    }
    replyBlock.assign(reply->blockLength, 0);
    if (auto r = io::recvAll(fd_, replyBlock, deadline); r != io::IoResult::Ok) return broken(r, "receiving");
    if (auto r = io::recvAll(fd_, dataIn.first(reply->dataLength), deadline); r != io::IoResult::Ok)
        return broken(r, "receiving");
    if (dataInLength) *dataInLength = reply->dataLength;
    // A non-Ok status still returns TransportError, with the reply block as the message text. Only
    // BadRequest closes the connection; other refusals keep it for the next request.
    status_ = static_cast<FrameStatus>(reply->code);
    if (status_ != FrameStatus::Ok) {
        error_.assign(replyBlock.begin(), replyBlock.end());
        if (error_.empty()) error_ = "drive service refused the request";
        if (status_ == FrameStatus::BadRequest) disconnect();
        return Result::TransportError;
    }
    return Result::Ok;
}

// Pages are fetched until one holds fewer than kMaxDeviceEntries entries or the total reaches
// kMaxBusEntries. Each later request carries the count gathered so far as a little-endian start
// index. With 70 devices the pages hold 64 and 6. out is replaced only on success.
Client::Result Client::listDevices(std::vector<DeviceEntry>& out, int timeoutMs) {
    std::vector<DeviceEntry> all;
    // The first page is asked for without a block, as a list of one page always was.
    for (;;) {
        std::array<uint8_t, kListPageRequestSize> from{};
        vardo::storeLe32(from.data(), static_cast<uint32_t>(all.size()));
        std::vector<uint8_t> reply;
        auto r = roundTrip(Request::ListDevices, all.empty() ? std::span<const uint8_t>() : std::span<const uint8_t>(from), {},
                           reply, {}, nullptr, timeoutMs);
        if (r != Result::Ok) return r;
        auto page = decodeDeviceList(reply, &error_);
        if (!page) return Result::TransportError;
        all.insert(all.end(), page->begin(), page->end());
        if (page->size() < kMaxDeviceEntries || all.size() >= kMaxBusEntries) break;
    }
    out = std::move(all);
    return Result::Ok;
}

Client::Result Client::execute(CommandRequest& request, std::span<uint8_t> data, int timeoutMs,
                               uint32_t* transferred) {
    // Sending or receiving into a buffer shorter than dataLength is refused before anything is
    // sent.
    if (data.size() < request.dataLength) {
        error_ = "data buffer smaller than the command's data length";
        return Result::TransportError;
    }
    request.bufferAddress = 0;
    auto block = encodeCommandRequest(request);
    std::span<const uint8_t> out;
    std::span<uint8_t> in;
    // Only the direction's side carries data; Direction::None sends and receives no data.
    if (request.direction == Direction::ToDevice) out = data.first(request.dataLength);
    if (request.direction == Direction::FromDevice) in = data.first(request.dataLength);
    std::vector<uint8_t> reply;
    uint32_t got = 0;
    auto r = roundTrip(Request::Execute, block, out, reply, in, &got, timeoutMs);
    if (r != Result::Ok) return r;
    auto answered = decodeCommandRequest(reply, &error_);
    // A reply block that does not decode as a command block closes the connection.
    if (!answered) {
        disconnect();
        return Result::TransportError;
    }
    request.completionStatus = answered->completionStatus;
    request.sense = answered->sense;
    request.reserved = answered->reserved;
    // For ToDevice the count comes from the reply's reserved field; otherwise it is the number of
    // data bytes received.
    if (transferred) {
        *transferred = request.direction == Direction::ToDevice ? transferredBytes(*answered) : got;
    }
    return Result::Ok;
}

Client::Result Client::claim(const ClaimBlock& c, bool claim, int timeoutMs) {
    std::vector<uint8_t> reply;
    auto block = encodeClaimBlock(c);
    // Claim and release send the same block and differ only in the request code.
    return roundTrip(claim ? Request::Claim : Request::Release, block, {}, reply, {}, nullptr, timeoutMs);
}

Client::Result Client::control(const ControlBlock& c, int timeoutMs, std::string* message) {
    std::vector<uint8_t> reply;
    auto block = encodeControlBlock(c);
    auto r = roundTrip(Request::Control, block, {}, reply, {}, nullptr, timeoutMs);
    // On success the message is the reply block's text; otherwise it is the error text.
    if (message) *message = r == Result::Ok ? std::string(reply.begin(), reply.end()) : error_;
    return r;
}

}  // namespace qohelper
