// The engine's side of disc work: a command port on the executor for one drive of one
// context, the drive's traits from its list entry, and the checks every disc export makes.
#pragma once
#include <memory>

#include "disc/command_port.h"
#include "frame/engine.h"

namespace qo {

class ExecutorPort final : public CommandPort {
public:
    ExecutorPort(DriveRef drive, OperationContext* ctx) : drive_(std::move(drive)), ctx_(ctx) {}
    Reply send(const Command& command, std::span<uint8_t> data) override;
    bool aborted() const override;

private:
    DriveRef drive_;
    OperationContext* ctx_;
};

DriveTraits traitsOf(const DriveEntry& e);

// A live context that runs no operation and a drive with per-drive slots that is a device,
// or the export's error result.
struct DiscCall {
    std::shared_ptr<OperationContext> ctx;
    std::optional<DriveRef> drive;
};
int32_t prepareDiscCall(int32_t ctx, int32_t drive, DiscCall& out);

}  // namespace qo
