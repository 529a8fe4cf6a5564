/*
 * An in-process transport that lists the described devices and answers the commands sent to them.
 * execute() sends each command first to the hang, if its opcode is the hung one, then to the first
 * script added for that opcode, and only then to the device's built-in answer. One mutex guards
 * the scripts, the hang state and the count of running commands. Scripts run with that mutex held,
 * so they must not call back into the bus. A hung command waits until release(), which the
 * destructor also calls.
 */
#include "fake_bus.h"

#include <algorithm>
#include <cstring>

namespace qo::test {

// The page length of 20 makes the page 22 bytes long in all. The loading value goes into bits 5 to
// 7 of byte 6.
std::vector<uint8_t> capabilitiesPage(bool readsDvd, uint8_t loading, bool rwInLeadIn) {
    std::vector<uint8_t> p(22, 0);
    p[0] = 0x2A;
    p[1] = 20;
    p[2] = readsDvd ? 0x08 : 0;
    p[6] = static_cast<uint8_t>(loading << 5);
    p[7] = rwInLeadIn ? 0x20 : 0;
    return p;
}

// This builds fixed-format sense with an additional length of 6, which puts the key at byte 2, ASC
// at 12 and ASCQ at 13.
Completion checkCondition(uint8_t key, uint8_t asc, uint8_t ascq) {
    Completion c;
    c.status = Completion::Status::CheckCondition;
    c.hasSense = true;
    c.sense[0] = 0x70;
    c.sense[2] = key;
    c.sense[7] = 6;
    c.sense[12] = asc;
    c.sense[13] = ascq;
    return c;
}

FakeBus::FakeBus(std::vector<FakeDevice> devices, uint32_t graceMs, size_t maxEntries)
    : devices_(std::move(devices)), grace_(graceMs), max_(maxEntries) {}

FakeBus::~FakeBus() { release(); }

// An adapter entry is added only where the adapter differs from the previous device's. Devices of
// one adapter therefore have to be listed together, and the adapter's bus type follows its first
// device. With failList set, the call returns false and leaves out untouched.
bool FakeBus::listDevices(std::vector<FoundDevice>& out) {
    if (failList) return false;
    out.clear();
    for (size_t i = 0; i < devices_.size(); ++i) {
        const FakeDevice& d = devices_[i];
        if (i == 0 || devices_[i - 1].adapter != d.adapter) {
            FoundDevice a;
            a.isAdapter = true;
            a.adapter = d.adapter;
            a.busType = d.atapi ? kBusAtapi : kBusScsi;
            out.push_back(a);
        }
        FoundDevice f;
        f.adapter = d.adapter;
        f.target = d.target;
        f.busType = d.atapi ? kBusAtapi : kBusScsi;
        out.push_back(f);
    }
    return true;
}

void FakeBus::script(uint8_t opcode, std::function<Completion(const Command&, std::span<uint8_t>)> f) {
    std::lock_guard lock(mutex_);
    scripts_.emplace_back(opcode, std::move(f));
}

// Clearing the flag keeps an earlier release() from letting the new hang through. A later call
// replaces the hung opcode.
void FakeBus::hang(uint8_t opcode) {
    std::lock_guard lock(mutex_);
    hangOpcode_ = opcode;
    releasedFlag_ = false;
}

// The flag stays set until the next hang(), so any later command with that opcode passes straight
// through.
void FakeBus::release() {
    std::lock_guard lock(mutex_);
    releasedFlag_ = true;
    released_.notify_all();
}

int FakeBus::running() const {
    std::lock_guard lock(mutex_);
    return running_;
}

// Leave is destroyed before the lock, so the count is lowered while the mutex is still held, on
// every return.
Completion FakeBus::execute(DeviceNode&, uint32_t address, const Command& command, std::span<uint8_t> data) {
    std::unique_lock lock(mutex_);
    ++running_;
    struct Leave {
        FakeBus* bus;
        ~Leave() { --bus->running_; }
    } leave{this};
    if (hangOpcode_ && *hangOpcode_ == command.opcode()) {
        // wait() gives up the mutex while blocked, so release() and other commands can run
        // meanwhile.
        released_.wait(lock, [this] { return releasedFlag_; });
        // A late completion: it fills the buffer it was given, whoever still looks at it.
        std::fill(data.begin(), data.end(), uint8_t{0xEE});
        Completion c;
        c.status = Completion::Status::Good;
        c.transferred = static_cast<uint32_t>(data.size());
        return c;
    }
    for (auto& [op, f] : scripts_)
        if (op == command.opcode()) return f(command, data);
    for (const FakeDevice& d : devices_)
        if (d.adapter == addressAdapter(address) && d.target == addressTarget(address)) return answer(d, command, data);
    return Completion{Completion::Status::Failed};
}

// give() copies at most the caller's span and records that count as transferred.
Completion FakeBus::answer(const FakeDevice& d, const Command& c, std::span<uint8_t> data) {
    Completion ok;
    ok.status = Completion::Status::Good;
    auto give = [&](const std::vector<uint8_t>& bytes) {
        size_t n = std::min(bytes.size(), data.size());
        std::copy_n(bytes.begin(), n, data.begin());
        ok.transferred = static_cast<uint32_t>(n);
        return ok;
    };
    switch (c.opcode()) {
    case 0x12: {
        if (!d.answersInquiry) return checkCondition(5, 0x24, 0);
        std::vector<uint8_t> inq(36, ' ');
        inq[0] = d.peripheralType;
        inq[1] = 0x80;
        inq[2] = 0;
        inq[3] = 2;
        // The additional length of 31 counts the 36 bytes after byte 4.
        inq[4] = 31;
        inq[5] = inq[6] = inq[7] = 0;
        auto put = [&](size_t at, size_t n, const std::string& s) {
            std::copy_n(s.begin(), std::min(n, s.size()), inq.begin() + static_cast<ptrdiff_t>(at));
        };
        put(8, 8, d.vendor);
        put(16, 16, d.product);
        put(32, 4, d.revision);
        return give(inq);
    }
    case 0x5A: {
        // Masking cdb byte 2 with 0x3F drops the page control bits, so only page 0x2A is answered.
        if (!d.capabilitiesPage || (c.cdb[2] & 0x3F) != 0x2A) return checkCondition(5, 0x24, 0);
        std::vector<uint8_t> reply;
        if (d.fourByteModeHeader) {
            // The mode data length counts the bytes after its own field. For a 22-byte page that
            // is 25 with the 4-byte header and 28 with the 8-byte header.
            reply = {static_cast<uint8_t>(3 + d.capabilitiesPage->size()), 0, 0, 0};
        } else {
            uint16_t len = static_cast<uint16_t>(6 + d.capabilitiesPage->size());
            reply = {static_cast<uint8_t>(len >> 8), static_cast<uint8_t>(len), 0, 0, 0, 0, 0, 0};
        }
        reply.insert(reply.end(), d.capabilitiesPage->begin(), d.capabilitiesPage->end());
        return give(reply);
    }
    case 0x46: {
        // The reply is an 8-byte header and one feature holding 4 bytes per profile. Each profile
        // number is written big-endian. The data length in bytes 0 to 3 excludes itself: two
        // profiles give 20 bytes and a length of 16.
        std::vector<uint8_t> reply(8, 0);
        reply.insert(reply.end(), {0, 0, 0x03, static_cast<uint8_t>(d.profiles.size() * 4)});
        for (uint16_t p : d.profiles) reply.insert(reply.end(), {uint8_t(p >> 8), uint8_t(p), 0, 0});
        uint32_t len = static_cast<uint32_t>(reply.size() - 4);
        reply[0] = uint8_t(len >> 24), reply[1] = uint8_t(len >> 16), reply[2] = uint8_t(len >> 8), reply[3] = uint8_t(len);
        return give(reply);
    }
    default:
        // Any other opcode succeeds with nothing transferred.
        return ok;
    }
}

}  // namespace qo::test
