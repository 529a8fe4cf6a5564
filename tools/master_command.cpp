// `vardo master`: the mastering engine's own command (mastering/tools), listed here.
#include "command.h"
#include "master_command.h"

namespace vardo::tools {

int runMasterCommand(Args args) { return vardo::mas::runMasterCommand(args); }

}  // namespace vardo::tools
