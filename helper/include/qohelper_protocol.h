// Wire protocol of the drive service (QoHelper): the helper driver's four requests
// (list devices, execute command, claim, release) carried over a Unix stream socket,
// plus one control request for loading and ejecting discs.
//
// Every message is a frame: a 16-byte little-endian header, then the request's input
// block, then the data buffer (execute command, data direction "to device" only).
// The reply has the same header, the output block (the updated command block for an
// execute request, the device list, or a UTF-8 error text), then the data read from the
// device. Blocks keep the helper driver's byte layouts; the data buffer address field of
// the command block means nothing on the wire and is sent as 0.
#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qohelper {

// Request codes are the NT-family control codes of the helper driver.
enum class Request : uint32_t {
    ListDevices = 0x222010,
    Execute = 0x22203F,
    Claim = 0x222008,
    Release = 0x22200C,
    Control = 0x222100,  // ours: load or eject a disc (operators, robots, tests)
};

inline constexpr uint32_t kFrameMagic = 0x50484F51;  // "QOHP"
inline constexpr size_t kFrameHeaderSize = 16;
inline constexpr size_t kCommandRequestSize = 69;
inline constexpr size_t kClaimBlockSize = 40;
inline constexpr size_t kDeviceEntrySize = 40;
// One device list block holds 64 entries: a longer list goes out in pages of that size, each
// list request after the first naming in a 4-byte block the index of the first entry it wants.
inline constexpr size_t kMaxDeviceEntries = 64;
inline constexpr size_t kDeviceListSize = 4 + kMaxDeviceEntries * kDeviceEntrySize;  // 2564
inline constexpr size_t kListPageRequestSize = 4;
// Adapters and devices one service serves (room for the engine's 96 recorders).
inline constexpr size_t kMaxBusEntries = 128;
inline constexpr size_t kSenseSize = 14;
inline constexpr size_t kMaxCdbSize = 16;
// Largest data buffer of one command either way; a request above it is refused unread.
inline constexpr uint32_t kMaxDataLength = 16u << 20;
inline constexpr uint32_t kMaxControlPath = 4096;
// Largest output or input block (the command log of a device is the longest).
inline constexpr uint32_t kMaxBlockSize = 1u << 20;

// Frame status (reply header): the request as a whole, not the device's answer.
enum class FrameStatus : uint32_t {
    Ok = 0,
    BadRequest = 1,     // malformed frame or block; the connection is closed after it
    NoDevice = 2,       // no device at that adapter/target
    Busy = 3,           // claimed by another client
    Failed = 4,         // control request refused (text in the output block)
};

// Completion status of a command (CommandRequest::completionStatus).
inline constexpr uint32_t kCompletionGood = 0;
inline constexpr uint32_t kCompletionCheckCondition = 0x02;  // sense record filled
inline constexpr uint32_t kCompletionTimeout = 14;
inline constexpr uint32_t kCompletionNoDevice = 0x0401;     // unit went away mid-command
inline constexpr uint32_t kCompletionBadRequest = 0x0101;   // length/direction mismatch

enum class Direction : uint8_t { None = 0, FromDevice = 1, ToDevice = 2 };

// The 69-byte command block, field by field.
struct CommandRequest {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
    uint32_t timeoutMs = 0;
    uint8_t cdbLength = 0;
    std::array<uint8_t, kMaxCdbSize> cdb{};
    Direction direction = Direction::None;
    uint32_t dataLength = 0;
    uint32_t bufferAddress = 0;
    uint32_t completionStatus = 0;
    std::array<uint8_t, kSenseSize> sense{};
    std::array<uint8_t, 18> reserved{};  // first 4 bytes: bytes moved (filled by the service)
};

uint32_t transferredBytes(const CommandRequest& r);
void setTransferredBytes(CommandRequest& r, uint32_t n);

std::array<uint8_t, kCommandRequestSize> encodeCommandRequest(const CommandRequest& r);
// Refuses a short block, a command length other than 6, 10, 12 or 16, an unknown
// direction and a data length above kMaxDataLength.
std::optional<CommandRequest> decodeCommandRequest(std::span<const uint8_t> block, std::string* error = nullptr);

struct DeviceEntry {
    bool isDevice = true;     // byte 0: 'U' for a device, 'H' for a host adapter
    bool atapi = false;       // byte 1: 'A' on an ATAPI bus
    char letter = ' ';        // byte 2
    uint8_t adapter = 0;      // byte 3
    uint8_t target = 0;       // byte 4
    uint8_t lun = 0;          // byte 5
    uint8_t peripheralType = 0;  // byte 6 (ours): INQUIRY peripheral device type
};

std::array<uint8_t, kDeviceListSize> encodeDeviceList(std::span<const DeviceEntry> entries);
// Refuses a block of the wrong size and a count above 64.
std::optional<std::vector<DeviceEntry>> decodeDeviceList(std::span<const uint8_t> block, std::string* error = nullptr);

struct ClaimBlock {
    uint8_t adapter = 0;
    uint8_t target = 0;
    uint8_t lun = 0;
};
std::array<uint8_t, kClaimBlockSize> encodeClaimBlock(const ClaimBlock& c);
std::optional<ClaimBlock> decodeClaimBlock(std::span<const uint8_t> block, std::string* error = nullptr);

// Load a disc or tape file, eject, inject a fault ("medium-error=LBA", "not-ready=N",
// "hang=OPCODE", "gone", "clear"), or fetch the device's command log as text.
enum class ControlAction : uint8_t { Load = 1, Eject = 2, Fault = 3, Log = 4 };
struct ControlBlock {
    uint8_t adapter = 0;
    uint8_t target = 0;
    ControlAction action = ControlAction::Eject;
    std::string argument;  // the disc path (Load) or the fault (Fault)
};
std::vector<uint8_t> encodeControlBlock(const ControlBlock& c);
std::optional<ControlBlock> decodeControlBlock(std::span<const uint8_t> block, std::string* error = nullptr);

struct FrameHeader {
    uint32_t code = 0;        // request code (request) or FrameStatus (reply)
    uint32_t blockLength = 0;
    uint32_t dataLength = 0;
};
std::array<uint8_t, kFrameHeaderSize> encodeFrameHeader(const FrameHeader& h);
// Refuses a wrong magic and lengths above kMaxBlockSize / kMaxDataLength.
std::optional<FrameHeader> decodeFrameHeader(std::span<const uint8_t> bytes, std::string* error = nullptr);

// QO_HELPER_SOCKET, else the setting's value when not empty, else
// <private runtime folder>/qohelper.sock. Empty when no private folder can be had.
std::string socketPath(std::string_view fromSetting = {}, std::string* error = nullptr);

// One connection to the service. Not thread-safe: give each thread its own client, or
// guard one. After a time-out or a broken connection the socket is dropped (the reply
// stream is out of step) and the next request connects again.
class Client {
public:
    enum class Result { Ok, TransportError, TimedOut };

    explicit Client(std::string socketPath);
    ~Client();
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    // Every adapter and device, page by page; `timeoutMs` bounds each page.
    Result listDevices(std::vector<DeviceEntry>& out, int timeoutMs);
    // Sends the block and, for ToDevice, `data`; fills the block's completion status and
    // sense and, for FromDevice, `data` (up to dataLength). `transferred` gets the
    // number of bytes the device moved.
    Result execute(CommandRequest& request, std::span<uint8_t> data, int timeoutMs, uint32_t* transferred = nullptr);
    Result claim(const ClaimBlock& c, bool claim, int timeoutMs);
    // On success `message` holds the service's answer (the log), on a refusal its reason.
    Result control(const ControlBlock& c, int timeoutMs, std::string* message = nullptr);

    // The last failure in plain words; a frame status other than Ok counts as TransportError.
    const std::string& lastError() const { return error_; }
    FrameStatus lastStatus() const { return status_; }
    void disconnect();

private:
    Result roundTrip(Request code, std::span<const uint8_t> block, std::span<const uint8_t> dataOut,
                     std::vector<uint8_t>& replyBlock, std::span<uint8_t> dataIn, uint32_t* dataInLength,
                     int timeoutMs);
    bool ensureConnected();
    std::string path_;
    int fd_ = -1;
    std::string error_;
    FrameStatus status_ = FrameStatus::Ok;
};

}  // namespace qohelper
