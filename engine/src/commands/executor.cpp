/*
 * Runs one command on a drive's transport and maps the outcome to the engine's result codes,
 * recording each failure in the operation context. The command works on its own copy of the data
 * in a shared PendingCommand. A transport that bounds its own wait runs inline. Any other runs on
 * a detached thread, which the caller waits for up to the time-out plus grace. Threads still
 * running after that are counted in the process-wide InFlight, and waitForAbandonedCommands blocks
 * until the count reaches zero.
 */
#include "commands/executor.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "frame/context.h"

namespace qo {
namespace {

// A command in flight. It owns its data buffer: a transport that completes after the caller
// gave up writes into this buffer, never into the caller's.
struct PendingCommand {
    std::mutex mutex;
    std::condition_variable done;
    bool finished = false;
    // These are written by the transport thread under the mutex and read by the waiter only after
    // finished is set.
    Completion completion;
    std::vector<uint8_t> buffer;
};

struct InFlight {
    std::mutex mutex;
    std::condition_variable changed;
    // Counts detached transport threads that have not yet ended, whether or not their callers are
    // still waiting.
    int count = 0;
};

InFlight& inFlight() {
    static InFlight f;
    return f;
}

void runOnTransport(std::shared_ptr<Transport> transport, std::shared_ptr<DeviceNode> node, uint32_t address,
                    Command command, std::shared_ptr<PendingCommand> pending) {
    {
        // The result is published under the pending mutex. That lock is released before the
        // InFlight mutex is taken, so the two are never held together.
        Completion c = transport->execute(*node, address, command, pending->buffer);
        std::lock_guard lock(pending->mutex);
        pending->completion = c;
        pending->finished = true;
        pending->done.notify_all();
    }
    // The thread's references are dropped before the count goes down, so a waiter that sees zero
    // knows no abandoned thread still holds a transport, node or buffer.
    transport.reset();
    node.reset();
    pending.reset();
    std::lock_guard lock(inFlight().mutex);
    --inFlight().count;
    inFlight().changed.notify_all();
}

void keepFailure(OperationContext* ctx, int32_t drive, const Command& command, const SenseRecord* sense) {
    if (ctx) ctx->keepError(drive, command.bytes(), sense);
}

}  // namespace

void repairAtapiModeHeader(std::span<uint8_t> data) {
    // Leaves the data unchanged if it is shorter than 8 bytes or byte 4 is zero. Otherwise, bytes
    // 3-7 end up zero, the old bytes from 4 on move to 8 on, and the last four bytes are dropped.
    if (data.size() < 8 || data[4] == 0) return;
    std::memmove(data.data() + 7, data.data() + 3, data.size() - 7);
    std::fill(data.begin() + 3, data.begin() + 8, uint8_t{0});
}

int32_t executeCommand(const DriveRef& drive, const Command& command, std::span<uint8_t> data, OperationContext* ctx,
                       uint32_t* transferred) {
    if (transferred) *transferred = 0;
    // Returns -2 for a drive reference without a transport or list, or with an index outside the
    // list.
    if (!drive.transport || !drive.list || drive.index < 0 || static_cast<size_t>(drive.index) >= drive.list->size())
        return -2;
    if (!isValidCdbLength(command.length)) return -3;
    if (command.direction != Direction::None && command.direction != Direction::FromDevice &&
        command.direction != Direction::ToDevice)
        return -3;
    const DriveEntry& entry = drive.entry();

    auto pending = std::make_shared<PendingCommand>();
    try {
        // Commands without data get an empty buffer, whatever the caller passed.
        pending->buffer.assign(command.direction == Direction::None ? 0 : data.size(), 0);
    } catch (const std::bad_alloc&) {
        return -5;
    }
    if (command.direction == Direction::ToDevice) std::copy(data.begin(), data.end(), pending->buffer.begin());

    Completion c;
    if (drive.transport->boundsItsWait()) {
        // The transport gives up by itself at time-out plus grace: no thread needed.
        c = drive.transport->execute(*entry.node, entry.address, command, pending->buffer);
    } else {
        {
            std::lock_guard lock(inFlight().mutex);
            ++inFlight().count;
        }
        try {
            // The count goes up before the thread starts, so waitForAbandonedCommands cannot see
            // zero while this thread is about to run.
            std::thread(runOnTransport, drive.transport, entry.node, entry.address, command, pending).detach();
        } catch (const std::system_error&) {
            std::lock_guard lock(inFlight().mutex);
            --inFlight().count;
            keepFailure(ctx, drive.index, command, nullptr);
            return -8;
        }
        // Widened to 64 bits so the time-out plus grace does not wrap.
        auto limit = std::chrono::milliseconds(uint64_t(command.timeoutMs) + drive.transport->graceMs());
        std::unique_lock lock(pending->mutex);
        if (!pending->done.wait_for(lock, limit, [&] { return pending->finished; })) {
            keepFailure(ctx, drive.index, command, nullptr);
            // On time-out, the thread keeps running on its own buffer, and the caller's data is
            // never touched afterwards.
            return -9;
        }
        c = pending->completion;
    }
    switch (c.status) {
    case Completion::Status::Good: {
        uint32_t moved = 0;
        if (command.direction == Direction::FromDevice) {
            // The copy is limited to the caller's buffer even if the transport reports more.
            moved = std::min<uint32_t>(c.transferred, static_cast<uint32_t>(data.size()));
            std::copy_n(pending->buffer.begin(), moved, data.begin());
            // A MODE SENSE (10) reply, opcode 0x5A, from an ATAPI drive goes through
            // repairAtapiModeHeader after the copy.
            if (command.opcode() == 0x5A && entry.busType == kBusAtapi) repairAtapiModeHeader(data);
        } else if (command.direction == Direction::ToDevice) {
            moved = std::min<uint32_t>(c.transferred, static_cast<uint32_t>(data.size()));
        }
        if (transferred) *transferred = moved;
        return 1;
    }
    case Completion::Status::CheckCondition:
        keepFailure(ctx, drive.index, command, &c.sense);
        // -10 tells the caller that the sense record was kept and can be read from the context.
        return -10;
    case Completion::Status::TimedOut:
        // A time-out reported by the transport keeps sense data only when the transport supplied
        // it.
        keepFailure(ctx, drive.index, command, c.hasSense ? &c.sense : nullptr);
        return -9;
    case Completion::Status::CannotOpen:
        keepFailure(ctx, drive.index, command, nullptr);
        return -30;
    case Completion::Status::Failed:
        break;
    }
    keepFailure(ctx, drive.index, command, nullptr);
    return -8;
}

bool waitForAbandonedCommands(std::chrono::milliseconds limit) {
    std::unique_lock lock(inFlight().mutex);
    return inFlight().changed.wait_for(lock, limit, [] { return inFlight().count == 0; });
}

}  // namespace qo
