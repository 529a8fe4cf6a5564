/*
 * Encodes and decodes the little-endian records of the drive service protocol: frame header,
 * command request, device list page, claim block and control block. It also chooses the socket
 * path. The encoders take their input as given, and all but the control block produce fixed-size
 * arrays. The decoders check sizes, enum values and length limits. On failure they return nullopt
 * and put a message in error.
 */
#include "qohelper_protocol.h"

#include <cstdlib>

#include <vardo/base/le_record.h>
#include <vardo/base/paths.h>

namespace qohelper {
namespace {

// Writes the message only when error is non-null.
bool fail(std::string* error, std::string_view why) {
    if (error) *error = std::string(why);
    return false;
}

// Copies at most N bytes and zero-fills the rest, so a shorter writer buffer yields trailing zeros
// and a longer one is cut.
template <size_t N>
std::array<uint8_t, N> toArray(const std::vector<uint8_t>& v) {
    std::array<uint8_t, N> a{};
    for (size_t i = 0; i < N && i < v.size(); ++i) a[i] = v[i];
    return a;
}

}  // namespace

// decodeCommandRequest reads the fields back in this same order.
std::array<uint8_t, kCommandRequestSize> encodeCommandRequest(const CommandRequest& r) {
    vardo::LeWriter w;
    w.u8(r.adapter);
    w.u8(r.target);
    w.u8(r.lun);
    w.u32(r.timeoutMs);
    w.u8(r.cdbLength);
    w.bytes(r.cdb);
    w.u8(static_cast<uint8_t>(r.direction));
    w.u32(r.dataLength);
    w.u32(r.bufferAddress);
    w.u32(r.completionStatus);
    w.bytes(r.sense);
    w.bytes(r.reserved);
    return toArray<kCommandRequestSize>(w.data());
}

// The size is checked first. atEnd then catches any mismatch between the field layout and
// kCommandRequestSize. The values are checked only after every field has been read.
std::optional<CommandRequest> decodeCommandRequest(std::span<const uint8_t> block, std::string* error) {
    if (block.size() != kCommandRequestSize) {
        fail(error, "command block is not 69 bytes");
        return std::nullopt;
    }
    vardo::LeReader r(block);
    CommandRequest c;
    c.adapter = r.u8();
    c.target = r.u8();
    c.lun = r.u8();
    c.timeoutMs = r.u32();
    c.cdbLength = r.u8();
    auto cdb = r.bytes(kMaxCdbSize);
    std::copy(cdb.begin(), cdb.end(), c.cdb.begin());
    uint8_t dir = r.u8();
    c.dataLength = r.u32();
    c.bufferAddress = r.u32();
    c.completionStatus = r.u32();
    auto sense = r.bytes(kSenseSize);
    std::copy(sense.begin(), sense.end(), c.sense.begin());
    auto reserved = r.bytes(c.reserved.size());
    std::copy(reserved.begin(), reserved.end(), c.reserved.begin());
    if (!r.atEnd()) {
        fail(error, "command block is truncated");
        return std::nullopt;
    }
    // The full cdb array is read whatever cdbLength says; only the length itself is validated.
    if (c.cdbLength != 6 && c.cdbLength != 10 && c.cdbLength != 12 && c.cdbLength != 16) {
        fail(error, "command length is not 6, 10, 12 or 16");
        return std::nullopt;
    }
    if (dir > 2) {
        fail(error, "unknown data direction");
        return std::nullopt;
    }
    c.direction = static_cast<Direction>(dir);
    if (c.dataLength > kMaxDataLength) {
        fail(error, "data length too large");
        return std::nullopt;
    }
    // A command without a data direction may not carry any data length.
    if (c.direction == Direction::None && c.dataLength != 0) {
        fail(error, "data length given without a data direction");
        return std::nullopt;
    }
    return c;
}

// The first four bytes of reserved hold the transferred byte count, little-endian.
uint32_t transferredBytes(const CommandRequest& r) { return vardo::loadLe32(r.reserved.data()); }

void setTransferredBytes(CommandRequest& r, uint32_t n) { vardo::storeLe32(r.reserved.data(), n); }

// Entries beyond kMaxDeviceEntries are dropped. The record is a little-endian count followed by
// fixed-size entries. Each entry uses seven bytes, and the rest stays zero.
std::array<uint8_t, kDeviceListSize> encodeDeviceList(std::span<const DeviceEntry> entries) {
    std::array<uint8_t, kDeviceListSize> out{};
    size_t n = std::min(entries.size(), kMaxDeviceEntries);
    vardo::storeLe32(out.data(), static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
        uint8_t* e = out.data() + 4 + i * kDeviceEntrySize;
        const DeviceEntry& d = entries[i];
        e[0] = d.isDevice ? 'U' : 'H';
        e[1] = d.atapi ? 'A' : 'S';
        e[2] = static_cast<uint8_t>(d.letter);
        e[3] = d.adapter;
        e[4] = d.target;
        e[5] = d.lun;
        e[6] = d.peripheralType;
    }
    return out;
}

std::optional<std::vector<DeviceEntry>> decodeDeviceList(std::span<const uint8_t> block, std::string* error) {
    if (block.size() != kDeviceListSize) {
        fail(error, "device list is not 2564 bytes");
        return std::nullopt;
    }
    uint32_t n = vardo::loadLe32(block.data());
    if (n > kMaxDeviceEntries) {
        fail(error, "device list counts more than 64 entries");
        return std::nullopt;
    }
    std::vector<DeviceEntry> out;
    for (uint32_t i = 0; i < n; ++i) {
        const uint8_t* e = block.data() + 4 + i * kDeviceEntrySize;
        DeviceEntry d;
        // Any byte other than 'U' or 'A' decodes as false.
        d.isDevice = e[0] == 'U';
        d.atapi = e[1] == 'A';
        d.letter = static_cast<char>(e[2]);
        d.adapter = e[3];
        d.target = e[4];
        d.lun = e[5];
        // Only the low five bits are kept.
        d.peripheralType = e[6] & 0x1F;
        out.push_back(d);
    }
    return out;
}

// Only the first three bytes are used; the rest of the block stays zero.
std::array<uint8_t, kClaimBlockSize> encodeClaimBlock(const ClaimBlock& c) {
    std::array<uint8_t, kClaimBlockSize> out{};
    out[0] = c.adapter;
    out[1] = c.target;
    out[2] = c.lun;
    return out;
}

std::optional<ClaimBlock> decodeClaimBlock(std::span<const uint8_t> block, std::string* error) {
    if (block.size() != kClaimBlockSize) {
        fail(error, "claim block is not 40 bytes");
        return std::nullopt;
    }
    return ClaimBlock{block[0], block[1], block[2]};
}

// Layout: adapter, target, action, one pad byte, a little-endian argument length, then the
// argument bytes. Unlike the other blocks, its length varies.
std::vector<uint8_t> encodeControlBlock(const ControlBlock& c) {
    vardo::LeWriter w;
    w.u8(c.adapter);
    w.u8(c.target);
    w.u8(static_cast<uint8_t>(c.action));
    w.u8(0);
    w.u32(static_cast<uint32_t>(c.argument.size()));
    w.bytes({reinterpret_cast<const uint8_t*>(c.argument.data()), c.argument.size()});
    return w.take();
}

std::optional<ControlBlock> decodeControlBlock(std::span<const uint8_t> block, std::string* error) {
    vardo::LeReader r(block);
    ControlBlock c;
    c.adapter = r.u8();
    c.target = r.u8();
    uint8_t action = r.u8();
    r.skip(1);
    uint32_t len = r.u32();
    if (!r.ok()) {
        fail(error, "control block is truncated");
        return std::nullopt;
    }
    if (action < 1 || action > 4) {
        fail(error, "unknown control action");
        return std::nullopt;
    }
    // The length must equal the bytes left exactly, so trailing bytes are rejected as well as
    // short ones. It must also not exceed kMaxControlPath.
    if (len > kMaxControlPath || len != r.remaining()) {
        fail(error, "control block argument length does not match");
        return std::nullopt;
    }
    auto path = r.bytes(len);
    c.action = static_cast<ControlAction>(action);
    c.argument.assign(path.begin(), path.end());
    // An argument containing an embedded NUL is rejected.
    if (c.argument.find('\0') != std::string::npos) {
        fail(error, "control block argument holds a NUL");
        return std::nullopt;
    }
    return c;
}

std::array<uint8_t, kFrameHeaderSize> encodeFrameHeader(const FrameHeader& h) {
    vardo::LeWriter w;
    w.u32(kFrameMagic);
    w.u32(h.code);
    w.u32(h.blockLength);
    w.u32(h.dataLength);
    return toArray<kFrameHeaderSize>(w.data());
}

// Four little-endian words are read, then checked in order: size, magic, and the block and data
// limits.
std::optional<FrameHeader> decodeFrameHeader(std::span<const uint8_t> bytes, std::string* error) {
    vardo::LeReader r(bytes);
    uint32_t magic = r.u32();
    FrameHeader h;
    h.code = r.u32();
    h.blockLength = r.u32();
    h.dataLength = r.u32();
    if (!r.atEnd()) {
        fail(error, "frame header is not 16 bytes");
        return std::nullopt;
    }
    if (magic != kFrameMagic) {
        fail(error, "not a drive service frame");
        return std::nullopt;
    }
    if (h.blockLength > kMaxBlockSize || h.dataLength > kMaxDataLength) {
        fail(error, "frame lengths out of range");
        return std::nullopt;
    }
    return h;
}

// Order: QO_HELPER_SOCKET when it is set and not empty, then the setting, then qohelper.sock in
// the private runtime directory. Returns an empty string when that directory cannot be found,
// leaving the message that privateRuntimeDir gives.
std::string socketPath(std::string_view fromSetting, std::string* error) {
    if (const char* env = std::getenv("QO_HELPER_SOCKET"); env && *env) return env;
    if (!fromSetting.empty()) return std::string(fromSetting);
    auto dir = vardo::privateRuntimeDir(error);
    if (!dir) return {};
    return (*dir / "qohelper.sock").string();
}

}  // namespace qohelper
