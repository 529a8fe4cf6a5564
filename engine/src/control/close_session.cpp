// Closing an open session: the write parameters set for track-at-once, then CLOSE
// TRACK/SESSION, then a wait until the drive answers again.
#include "commands/builders.h"
#include "control/disc_operations.h"
#include "control/drive_control.h"
#include "control/drive_wait.h"
#include "disc/disc_commands.h"
#include "disc/mode_page.h"

namespace qo {
namespace {

constexpr WaitPlan kCloseWait{5000, 2000, 320};

Command closeSessionCommand(bool immediate) {
    Command c = makeCommand(Op::CloseTrackSession);
    c.cdb[1] = immediate ? 0x01 : 0x00;
    c.cdb[2] = 0x02;  // close the session
    return c;
}

void setTrackAtOnce(std::span<uint8_t> p, int32_t options) {
    p[2] = static_cast<uint8_t>((p[2] & 0xE0) | 0x01);  // track-at-once, test bit off
    p[3] = static_cast<uint8_t>((p[3] & 0x18) | ((options & close_option::leaveOpen) ? 0xC0 : 0x00));
    p[4] = static_cast<uint8_t>(p[4] & 0xF0);  // data block type 0
    p[8] = 0;                                   // session format
}

bool answersTestUnitReady(int32_t cls) { return cls == 1000 || cls == 1050 || cls == 1500 || cls == 3500; }

}  // namespace

int32_t closeSession(CommandPort& port, const DriveTraits& drive, int32_t speed, int32_t options) {
    if (options & close_option::testWrite) return 1;
    ModePage page(port, 0x05);
    if (!page.read()) return page.readResult();
    if (page.bytes().size() < 9) return -13;
    setTrackAtOnce(page.bytes(), options);
    if (int32_t r = page.write(); r != 1) return r;
    (void)setDriveSpeed(port, drive, speed);

    const bool immediate = drive.driveClass != 1900;
    Reply r = port.send(closeSessionCommand(immediate), {});
    if (!r.ok()) {
        if (drive.driveClass == 2300) return r.result;
        // Some drives refuse to keep the disc open for a session it has no room for.
        page.bytes()[3] = static_cast<uint8_t>(page.bytes()[3] & 0x3F);
        if (int32_t w = page.write(); w != 1) return w;
        r = port.send(closeSessionCommand(immediate), {});
        if (!r.ok()) return r.result;
    }
    std::vector<uint8_t> info(34);
    const int32_t w = waitUntilAnswered(port, kCloseWait, [&] {
        return answersTestUnitReady(drive.driveClass) ? port.send(testUnitReady(), {})
                                                       : port.send(cmd::readDiscInformation(34), info);
    });
    // A drive still busy after the last poll is left to the program, which checks the disc.
    return w == kWaitAborted ? w : 1;
}

}  // namespace qo
