/*
 * Holds the devices built from a bus file and carries out the service side of each request:
 * listing, running commands, claims, control actions and flushing. devices and bus.devices share
 * indexes, which find uses to reach a device by adapter and target. Claims are counted per device
 * and per owner under claimMutex. commandedBy, under hostMutex, records which devices each peer
 * process has sent commands to, so that hostGone reaches only those devices.
 */
#include <map>
#include <set>
#include <mutex>
#include <sstream>

#include <vardo/base/atomic_file.h>

#include "bus.h"
#include "optical_device.h"
#include "qohelper.h"
#include "tape_device.h"

namespace qohelper {

struct Service::Impl {
    Bus bus;
    std::vector<std::unique_ptr<Device>> devices;  // parallel to bus.devices
    std::mutex claimMutex;
    // (adapter, target) to owner to nested claim count.
    std::map<std::pair<uint8_t, uint8_t>, std::map<uint64_t, int>> claims;
    std::mutex hostMutex;
    std::map<uint64_t, std::set<Device*>> commandedBy;  // host -> devices it sent commands to

    Device* find(uint8_t adapter, uint8_t target) {
        for (size_t i = 0; i < devices.size(); ++i)
            if (bus.devices[i].config.adapter == adapter && bus.devices[i].config.target == target) return devices[i].get();
        return nullptr;
    }
};

Service::Service() : impl_(std::make_unique<Impl>()) {}
Service::~Service() = default;

// Relative medium paths resolve against the bus file's own folder. 1 << 20 is the size limit
// passed to readWholeFile.
std::unique_ptr<Service> Service::fromBusFile(const std::filesystem::path& bus, std::string* error) {
    auto bytes = vardo::readWholeFile(bus, 1 << 20, error);
    if (!bytes) return nullptr;
    return fromBusText(std::string_view(reinterpret_cast<const char*>(bytes->data()), bytes->size()),
                       bus.parent_path(), error);
}

std::unique_ptr<Service> Service::fromBusText(std::string_view text, const std::filesystem::path& folder,
                                              std::string* error) {
    // A device that cannot take its medium or a listed fault fails the whole service. Insert
    // errors pass through as given; fault errors gain a prefix naming the device.
    auto bus = parseBus(text, folder, error);
    if (!bus) return nullptr;
    std::unique_ptr<Service> s(new Service());
    for (const auto& d : bus->devices) {
        std::string why;
        std::unique_ptr<Device> dev;
        if (d.tape) {
            auto tape = std::make_unique<TapeDevice>(d.config);
            if (!tape->insertAtStart(d.medium, &why)) {
                if (error) *error = why;
                return nullptr;
            }
            dev = std::move(tape);
        } else {
            auto optical = std::make_unique<OpticalDevice>(d.config);
            if (!optical->insertAtStart(d.medium, d.trayOpen, &why)) {
                if (error) *error = why;
                return nullptr;
            }
            dev = std::move(optical);
        }
        for (const auto& f : d.faults)
            if (!dev->injectFault(f, &why)) {
                if (error) *error = "bus file: device " + std::to_string(d.config.adapter) + ":" + std::to_string(d.config.target) + ": " + why;
                return nullptr;
            }
        // Pushed in bus order, which keeps devices index-aligned with bus.devices once the bus is
        // moved in below.
        s->impl_->devices.push_back(std::move(dev));
    }
    s->impl_->bus = std::move(*bus);
    return s;
}

// Each adapter entry is followed by its devices in bus-file order, leaving out any device that
// reports isGone. Example: adapters 0 and 1 with devices 1:0 and 0:2 give adapter 0, 0:2, adapter
// 1, 1:0.
std::vector<DeviceEntry> Service::devices() const {
    std::vector<DeviceEntry> out;
    for (const auto& a : impl_->bus.adapters) {
        DeviceEntry e;
        e.isDevice = false;
        e.atapi = a.atapi;
        e.adapter = a.number;
        out.push_back(e);
        for (size_t i = 0; i < impl_->devices.size(); ++i) {
            const auto& c = impl_->bus.devices[i].config;
            if (c.adapter != a.number || impl_->devices[i]->isGone()) continue;
            DeviceEntry d;
            d.atapi = a.atapi;
            d.adapter = c.adapter;
            d.target = c.target;
            d.peripheralType = impl_->devices[i]->peripheralType();
            out.push_back(d);
        }
    }
    return out;
}

Service::Exec Service::execute(CommandRequest& r, std::span<const uint8_t> dataOut, std::vector<uint8_t>& dataIn,
                               uint64_t host) {
    // Outputs are reset first, so every early return carries empty sense, no data and zero bytes
    // transferred.
    dataIn.clear();
    r.sense = {};
    setTransferredBytes(r, 0);
    // Only LUN 0 is served; any other LUN reports no device.
    Device* dev = r.lun == 0 ? impl_->find(r.adapter, r.target) : nullptr;
    if (!dev) {
        r.completionStatus = kCompletionNoDevice;
        return Exec::Done;
    }
    if (r.direction == Direction::ToDevice && dataOut.size() != r.dataLength) {
        r.completionStatus = kCompletionBadRequest;
        return Exec::Done;
    }
    // The device is recorded before it runs, so a command that hangs still counts for hostGone. A
    // host of 0 records nothing.
    if (host != 0) {
        std::lock_guard lock(impl_->hostMutex);
        impl_->commandedBy[host].insert(dev);
    }
    CommandIo io;
    // cdbLength is clamped to the array size.
    io.cdb = std::span<const uint8_t>(r.cdb.data(), std::min<size_t>(r.cdbLength, r.cdb.size()));
    io.dataOut = r.direction == Direction::ToDevice ? dataOut : std::span<const uint8_t>();
    io.allocation = r.direction == Direction::FromDevice ? r.dataLength : 0;
    io.host = host;
    CommandResult result = dev->execute(io);
    switch (result.outcome) {
    // A hung command leaves dataIn empty and sets no status; the server then sends no reply.
    case Outcome::Hang:
        return Exec::Hung;
    case Outcome::Gone:
        r.completionStatus = kCompletionNoDevice;
        return Exec::Done;
    case Outcome::CheckCondition: {
        r.completionStatus = kCompletionCheckCondition;
        auto s = fixedSense(result.sense);
        std::copy(s.begin(), s.begin() + kSenseSize, r.sense.begin());
        break;
    }
    case Outcome::Good:
        r.completionStatus = kCompletionGood;
        break;
    }
    dataIn = std::move(io.dataIn);
    // A command to the device counts all of its data as transferred; one from the device counts
    // what the device returned.
    setTransferredBytes(r, r.direction == Direction::ToDevice ? static_cast<uint32_t>(dataOut.size())
                                                              : static_cast<uint32_t>(dataIn.size()));
    return Exec::Done;
}

// Claims nest: owner 3 claiming twice holds a count of 2 and still holds the device after one
// release. Any other owner with a positive count makes a claim Busy. Releasing without a held
// claim is Failed.
FrameStatus Service::claim(const ClaimBlock& c, uint64_t owner, bool claim) {
    Device* dev = c.lun == 0 ? impl_->find(c.adapter, c.target) : nullptr;
    if (!dev || dev->isGone()) return FrameStatus::NoDevice;
    std::lock_guard lock(impl_->claimMutex);
    auto& holders = impl_->claims[{c.adapter, c.target}];
    if (claim) {
        for (const auto& [who, count] : holders)
            if (who != owner && count > 0) return FrameStatus::Busy;
        ++holders[owner];
        return FrameStatus::Ok;
    }
    auto it = holders.find(owner);
    if (it == holders.end() || it->second == 0) return FrameStatus::Failed;
    if (--it->second == 0) holders.erase(it);
    return FrameStatus::Ok;
}

void Service::releaseAll(uint64_t owner) {
    std::lock_guard lock(impl_->claimMutex);
    // Drops the owner from every device, whatever its count.
    for (auto& [addr, holders] : impl_->claims) holders.erase(owner);
}

void Service::hostGone(uint64_t host) {
    std::set<Device*> devices;
    {
        std::lock_guard lock(impl_->hostMutex);
        auto it = impl_->commandedBy.find(host);
        if (it == impl_->commandedBy.end()) return;
        devices = std::move(it->second);
        impl_->commandedBy.erase(it);
    }
    // Devices are told only after hostMutex is released, working from the set moved out above.
    for (Device* d : devices) d->hostGone(host);
}

bool Service::control(const ControlBlock& c, std::string* reply) {
    // Unlike claim and execute, this lookup ignores LUN and isGone.
    Device* dev = impl_->find(c.adapter, c.target);
    if (!dev) {
        if (reply) *reply = "no device at " + std::to_string(c.adapter) + ":" + std::to_string(c.target);
        return false;
    }
    std::string why;
    bool ok = false;
    switch (c.action) {
    case ControlAction::Load: ok = dev->load(c.argument, &why); break;
    case ControlAction::Eject: ok = dev->eject(&why); break;
    case ControlAction::Fault: ok = dev->injectFault(c.argument, &why); break;
    // Each line is the CDB in hex and the outcome, then for a check condition the sense
    // key/ASC/ASCQ in hex, then the command name when known. Example: a six-byte CDB of zeros with
    // good status gives "000000000000 GOOD".
    case ControlAction::Log: {
        std::ostringstream s;
        for (const auto& e : dev->log()) {
            static const char* hex = "0123456789ABCDEF";
            for (uint8_t b : e.cdb) s << hex[b >> 4] << hex[b & 15];
            switch (e.outcome) {
            case Outcome::Good: s << " GOOD"; break;
            case Outcome::Hang: s << " HANG"; break;
            case Outcome::Gone: s << " GONE"; break;
            case Outcome::CheckCondition:
                s << " CHECK " << hex[e.sense.key] << "/" << hex[e.sense.asc >> 4] << hex[e.sense.asc & 15] << "/"
                  << hex[e.sense.ascq >> 4] << hex[e.sense.ascq & 15];
                break;
            }
            if (!e.cdb.empty())
                if (auto name = dev->commandName(e.cdb[0]); !name.empty()) s << "  " << name;
            s << "\n";
        }
        why = s.str();
        ok = true;
        break;
    }
    }
    if (reply) *reply = why;
    return ok;
}

bool Service::flushAll(std::string* error) {
    bool ok = true;
    // Every device is flushed even after a failure, and each error is appended to *error on its
    // own line.
    for (auto& d : impl_->devices) {
        std::string why;
        if (!d->flush(&why)) {
            ok = false;
            if (error) *error += why + "\n";
        }
    }
    return ok;
}

}  // namespace qohelper
