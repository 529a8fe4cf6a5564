// `vardo master DIR... -o IMAGE [--flags N] [--label TEXT] [--start LBA]`: a data image made
// through the mastering engine's interface, streamed exactly as a write would stream it.
#pragma once

namespace vardo {

// `args` are the words after "master". Returns the process exit code; messages go to stderr.
int runMasterCommand(int argc, char** argv);

}  // namespace vardo
