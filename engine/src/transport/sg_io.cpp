/*
 * Sends one command through the SG_IO ioctl and turns the reply into a Completion, opens device
 * nodes, and scans numbered nodes into a device list. executeOnNode shares a node's handle under
 * the node's mutex and runs the ioctl outside the lock. Afterwards it drops the handle on failure,
 * on time-out, or when unclaimed handles are to be released, but only if no other thread has
 * replaced the handle meanwhile.
 */
#include "transport/sg_io.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>

#include "transport/adapter_order.h"

namespace qo {
namespace {

constexpr unsigned char kSenseBufferLength = 24;
constexpr unsigned short kHostTimedOut = 0x03;  // DID_TIME_OUT

// A zero-length transfer is always sent as no transfer, whatever the command's direction, matching
// the null buffer pointer set for it below.
int sgDirection(Direction d, size_t length) {
    if (length == 0) return SG_DXFER_NONE;
    switch (d) {
    case Direction::FromDevice: return SG_DXFER_FROM_DEV;
    case Direction::ToDevice: return SG_DXFER_TO_DEV;
    case Direction::None: break;
    }
    return SG_DXFER_NONE;
}

}  // namespace

int openDeviceNode(const std::string& path) {
    int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    // Retries read-only only when the read/write open was refused for permission or a read-only
    // file system; any other error returns the negative descriptor at once.
    if (fd < 0 && (errno == EACCES || errno == EROFS)) fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return fd;
}

Completion sgIoExecute(int fd, const Command& command, std::span<uint8_t> data) {
    Completion c;
    std::array<unsigned char, kSenseBufferLength> sense{};
    // A writable copy, since cmdp takes a non-const pointer while the command is const.
    std::array<unsigned char, kMaxCdbLength> cdb{};
    std::copy(command.cdb.begin(), command.cdb.end(), cdb.begin());
    // With no direction the buffer is ignored, so nothing moves even when data is non-empty.
    size_t length = command.direction == Direction::None ? 0 : data.size();

    sg_io_hdr_t io{};
    io.interface_id = 'S';
    io.cmd_len = command.length;
    io.cmdp = cdb.data();
    io.mx_sb_len = kSenseBufferLength;
    io.sbp = sense.data();
    io.dxfer_direction = sgDirection(command.direction, length);
    io.dxfer_len = static_cast<unsigned>(length);
    io.dxferp = length ? data.data() : nullptr;
    io.timeout = command.timeoutMs;
    if (::ioctl(fd, SG_IO, &io) < 0) {
        c.status = Completion::Status::Failed;
        return c;
    }
    // The residual is clamped to 0..length so transferred cannot wrap; e.g. length 2048 with resid
    // 48 gives 2000 bytes transferred.
    int resid = std::clamp(io.resid, 0, static_cast<int>(length));
    c.transferred = static_cast<uint32_t>(length) - static_cast<uint32_t>(resid);
    // Sense or a nonzero SCSI status is checked before host errors, so a time-out that came with
    // sense reports as a check condition.
    if (io.status != 0 || io.sb_len_wr > 0) {
        c.status = Completion::Status::CheckCondition;
        c.hasSense = true;
        std::copy_n(sense.begin(), kSenseLength, c.sense.begin());
        return c;
    }
    if (io.host_status == kHostTimedOut) {
        c.status = Completion::Status::TimedOut;
        return c;
    }
    c.status = (io.host_status != 0 || (io.driver_status & 0x0F) != 0) ? Completion::Status::Failed
                                                                        : Completion::Status::Good;
    return c;
}

std::vector<FoundDevice> scanDeviceNodes(const std::string& prefix, int count, const IdentifyNode& identify) {
    std::vector<FoundDevice> devices;
    for (int n = 0; n < count; ++n) {
        std::string path = prefix + std::to_string(n);
        // The descriptor is closed at the end of each iteration, whether or not the node was
        // identified.
        FileHandle fd(openDeviceNode(path));
        if (fd.fd() < 0) continue;
        FoundDevice d;
        if (!identify(fd.fd(), d)) continue;
        d.busType = busTypeOfHost(d.adapter);
        d.path = std::move(path);
        devices.push_back(std::move(d));
    }
    return orderByAdapter(std::move(devices));
}

Completion executeOnNode(DeviceNode& node, const Command& command, std::span<uint8_t> data, bool releaseUnclaimed) {
    std::shared_ptr<FileHandle> handle;
    {
        std::lock_guard lock(node.mutex);
        // Opens lazily, so the first command after a dropped handle reopens the node; an open
        // failure leaves the node without a handle.
        if (!node.deviceHandle) {
            int fd = openDeviceNode(node.path);
            if (fd < 0) return Completion{Completion::Status::CannotOpen};
            node.deviceHandle = std::make_shared<FileHandle>(fd);
        }
        // The local copy keeps the descriptor open while the ioctl runs unlocked, even if another
        // thread resets the node's handle.
        handle = node.deviceHandle;
    }
    Completion c = sgIoExecute(handle->fd(), command, data);
    std::lock_guard lock(node.mutex);
    const bool broken = c.status == Completion::Status::Failed || c.status == Completion::Status::TimedOut;
    // The equality check keeps this result from dropping a handle that another thread reopened or
    // that a claim installed meanwhile.
    if ((broken || (releaseUnclaimed && node.claimCount == 0)) && node.deviceHandle == handle) node.deviceHandle.reset();
    return c;
}

}  // namespace qo
