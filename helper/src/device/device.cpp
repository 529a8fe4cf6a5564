/*
 * Runs every command for an emulated device and keeps the state that all device kinds share.
 * execute works under the device mutex and applies injected faults first: a gone unit, a one-shot
 * hang on one opcode, then a run of not-ready answers. Only when none of these applies does it
 * hand the command to the kind's dispatch. Afterwards it trims the returned data and appends the
 * command to a bounded log. injectFault turns operator strings into the Faults record that execute
 * and the read handlers consult.
 */
#include "device.h"

#include <algorithm>
#include <charconv>
#include <thread>

namespace qohelper {
namespace {
// The command log keeps at most this many entries; the oldest is dropped first.
constexpr size_t kLogLimit = 4096;

// Accepts decimal, or hex after "0x"/"0X", and the whole rest must be digits: "0x1F" gives 31,
// while "12a", "" and a bare "0x" fail.
bool parseNumber(std::string_view s, long long& out) {
    int base = 10;
    if (s.rfind("0x", 0) == 0 || s.rfind("0X", 0) == 0) {
        s.remove_prefix(2);
        base = 16;
    }
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out, base);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}
}  // namespace

CommandResult Device::execute(CommandIo& io) {
    std::lock_guard lock(mutex_);
    // Recorded before dispatch so that handlers can tell which host sent the command being
    // handled.
    host_ = io.host;
    CommandResult r;
    if (faults_.gone) {
        r.outcome = Outcome::Gone;
    } else if (faults_.hangOpcode >= 0 && !io.cdb.empty() && io.cdb[0] == faults_.hangOpcode) {
        // The hang is one-shot: it is cleared on its first match, so the next command with that
        // opcode runs normally.
        faults_.hangOpcode = -1;
        r.outcome = Outcome::Hang;
    } else if (faults_.notReadyCommands > 0 && !io.cdb.empty() && io.cdb[0] != 0x12 && io.cdb[0] != 0x03) {
        --faults_.notReadyCommands;
        r = {Outcome::CheckCondition, sense::kBecomingReady};
    } else {
        r = dispatch(io);
    }
    // A tape read of the wrong length or up to a mark still moves its bytes; other
    // failed commands move none.
    if (r.outcome != Outcome::Good && !(r.sense.ili || r.sense.filemark || r.sense.eom)) io.dataIn.clear();
    // Never returns more than the host made room for: a 96-byte INQUIRY answer with an allocation
    // of 36 is cut to 36 bytes.
    if (io.dataIn.size() > io.allocation) io.dataIn.resize(io.allocation);
    log_.push_back({std::vector<uint8_t>(io.cdb.begin(), io.cdb.end()), r.outcome, r.sense});
    if (log_.size() > kLogLimit) log_.pop_front();
    return r;
}

bool Device::injectFault(std::string_view fault, std::string* error) {
    std::lock_guard lock(mutex_);
    auto eq = fault.find('=');
    std::string_view name = fault.substr(0, eq);
    std::string_view value = eq == std::string_view::npos ? std::string_view() : fault.substr(eq + 1);
    long long n = 0;
    auto needNumber = [&](long long lo, long long hi) {
        if (!parseNumber(value, n) || n < lo || n > hi) {
            if (error) *error = "fault " + std::string(name) + " needs a number from " + std::to_string(lo) + " to " + std::to_string(hi);
            return false;
        }
        return true;
    };
    if (name == "medium-error") {
        // Addresses build up in a set, so giving the same LBA twice has no further effect.
        if (!needNumber(-150, 8 * 1024 * 1024)) return false;
        faults_.mediumErrors.insert(static_cast<int32_t>(n));
    } else if (name == "not-ready") {
        if (!needNumber(0, 1000000)) return false;
        // Replaces any remaining count instead of adding to it.
        faults_.notReadyCommands = static_cast<int>(n);
    } else if (name == "hang") {
        if (!needNumber(0, 255)) return false;
        faults_.hangOpcode = static_cast<int>(n);
    } else if (name == "gone") {
        faults_.gone = true;
    } else if (name == "opc-failure") {
        faults_.opcFailure = true;
    } else if (name == "underrun") {
        faults_.underrun = true;
    } else if (name == "clear") {
        faults_ = Faults{};
    } else {
        if (error) *error = "unknown fault \"" + std::string(name) + "\" (medium-error=LBA, not-ready=N, hang=OPCODE, gone, opc-failure, underrun, clear)";
        return false;
    }
    return true;
}

std::vector<LogEntry> Device::log() const {
    std::lock_guard lock(mutex_);
    return {log_.begin(), log_.end()};
}

bool Device::isGone() const {
    std::lock_guard lock(mutex_);
    return faults_.gone;
}

// Takes no lock, because it is reached from dispatch, which execute calls with mutex_ held.
// lower_bound finds the first faulty address at or after lba, and it counts only if it is below
// lba + count. With errors {100}, lba 98 and count 4 it returns 100; with count 2 it returns
// nothing.
std::optional<int32_t> Device::mediumErrorIn(int32_t lba, int32_t count) const {
    auto it = faults_.mediumErrors.lower_bound(lba);
    if (it != faults_.mediumErrors.end() && *it < lba + count) return *it;
    return std::nullopt;
}

// Sleeps sectors / rate × timeScale seconds: 750 sectors at 75 per second take 10 s at scale 1 and
// 1 s at scale 0.1. Zero or negative in any input skips the sleep.
void Device::pace(int64_t sectors, double sectorsPerSecond) const {
    if (config_.timeScale <= 0 || sectorsPerSecond <= 0 || sectors <= 0) return;
    auto us = static_cast<int64_t>(double(sectors) / sectorsPerSecond * config_.timeScale * 1e6);
    std::this_thread::sleep_for(std::chrono::microseconds(us));
}

// Builds a 96-byte answer whose additional length is 91. The version byte is 0 for ATAPI and 5
// otherwise. Vendor, product and revision fill 8, 16 and 4 bytes, truncated when longer and
// space-padded when shorter.
std::vector<uint8_t> standardInquiry(const DeviceConfig& c, uint8_t peripheralType) {
    std::vector<uint8_t> d(96, 0);
    d[0] = peripheralType;
    d[1] = 0x80;  // removable medium
    d[2] = c.atapi ? 0x00 : 0x05;
    d[3] = 0x02;  // response data format 2
    d[4] = static_cast<uint8_t>(d.size() - 5);
    d[7] = 0x10;  // synchronous transfers
    auto put = [&](size_t at, size_t n, const std::string& s) {
        for (size_t i = 0; i < n; ++i) d[at + i] = i < s.size() ? static_cast<uint8_t>(s[i]) : ' ';
    };
    put(8, 8, c.identity.vendor);
    put(16, 16, c.identity.product);
    put(32, 4, c.identity.revision);
    return d;
}

}  // namespace qohelper
