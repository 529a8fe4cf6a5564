// `vardo master DIR... -o IMAGE [--flags N] [--label TEXT] [--start LBA]`: a data image made
// through the mastering engine's interface, streamed exactly as a write would stream it.
#pragma once
#include <span>
#include <string_view>

namespace vardo::mas {

// `args` are the words after "master". Loads libQoMas from the program's folder. Returns the
// exit code: 0 done, 1 failed, 2 bad arguments, 3 image made without some files (listed on
// stderr); messages go to stderr.
int runMasterCommand(std::span<const std::string_view> args);

}  // namespace vardo::mas
