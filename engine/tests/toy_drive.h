// A scripted drive for engine tests: answers the analysis and reading commands from a small
// disc model the way the MMC standard lays the replies out, independent of our parsers.
#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "disc/command_port.h"

namespace qo::test {

struct ToyTrack {
    int session = 1;
    int32_t start = 0;
    bool data = false;
    bool xa = false;        // Mode 2 session
    int control = 0;        // copy and pre-emphasis bits of audio tracks
    std::string isrc;
};

struct ToyDisc {
    // CD: tracks and where each session's lead-out starts.
    std::vector<ToyTrack> tracks;
    std::vector<int32_t> sessionLeadOut;  // one per session
    bool lastSessionOpen = false;         // a further session may be added
    int32_t nextSessionStart = 0;
    int status = 2;                       // disc information: 0 blank, 1 appendable, 2 complete
    bool erasable = false;
    int atipM = 97, atipS = 26, atipF = 66;
    int32_t freeBlocks = 359849;
    int32_t nextWritable = 0;
    std::string mcn;
    std::map<int32_t, std::string> userText;  // block -> text at some offset (offset, text)
    std::map<int32_t, size_t> userTextOffset;
    std::set<int32_t> runOutBlocks;
    std::set<int32_t> unreadable;
    bool bcdFullToc = false;
    bool fullTocOneSessionAtATime = false;
    bool noFullToc = false;
    // DVD
    bool dvd = false;
    int dvdLayers = 1;
    bool dvdOpposite = false;
    int32_t dvdStart = 0x30000, dvdEnd = 0x30000 + 1000, dvdEndLayer0 = 0;
    std::vector<uint8_t> cdText;
    // Double-density CD: the M field of the full TOC's POINT 0xF0, and the ATIP's DDCD bit.
    std::optional<uint8_t> ddcdPointF0;
    bool ddcdAtip = false;
    // GET CONFIGURATION: the current profile (0: the drive knows none of the list's media).
    uint16_t currentProfile = 0;
    std::map<int32_t, int> blockControl;  // control bits of single audio blocks' sub-channel Q
    // Sample byte of audio block `lba` at offset i, for reading tests.
    std::function<uint8_t(int32_t, size_t)> audioByte = [](int32_t lba, size_t i) {
        return static_cast<uint8_t>(lba * 13 + i);
    };
};

class ToyPort : public CommandPort {
public:
    explicit ToyPort(ToyDisc disc) : disc_(std::move(disc)) {}
    Reply send(const Command& command, std::span<uint8_t> data) override;
    bool aborted() const override { return abort_; }
    void pause(uint32_t) override {}

    ToyDisc& disc() { return disc_; }
    std::vector<uint8_t> opcodes;  // every command sent, in order
    bool abort_ = false;
    bool noMedium = false;
    std::set<uint8_t> refusedOpcodes;  // answered with invalid operation code

private:
    Reply fail(uint8_t key, uint8_t asc, uint8_t ascq) const;
    Reply readToc(const Command& c, std::span<uint8_t> data);
    Reply fullToc(uint8_t session, std::span<uint8_t> data);
    Reply discInformation(std::span<uint8_t> data);
    Reply trackInformation(const Command& c, std::span<uint8_t> data);
    Reply readCd(const Command& c, std::span<uint8_t> data);
    Reply read10(const Command& c, std::span<uint8_t> data);
    Reply subChannel(const Command& c, std::span<uint8_t> data);
    Reply dvdStructure(const Command& c, std::span<uint8_t> data);
    Reply configuration(std::span<uint8_t> data);
    Reply atip(std::span<uint8_t> data);
    int32_t trackEnd(size_t i) const;
    int trackMode(size_t i) const;  // 0 audio, 1 mode 1, 2 mode 2
    std::optional<size_t> trackOf(int32_t lba) const;
    ToyDisc disc_;
};

}  // namespace qo::test
