// Transport 2: the QoHelper drive service on its Unix socket, with the helper driver's four
// requests. Each command borrows a connection of its own, so commands to different drives
// run side by side.
#include <memory>
#include <mutex>
#include <vector>

#include "qohelper_protocol.h"
#include "transport/transport.h"

namespace qo {
namespace {

constexpr int kListTimeoutMs = 2000;
constexpr int kClaimTimeoutMs = 2000;

class HelperTransport final : public Transport {
public:
    HelperTransport(std::string socketPath, uint32_t graceMs) : path_(std::move(socketPath)), grace_(graceMs) {}

    int32_t id() const override { return kTransportHelper; }
    uint32_t graceMs() const override { return grace_; }
    size_t maxEntries() const override { return kMaxDriveListEntries; }
    // The client's socket wait ends at the limit execute() gives it.
    bool boundsItsWait() const override { return true; }

    bool listDevices(std::vector<FoundDevice>& out) override {
        auto client = borrow();
        std::vector<qohelper::DeviceEntry> entries;
        bool ok = client->listDevices(entries, kListTimeoutMs) == qohelper::Client::Result::Ok;
        giveBack(std::move(client));
        if (!ok) return false;
        out.clear();
        for (const auto& e : entries) {
            FoundDevice d;
            d.isAdapter = !e.isDevice;
            d.busType = e.atapi ? kBusAtapi : kBusScsi;
            d.adapter = e.adapter;
            d.target = e.target;
            d.lun = e.lun;
            out.push_back(d);
        }
        return true;
    }

    Completion execute(DeviceNode&, uint32_t address, const Command& command, std::span<uint8_t> data) override {
        qohelper::CommandRequest r;
        r.adapter = addressAdapter(address);
        r.target = addressTarget(address);
        r.lun = 0;
        r.timeoutMs = command.timeoutMs;
        r.cdbLength = command.length;
        std::copy(command.cdb.begin(), command.cdb.end(), r.cdb.begin());
        r.direction = static_cast<qohelper::Direction>(command.direction);
        r.dataLength = static_cast<uint32_t>(data.size());

        auto client = borrow();
        uint32_t moved = 0;
        int limit = static_cast<int>(std::min<uint64_t>(uint64_t(command.timeoutMs) + grace_, INT32_MAX));
        auto result = client->execute(r, data, limit, &moved);
        giveBack(std::move(client));

        Completion c;
        if (result == qohelper::Client::Result::TimedOut) {
            c.status = Completion::Status::TimedOut;
            return c;
        }
        if (result != qohelper::Client::Result::Ok) {
            c.status = Completion::Status::Failed;
            return c;
        }
        c.transferred = moved;
        if (r.completionStatus == qohelper::kCompletionGood) {
            c.status = Completion::Status::Good;
            return c;
        }
        std::copy(r.sense.begin(), r.sense.end(), c.sense.begin());
        c.hasSense = true;
        markServiceStatus(r.completionStatus, c.sense);
        c.status = r.completionStatus == qohelper::kCompletionTimeout ? Completion::Status::TimedOut
                                                                      : Completion::Status::CheckCondition;
        return c;
    }

    int32_t claim(DeviceNode&, uint32_t address, bool claim) override {
        qohelper::ClaimBlock b{addressAdapter(address), addressTarget(address), addressLun(address)};
        // The service keeps a claim per connection and drops it when the connection closes,
        // so claims and releases go through one connection that carries nothing else.
        std::lock_guard lock(claimMutex_);
        if (!claimClient_) claimClient_ = std::make_unique<qohelper::Client>(path_);
        return claimClient_->claim(b, claim, kClaimTimeoutMs) == qohelper::Client::Result::Ok ? 1 : -8;
    }

private:
    std::unique_ptr<qohelper::Client> borrow() {
        std::lock_guard lock(mutex_);
        if (idle_.empty()) return std::make_unique<qohelper::Client>(path_);
        auto c = std::move(idle_.back());
        idle_.pop_back();
        return c;
    }
    void giveBack(std::unique_ptr<qohelper::Client> c) {
        std::lock_guard lock(mutex_);
        idle_.push_back(std::move(c));
    }

    std::string path_;
    uint32_t grace_;
    std::mutex mutex_;
    std::vector<std::unique_ptr<qohelper::Client>> idle_;
    std::mutex claimMutex_;
    std::unique_ptr<qohelper::Client> claimClient_;
};

}  // namespace

void markServiceStatus(uint32_t completionStatus, SenseRecord& sense) {
    // A failure without sense data of its own carries the service's status in the sense
    // record, so that the caller still sees why.
    if (completionStatus == 0 || sense[2] != 0) return;
    sense[2] = 0xFF;
    sense[12] = static_cast<uint8_t>(completionStatus >> 8);
    sense[13] = static_cast<uint8_t>(completionStatus);
}

std::shared_ptr<Transport> openHelperTransport(const std::string& socketPath, uint32_t graceMs) {
    if (socketPath.empty()) return nullptr;
    auto t = std::make_shared<HelperTransport>(socketPath, graceMs);
    std::vector<FoundDevice> probe;
    if (!t->listDevices(probe)) return nullptr;
    return t;
}

}  // namespace qo
