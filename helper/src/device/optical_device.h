// An MMC optical drive: tray, medium, readiness, mode pages, the disc commands and the
// reading commands, dispatched through one command table.
#pragma once
#include <array>
#include <chrono>
#include <optional>

#include "device.h"
#include "medium.h"
#include "recording_state.h"
#include "vendor_2300.h"

namespace qohelper {

class OpticalDevice final : public Device {
public:
    explicit OpticalDevice(DeviceConfig config);
    uint8_t peripheralType() const override { return 5; }
    bool load(const std::string& discPath, std::string* error) override;
    bool eject(std::string* error) override;
    bool flush(std::string* error) override;
    void hostGone(uint64_t host) override;
    std::string_view commandName(uint8_t opcode) const override;
    // Puts a disc in at start-up without the attention a change raises.
    bool insertAtStart(const std::string& discPath, bool trayOpen, std::string* error);
    bool hasMedium() const;

    // One row of the command table: operation code, command length, data direction,
    // readiness rules and handler.
    struct Command {
        uint8_t opcode;
        const char* name;
        uint8_t length;
        Direction direction;
        uint8_t rules;
        CommandResult (OpticalDevice::*handler)(CommandIo&);
    };
    static constexpr uint8_t kNeedsMedium = 1;   // not ready without a readable disc
    static constexpr uint8_t kNoAttention = 2;   // never reports a pending unit attention

private:
    CommandResult dispatch(CommandIo& io) override;
    static const Command* find(uint8_t opcode);
    static std::span<const Command> commands();

    // identification and control
    CommandResult testUnitReady(CommandIo& io);
    CommandResult requestSense(CommandIo& io);
    CommandResult inquiry(CommandIo& io);
    CommandResult modeSense(CommandIo& io);
    CommandResult modeSelect(CommandIo& io);
    CommandResult startStop(CommandIo& io);
    CommandResult preventAllow(CommandIo& io);
    CommandResult getConfiguration(CommandIo& io);
    CommandResult getEventStatus(CommandIo& io);
    CommandResult setCdSpeed(CommandIo& io);
    CommandResult setStreaming(CommandIo& io);
    CommandResult mechanismStatus(CommandIo& io);
    CommandResult readBufferCapacity(CommandIo& io);
    CommandResult nothing(CommandIo& io);
    // disc description
    CommandResult readCapacity(CommandIo& io);
    CommandResult readToc(CommandIo& io);
    CommandResult readDiscInformation(CommandIo& io);
    CommandResult readTrackInformation(CommandIo& io);
    CommandResult readSubchannel(CommandIo& io);
    CommandResult readDvdStructure(CommandIo& io);
    CommandResult playAudio10(CommandIo& io);
    CommandResult playAudioMsf(CommandIo& io);
    CommandResult pauseResume(CommandIo& io);
    CommandResult stopPlay(CommandIo& io);
    // reading
    CommandResult read10(CommandIo& io);
    CommandResult read12(CommandIo& io);
    CommandResult readCd(CommandIo& io);
    CommandResult readCdMsf(CommandIo& io);
    CommandResult readCdDa(CommandIo& io);

    // recording
    CommandResult write10(CommandIo& io);
    CommandResult write12(CommandIo& io);
    CommandResult sendCueSheet(CommandIo& io);
    CommandResult closeTrackSession(CommandIo& io);
    CommandResult sendOpc(CommandIo& io);
    CommandResult synchronizeCache(CommandIo& io);
    CommandResult blank(CommandIo& io);
    // While an immediate BLANK runs, the unit is not ready (04/07) and its sense carries
    // how far it is; nullopt once it is done or when none runs.
    std::optional<Sense> blankingSense();
    CommandResult reserveTrack(CommandIo& io);
    CommandResult openTrack(int32_t lba);
    // formatting and random writes (DVD+RW, DVD-RAM)
    CommandResult formatUnit(CommandIo& io);
    CommandResult readFormatCapacities(CommandIo& io);
    CommandResult writeRandom(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size);
    bool overwritable() const;
    // 0 none, 1 started and stopped short, 2 running, 3 complete (READ DISC INFORMATION byte 7).
    uint8_t backgroundFormatStatus();
    bool stopBackgroundFormat();
    // streaming, DVD structures from the host, battery
    CommandResult getPerformance(CommandIo& io);
    CommandResult sendDvdStructure(CommandIo& io);
    CommandResult batteryStatus(CommandIo& io);
    std::vector<uint8_t> sentStructure(uint8_t format) const;

    // vendor commands of the older recorder classes (vendor_*.cpp)
    CommandResult vendorE1(CommandIo& io);
    CommandResult vendorB3(CommandIo& io);
    CommandResult vendorC2(CommandIo& io);
    CommandResult vendorE3(CommandIo& io);
    CommandResult vendorE6(CommandIo& io);
    CommandResult vendorC4(CommandIo& io);
    // The full TOC a vendor-protocol track-at-once layout cannot give yet (8/94/00).
    std::optional<CommandResult> vendorTocWithheld(uint8_t format) const;
    CommandResult writeWithControl(CommandIo& io);
    CommandResult planFromVendorLayout(int32_t leadout);
    bool vendorModePage(std::span<const uint8_t> page, uint32_t blockLength);

    CommandResult writeBlocks(CommandIo& io, int32_t lba, int64_t count);
    CommandResult writeTrackAtOnce(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size);
    CommandResult writeSessionAtOnce(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size);
    CommandResult writeRaw(std::span<const uint8_t> data, int32_t lba, int64_t count, uint32_t size);
    CommandResult closeRawSession();
    CommandResult storeSector(const Track& t, int32_t lba, std::span<const uint8_t> sector);
    CommandResult closeSession();
    bool canWrite() const;
    bool starved(int64_t count);
    // Bytes of the 4 MiB write buffer not holding data yet to be written.
    uint32_t bufferFree() const;
    static constexpr uint32_t kWriteBufferBytes = 4u << 20;
    int32_t writableAddress() const;
    uint64_t nextDataOffset() const;

    CommandResult readBlocks(CommandIo& io, int32_t lba, int64_t count);
    CommandResult readCdRange(CommandIo& io, int32_t lba, int64_t count, uint8_t expected, uint8_t byte9, uint8_t sub);
    std::vector<uint8_t> modePage(uint8_t page, uint8_t control) const;
    std::vector<uint8_t> capabilitiesPage() const;
    int maxSpeed() const;
    double sectorsPerSecond() const;
    // Blocks a second the drive records at: the write rate SET STREAMING asked for, else its own.
    double writeSectorsPerSecond() const;
    bool dvdMedium() const;
    std::vector<uint8_t> tocFormat0(bool msf, uint8_t track, bool& ok) const;
    std::vector<uint8_t> fullToc(uint8_t session, bool bcd) const;
    void savePlayPosition();
    int32_t playPosition();

    std::optional<Medium> medium_;
    bool trayOpen_ = false;
    bool prevented_ = false;
    uint64_t preventedBy_ = 0;
    bool unitAttention_ = false;
    int becomingReady_ = 0;
    uint32_t blockSize_ = 2048;
    int readSpeedKb_ = 0;
    std::array<uint8_t, 52> page05_{};
    std::array<uint8_t, 16> page0e_{};
    Sense lastSense_;
    RecordingState rec_;
    Vendor2300 v2300_;
    // A background format (DVD+RW): when it began and how long the whole disc takes.
    struct BackgroundFormat {
        bool running = false;
        std::chrono::steady_clock::time_point started{};
        double seconds = 0;
    } format_;
    // A BLANK whose immediate bit let the host go on: when it began and how long it takes.
    struct Blanking {
        bool running = false;
        std::chrono::steady_clock::time_point started{};
        double seconds = 0;
    } blanking_;
    // Structures the host sent with SEND DVD STRUCTURE, by format code; the disc forgets
    // them when it leaves the drive.
    std::vector<std::pair<uint8_t, std::vector<uint8_t>>> sentStructures_;
    // Streaming performance the host asked for with SET STREAMING (kB/s; 0: the drive's own).
    uint32_t streamWriteKb_ = 0;
    // Audio play: the range, and where the head is.
    bool playing_ = false;
    int32_t playFrom_ = 0, playTo_ = 0, headPosition_ = 0;
    std::chrono::steady_clock::time_point playStarted_{};
};

}  // namespace qohelper
