/*
 * Builds a fresh drive list from the devices the transport lists and hands it out only when the
 * listing succeeds. Adapters are recorded as found. Each device is first added to the list and
 * then asked for INQUIRY through the executor, using a `DriveRef` that points into the list being
 * built; a device that does not answer is removed again. Answering devices get their type and
 * name, and are then identified against the drive table.
 */
#include "frame/enumerate.h"

#include "commands/builders.h"
#include "commands/executor.h"
#include "frame/engine.h"
#include "identify/identify.h"

namespace qo {
namespace {

// Each entry gets its own new `DeviceNode`. An adapter's address carries LUN 0.
DriveEntry entryFor(const FoundDevice& d) {
    DriveEntry e;
    e.node = std::make_shared<DeviceNode>();
    e.node->path = d.path;
    e.isAdapter = d.isAdapter ? 1 : 0;
    e.busType = d.busType;
    // Linux has no drive letters: the letter byte is a blank.
    e.address = packAddress(d.adapter, d.target, d.isAdapter ? 0 : d.lun, ' ');
    return e;
}

}  // namespace

int32_t enumerateDrives(const std::shared_ptr<Transport>& transport, const DriveTable& table,
                        std::shared_ptr<const DriveList>& out) {
    std::vector<FoundDevice> found;
    // -8 when the listing fails; `out` is left unchanged.
    if (!transport->listDevices(found)) return -8;

    auto list = std::make_shared<DriveList>();
    list->reserve(std::min(found.size(), transport->maxEntries()));
    for (const FoundDevice& d : found) {
        // Devices beyond the transport's entry limit are ignored.
        if (list->size() >= transport->maxEntries()) break;
        list->push_back(entryFor(d));
        if (d.isAdapter) continue;

        DriveRef ref{transport, list, static_cast<int32_t>(list->size() - 1)};
        // The runner captures `ref` by reference, so it is valid only within this iteration.
        CommandRunner run = [&ref](const Command& c, std::span<uint8_t> data, uint32_t* moved) {
            return executeCommand(ref, c, data, nullptr, moved);
        };
        DriveEntry& e = list->back();
        Command inq = inquiry(kInquiryLength);
        inq.timeoutMs = transport->inquiryTimeoutMs();
        uint32_t moved = 0;
        std::array<uint8_t, kInquiryLength> data{};
        // A failed command, or fewer than 5 bytes moved, counts as no answer.
        if (run(inq, data, &moved) != 1 || moved < 5) {
            list->pop_back();  // a device that does not answer is left out
            continue;
        }
        e.inquiry = data;
        // The peripheral device type is the low five bits of byte 0; a byte of 0x05 gives type 5.
        e.deviceType = data[0] & 0x1F;
        e.name = driveNameFromInquiry(data);
        if (identifyDevice(table, e, run) == kIdentifyNoAnswer) applyUnidentifiedDefaults(e);
    }
    out = std::move(list);
    // Returns the number of entries kept, adapters included.
    return static_cast<int32_t>(out->size());
}

}  // namespace qo
