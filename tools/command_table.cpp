// The one table of `vardo` subcommands. A subcommand lives in its own file
// (<name>_command.cpp) and is listed here once.
#include "command.h"

namespace vardo::tools {

int runExportsCommand(Args args);

namespace {

constexpr Command kCommands[] = {
    {"exports", "exports                                  the engine's ordinals and which are still unimplemented",
     runExportsCommand},
};

}  // namespace

std::span<const Command> commands() { return kCommands; }

}  // namespace vardo::tools
