/*
 * Builds a device command the way a host adapter would, runs it on the in-process service and
 * unpacks what came back into a Reply. `send` picks the data direction from its buffers, then
 * copies out the completion status and the fixed-format sense data. `control` passes an operator
 * action to the service and drops the service's text reply, keeping only whether it was accepted.
 */
#include "service_commands.h"

#include <algorithm>
#include <cstdio>

#include <vardo/base/le_record.h>

namespace qohelper::test {

std::string Reply::sense() const {
    if (status == kCompletionGood) return "";
    char b[16];
    // Sense key, ASC and ASCQ in hex; for example key 5, ASC 0x21, ASCQ 0x02 gives "5/21/02".
    std::snprintf(b, sizeof b, "%X/%02X/%02X", key, asc, ascq);
    return b;
}

Reply send(Service& s, uint8_t adapter, uint8_t target, std::vector<uint8_t> cdb, uint32_t alloc, std::vector<uint8_t> out,
           uint64_t host) {
    CommandRequest r;
    r.adapter = adapter;
    r.target = target;
    r.timeoutMs = 10000;
    r.cdbLength = static_cast<uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), r.cdb.begin());
    // Data to send wins over `alloc`; with neither, the command moves no data and `dataLength` is
    // 0.
    r.direction = !out.empty() ? Direction::ToDevice : alloc ? Direction::FromDevice : Direction::None;
    r.dataLength = !out.empty() ? static_cast<uint32_t>(out.size()) : alloc;
    Reply rep;
    rep.hung = s.execute(r, out, rep.data, host) == Service::Exec::Hung;
    rep.status = r.completionStatus;
    // Copies no more than either buffer holds, so the Reply keeps only the first 18 bytes of
    // sense.
    std::copy_n(r.sense.begin(), std::min(r.sense.size(), rep.senseBytes.size()), rep.senseBytes.begin());
    rep.key = r.sense[2] & 0x0F;
    rep.asc = r.sense[12];
    rep.ascq = r.sense[13];
    // The information field is bytes 3 to 6 of the sense, big-endian, read as a signed value.
    rep.info = static_cast<int32_t>(vardo::loadBe32(&r.sense[3]));
    return rep;
}

bool control(Service& s, uint8_t adapter, uint8_t target, ControlAction action, const std::string& argument) {
    ControlBlock c;
    c.adapter = adapter;
    c.target = target;
    c.action = action;
    c.argument = argument;
    std::string reply;
    return s.control(c, &reply);
}

}  // namespace qohelper::test
