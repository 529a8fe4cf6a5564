// The long drive operations that change a disc without writing a layout: blanking a
// rewritable disc, formatting a rewritable DVD and closing an open session. Each runs on a
// worker thread with the drive's own port; the result is the drive's per-drive status.
#pragma once
#include <cstdint>
#include <functional>

#include "control/drive_wait.h"
#include "disc/command_port.h"
#include "disc/disc_description.h"

namespace qo {

namespace erase_mode {
inline constexpr int32_t quick = 0x1, full = 0x2;
}
namespace close_option {
inline constexpr int32_t testWrite = 0x1, leaveOpen = 0x4;
}

// The rewritable DVD of a type-bit-12 writer has no BLANK: it is overwritten with zeros,
// unless it is formatted and holds no data yet.
bool erasesByOverwriting(const DriveTraits& drive, const DiscDescription& disc);

// Switches the write parameters' test bit off, so that an erase after a simulated write
// really erases. The command result (1 when the drive has no such page to change).
int32_t clearTestWrite(CommandPort& port);

// One drive of an erase. `overwrite` from erasesByOverwriting. 1, 81 when aborted, or the
// result of the command that failed.
int32_t eraseDrive(CommandPort& port, int32_t mode, bool overwrite, const ProgressSink& progress);

// FORMAT UNIT of a rewritable DVD (format type 0x26) with `size` blocks; bit 18 of `mode`
// asks for a quick format. Waits until the drive is ready again and, when it formats on in
// the background, until it stops reporting progress; `progress` gets the percentage.
// `followBackground`: after the drive is ready, go on until its background format completes.
int32_t formatDisc(CommandPort& port, int32_t mode, int32_t size, int32_t option, const ProgressSink& progress = {},
                   bool followBackground = true);

// Closes the open session: appendable with close_option::leaveOpen, else finalized.
int32_t closeSession(CommandPort& port, const DriveTraits& drive, int32_t speed, int32_t options);

}  // namespace qo
