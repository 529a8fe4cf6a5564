// A DLT-style sequential-access device recording to a SIMH .tap container: each record
// is its 32-bit little-endian length, the bytes (padded to even), and the length again; a
// tape mark is a zero length.
#pragma once
#include <array>
#include <cstdio>
#include <optional>

#include "device.h"
#include "medium.h"

namespace qohelper {

class TapeDevice final : public Device {
public:
    explicit TapeDevice(DeviceConfig config);
    ~TapeDevice() override;
    uint8_t peripheralType() const override { return 1; }
    bool load(const std::string& tapePath, std::string* error) override;
    bool eject(std::string* error) override;
    bool flush(std::string* error) override;
    std::string_view commandName(uint8_t opcode) const override;
    bool insertAtStart(const std::string& tapePath, std::string* error);

    struct Command {
        uint8_t opcode;
        const char* name;
        uint8_t length;
        Direction direction;
        bool needsTape;
        CommandResult (TapeDevice::*handler)(CommandIo&);
    };

private:
    CommandResult dispatch(CommandIo& io) override;
    static std::span<const Command> commands();
    bool openTape(const std::string& path, std::string* error);
    void closeTape();

    CommandResult testUnitReady(CommandIo& io);
    CommandResult requestSense(CommandIo& io);
    CommandResult inquiry(CommandIo& io);
    CommandResult rewind(CommandIo& io);
    CommandResult readBlockLimits(CommandIo& io);
    CommandResult read6(CommandIo& io);
    CommandResult write6(CommandIo& io);
    CommandResult writeFilemarks(CommandIo& io);
    CommandResult space(CommandIo& io);
    CommandResult modeSense(CommandIo& io);
    CommandResult modeSelect(CommandIo& io);
    CommandResult loadUnload(CommandIo& io);
    CommandResult preventAllow(CommandIo& io);
    CommandResult readPosition(CommandIo& io);
    CommandResult erase(CommandIo& io);

    // One step of the container at the current position.
    enum class Item { Record, Mark, End, Bad };
    Item next(uint32_t& length);              // reads the header; position stays
    bool skipForward(Item item, uint32_t length);
    bool stepBack(Item& item);                // moves before the previous item
    bool appendRecord(std::span<const uint8_t> data);
    bool appendMark();

    std::optional<SectorFile> tape_;
    std::string path_;
    uint64_t position_ = 0;
    uint32_t blockNumber_ = 0;
    uint32_t blockSize_ = 0;       // 0 = variable
    uint8_t density_ = 0x19;
    std::array<uint8_t, 16> compression_{};
    bool unitAttention_ = false;
    bool prevented_ = false;
    Sense lastSense_;
};

}  // namespace qohelper
