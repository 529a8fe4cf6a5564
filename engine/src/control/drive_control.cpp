/*
 * Turns the program's drive requests into single commands on a CommandPort and maps the replies to
 * engine results. Setting the speed may first flip a bit in a vendor mode page and then send SET
 * CD SPEED. The rewritable speed sets the drive to its maximum and then reads the capabilities
 * page. Battery status sends a vendor command and passes only the bytes actually received to
 * parseBatteryPage, which keeps the valid fields of the eight outputs.
 */
#include "control/drive_control.h"

#include <vector>

#include "commands/builders.h"
#include "disc/mode_page.h"
#include "vardo/base/le_record.h"

namespace qo {

int32_t testDrive(CommandPort& port) {
    const Reply r = port.send(testUnitReady(), {});
    if (r.ok()) return 17;
    // Tested before the plain sense-key-2 case, so becoming ready yields 71 rather than 70.
    if (r.senseIs(condition::kBecomingReady)) return 71;
    if (r.result == -10 && r.senseKey() == 2) return 70;
    if (r.senseIs(condition::kMediumChanged)) return 82;
    return -10;
}

int32_t moveTray(CommandPort& port, int32_t driveClass, int32_t flags) {
    // Flags are taken in priority order: 0x3 ejects (action 2), and 0x30 starts.
    int action;
    if (flags & 0x1) action = 2;
    else if (flags & 0x2) action = 3;
    else if (flags & 0x10) action = 1;
    else if (flags & 0x20) action = 0;
    else return -3;
    // The immediate bit is sent only when bit 31 is set; class 2101 always waits for the movement.
    const bool immediate = (static_cast<uint32_t>(flags) & 0x80000000u) && driveClass != 2101;
    return port.send(startStopUnit(static_cast<uint8_t>(action), immediate), {}).result;
}

int32_t lockTray(CommandPort& port, bool lock) { return port.send(preventAllowMediumRemoval(lock), {}).result; }

int32_t setDriveSpeed(CommandPort& port, const DriveTraits& drive, int32_t speed, bool* unknownCommand) {
    // Class 2300 gets no speed command and reports success.
    if (drive.driveClass == 2300) return 1;
    if (drive.vendorSpeedPage) {
        const bool vendorMaximum = speed == kVendorMaximumSpeed;
        ModePage page(port, 0x30);
        if (page.read() && page.bytes().size() > 3) {
            auto b = page.bytes();
            // The vendor maximum clears bit 0x20 and any other speed sets it. A failed page write
            // is ignored, and the maximum then goes to SET CD SPEED as 0.
            b[3] = static_cast<uint8_t>(vendorMaximum ? (b[3] & ~0x20) : (b[3] | 0x20));
            (void)page.write();
        }
        if (vendorMaximum) speed = 0;
    }
    // Negative speeds are sent as 0, the maximum.
    const Reply r = port.send(setCdSpeed(speed < 0 ? 0 : speed), {});
    if (unknownCommand) *unknownCommand = r.senseIs(condition::kInvalidOpcode);
    return r.result;
}

int32_t readSpeedOfRewritable(CommandPort& port, const DiscDescription& disc) {
    if (!disc.erasable) return -20;
    if (disc.medium == medium::dvdRw) return 1;
    if (port.send(setCdSpeed(0), {}).result != 1) return -20;
    ModePage caps(port, 0x2A);
    if (!caps.read()) return -20;
    auto p = caps.bytes();
    if (p.size() < 22) return -20;
    // Bytes 20-21 hold the speed in KB/s, truncated to multiples of 176: 1764 gives 10.
    return vardo::loadBe16(p.data() + 20) / 176;
}

std::array<int32_t, 8> parseBatteryPage(std::span<const uint8_t> page, bool vendorDrive) {
    std::array<int32_t, 8> out;
    out.fill(-1);
    if (vendorDrive) out[0] = 1800;
    // -1 when the field runs past the page or its top bit is clear, otherwise the low 15 bits:
    // 0x8032 gives 50.
    auto value = [&](size_t at) -> int32_t {
        if (page.size() < at + 2) return -1;
        const uint16_t v = vardo::loadBe16(page.data() + at);
        return (v & 0x8000) ? (v & 0x7FFF) : -1;
    };
    const int32_t remaining = value(4), full = value(6);
    // A drive that reports a full capacity of 0 has no meaningful percentage.
    if (remaining >= 0 && full > 0) out[1] = static_cast<int32_t>(int64_t(remaining) * 100 / full);
    if (int32_t m = value(8); m >= 0) out[2] = m * 60;
    if (int32_t m = value(10); m >= 0) out[3] = m * 60;
    if (page.size() > 13) {
        const uint8_t source = page[12];
        // The lowest set bit among the low four of byte 12 is the source: 0x06 gives 2.
        for (int bit = 0; bit < 4; ++bit)
            if (source & (1 << bit)) {
                out[4] = 1 << bit;
                break;
            }
        out[5] = page[13] & 0x0F;
    }
    if (page.size() > 14) out[6] = page[14] & 0x01;
    // The charging time is read only when the charging flag is 1.
    if (out[6] == 1)
        if (int32_t m = value(15); m >= 0) out[7] = m * 60;
    return out;
}

int32_t batteryStatus(CommandPort& port, bool vendorDrive, std::array<int32_t, 8>& out) {
    Command c = makeCommand(Op::VendorE3);
    c.direction = Direction::FromDevice;
    c.cdb[2] = 1;
    putBe16(c, 7, 42);
    std::vector<uint8_t> page(44, 0);
    const Reply r = port.send(c, page);
    if (!r.ok()) return r.result;
    // A transferred count of 0 is taken as the whole 44-byte buffer; any other count is capped at
    // 44.
    const size_t got = r.transferred ? std::min<size_t>(r.transferred, page.size()) : page.size();
    out = parseBatteryPage(std::span<const uint8_t>(page).first(got), vendorDrive);
    return 1;
}

}  // namespace qo
