// `vardo drives [--transport 2|3|86] [--json]`: the engine's drive list, one line per adapter
// or device: the drive number every command takes, kind, class, address, bus and name.
// Without --transport the drive service is tried first and the pass-through transport
// after it, as the program does. Drive nodes this user may not open are named with the
// reason, so that an empty list explains itself.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "json_writer.h"
#include "qohelper_protocol.h"
#include "vardo/app/device_access.h"
#include "vardo/app/drive_argument.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::tools {
namespace {

constexpr const char* kNumbering =
    "A drive is named by its number (column \"drive\") or by its address adapter:target in every command.";

// The adapter test comes first, so an unnamed entry is labelled "adapter" whatever its kind code.
// Codes not listed become "other".
const char* kindLabel(int32_t kind, bool adapter) {
    if (adapter) return "adapter";
    switch (kind) {
    case 4: return "CD-ROM";
    case 5: return "CD-R";
    case 6: return "CD-RW";
    case 7: return "DVD-ROM";
    case 8: return "DVD-R";
    case 9: return "DVD-RW";
    case 10: return "DVD-RAM";
    case 11: return "changer";
    case 14: return "disk";
    case 15: return "write-once";
    case 77: return "DVD(11)";
    case 79: return "DVD+RW";
    case 87: return "tape";
    default: return "other";
    }
}

struct Options {
    int32_t transport = 0;
    bool json = false;
};

// Accepts --json and --transport with 2, 3 or 86, in any order and repeated; the last transport
// wins. Any other word, or a bad transport value, returns false, and the caller prints usage with
// exit 2.
bool parseOptions(Args args, Options& o) {
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--json") {
            o.json = true;
            continue;
        }
        if (args[i] != "--transport" || i + 1 >= args.size()) return false;
        const std::string_view v = args[++i];
        if (v != "2" && v != "3" && v != "86") return false;
        o.transport = v == "2" ? 2 : v == "3" ? 3 : 86;
    }
    return true;
}

// Why the drive service cannot be reached, or "" when it answers.
std::string serviceProblem() {
    std::string error;
    const std::string socket = qohelper::socketPath({}, &error);
    // No socket path means the service cannot be reached. The reason is whatever socketPath put in
    // `error`.
    if (socket.empty()) return error;
    qohelper::Client client(socket);
    std::vector<qohelper::DeviceEntry> list;
    // A successful device listing counts as reachable; the listed devices themselves are
    // discarded.
    if (client.listDevices(list, 2000) == qohelper::Client::Result::Ok) return {};
    return client.lastError();
}

int32_t bringUp(app::QoBindings& qo, int32_t transport) {
    // An explicit transport is tried alone. With 0, transport 2 is tried first and 86 only when
    // that result is not positive, so a 0 from transport 2 also falls back.
    if (transport != 0) return qo.Qo_Init(transport);
    int32_t r = qo.Qo_Init(2);
    return r > 0 ? r : qo.Qo_Init(86);
}

// One entry of the engine's list, with the program's drive record when it has one.
struct Entry {
    // Engine-side values copied per index. `drive` and `number` are filled only when the program's
    // drive list has a record for that engine index.
    int32_t kind = 0, driveClass = 0, bus = 0;
    uint32_t address = 0;
    std::string name;
    const app::DriveRecord* drive = nullptr;
    int number = -1;
    bool adapter() const { return name.empty(); }
    std::string addressText() const {
        // Adapter in the top byte, target in the next, lun in the third. 0x01020300 gives "1:2:3",
        // while 0x01020000 gives "1:2" because a lun of 0 is left out.
        std::string s = std::to_string(address >> 24) + ":" + std::to_string((address >> 16) & 0xFF);
        if (const uint32_t lun = (address >> 8) & 0xFF) s += ":" + std::to_string(lun);
        return s;
    }
};

// Reads each engine index 0..count-1 and links it to the list record whose engineDrive equals that
// index. `drive` points into `list`, so the list must outlive the entries; in runDrivesCommand
// both live until the end.
std::vector<Entry> readEntries(app::QoBindings& qo, int32_t count, const app::DriveList& list) {
    std::vector<Entry> out;
    for (int32_t i = 0; i < count; ++i) {
        Entry e;
        char name[65] = {};
        qo.Qo_GetDriveName(i, name);
        e.name = name;
        e.kind = qo.Qo_GetDriveKind(i);
        e.driveClass = qo.Qo_GetDriveClass(i);
        e.bus = qo.Qo_GetDriveBus(i);
        e.address = static_cast<uint32_t>(qo.Qo_GetDriveAddress(i));
        for (int n = 0; n < list.count(); ++n)
            if (list.drives[size_t(n)].engineDrive == i) e.drive = &list.drives[size_t(n)], e.number = n;
        out.push_back(std::move(e));
    }
    return out;
}

void printTable(int32_t transport, const std::vector<Entry>& entries, const app::DriveList& list) {
    std::printf("transport %d, %zu entries\n", transport, entries.size());
    std::printf("%5s  %-14s %5s  %-8s %-5s  %s\n", "drive", "kind", "class", "address", "bus", "name");
    for (const Entry& e : entries) {
        char kindText[24];
        std::snprintf(kindText, sizeof kindText, "%d %s", e.kind, kindLabel(e.kind, e.adapter()));
        // "-" marks entries the program's list does not number, which commands cannot name by
        // number.
        const std::string number = e.number >= 0 ? std::to_string(e.number) : "-";
        std::printf("%5s  %-14s %5d  %-8s %-5s  %s\n", number.c_str(), kindText, e.driveClass, e.addressText().c_str(),
                    e.bus == app::kBusAtapi ? "ATAPI" : "SCSI", e.name.c_str());
    }
    // The program's view of the same bus: its drive records, classes and labels.
    std::printf("\ndrive manager:\n%s%s\n", app::driveManagerReport(list).c_str(), kNumbering);
}

void printJson(int32_t transport, const std::vector<Entry>& entries, const std::vector<app::ClosedNode>& closed,
               const std::string& service) {
    JsonWriter j;
    j.beginObject().field("transport", transport).key("entries").beginArray();
    for (const Entry& e : entries) {
        j.beginObject().key("drive");
        // Entries without a drive number get null, so JSON readers see every key for every entry.
        if (e.number >= 0) j.value(int64_t(e.number));
        else j.null();
        j.field("address", e.addressText()).field("adapter", int64_t(e.address >> 24));
        j.field("target", int64_t((e.address >> 16) & 0xFF)).field("lun", int64_t((e.address >> 8) & 0xFF));
        j.field("kind", e.kind).field("kindText", kindLabel(e.kind, e.adapter())).field("class", e.driveClass);
        j.field("bus", e.bus == app::kBusAtapi ? "ATAPI" : "SCSI").field("name", e.name);
        // Type, description, revision, note and recorder exist only for entries linked to a
        // program drive record.
        if (e.drive) {
            j.field("type", app::typeColumnText(*e.drive)).field("description", e.drive->description);
            j.field("revision", e.drive->revision).field("note", app::capabilityNote(*e.drive));
            j.field("recorder", e.drive->isRecorder());
        }
        j.endObject();
    }
    j.endArray().key("closedNodes").beginArray();
    for (const auto& c : closed) {
        j.beginObject().field("path", c.path).field("errno", int64_t(c.error)).field("reason", app::closedNodeText(c));
        j.key("group");
        if (c.group.empty()) j.null();
        else j.value(c.group);
        j.endObject();
    }
    j.endArray().key("serviceProblem");
    if (service.empty()) j.null();
    else j.value(service);
    std::printf("%s\n", j.endObject().text().c_str());
}

}  // namespace

int runDrivesCommand(Args args) {
    Options o;
    if (!parseOptions(args, o)) {
        std::fprintf(stderr, "vardo drives: usage: vardo drives [--transport 2|3|86] [--json]\n");
        return 2;
    }
    app::QoBindings qo;
    std::string error;
    // Qo_Init and Qo_ScanDrives are called directly below, so their absence is reported as a load
    // failure.
    if (!qo.load({}, &error) || !qo.Qo_Init || !qo.Qo_ScanDrives) {
        std::fprintf(stderr, "vardo drives: the device engine cannot be loaded: %s\n", error.c_str());
        return 1;
    }
    const int32_t opened = bringUp(qo, o.transport);
    if (opened < 0) {
        std::fprintf(stderr, "vardo drives: no transport to the drives could be opened (engine result %d)\n", opened);
        return 1;
    }
    // The scan must follow a successful bringUp; its count bounds every index readEntries asks
    // for.
    const int32_t count = qo.Qo_ScanDrives();
    if (count < 0) {
        std::fprintf(stderr, "vardo drives: the drives could not be listed (engine result %d)\n", count);
        qo.Qo_End();
        return 1;
    }
    // Built from the same count as readEntries, so the list's engineDrive values and the entry
    // indices refer to the same scan.
    const app::DriveList list = app::buildDriveList(*app::makeQoDriveEngine(qo), count, nullptr);
    const std::vector<Entry> entries = readEntries(qo, count, list);
    // Say what was not reached: a list without the drives one expected is no answer.
    std::string service;
    // The service is probed only when it was allowed (transport 0 or 2) but was not the transport
    // that opened.
    if ((o.transport == 0 || o.transport == 2) && opened != 2) service = serviceProblem();
    std::vector<app::ClosedNode> closed;
    // Device nodes the user cannot open are listed whenever transport 2 was not the one opened.
    if (opened != 2) closed = app::closedDriveNodes();
    if (!service.empty()) std::fprintf(stderr, "vardo drives: the drive service cannot be reached: %s\n", service.c_str());
    for (const auto& c : closed) std::fprintf(stderr, "vardo drives: %s\n", app::closedNodeText(c).c_str());
    // `opened`, the value bringUp returned, is shown as the transport and is what was compared
    // with 2 above.
    if (o.json) printJson(opened, entries, closed, service);
    else printTable(opened, entries, list);
    // Ended after printing; the entries and the list hold copied strings, so nothing printed
    // afterwards needs the engine.
    qo.Qo_End();
    bool anyDevice = false;
    for (const Entry& e : entries) anyDevice |= !e.adapter();
    // Exit 1 when only adapters, or nothing, were found, even though the table or JSON was already
    // printed.
    if (!anyDevice) {
        std::fprintf(stderr, "vardo drives: no drive was found\n");
        return 1;
    }
    return 0;
}

}  // namespace vardo::tools
