// The one table of `vardo` subcommands. A subcommand lives in its own file
// (<name>_command.cpp) and is listed here once.
#include "command.h"

namespace vardo::tools {

// Each entry point is defined in its own <name>_command.cpp and declared here only, so the table
// can reference it.
int runExportsCommand(Args args);
int runJobCommand(Args args);
int runDrivesCommand(Args args);
int runDecodeCommand(Args args);
int runEncodeCommand(Args args);
int runMasterCommand(Args args);
int runRunCommand(Args args);
int runDiscCommand(Args args);
int runReadCommand(Args args);
int runImageInfoCommand(Args args);
int runTapeCommand(Args args);
int runBuildCommand(Args args);
int runSendCommand(Args args);
int runServeCommand(Args args);

namespace {

// The row order is the order `vardo --help` lists them. Each usage string begins with the
// subcommand name and its arguments, and the text after the column of spaces describes it. The
// names must be unique for lookup by name to find one entry.
constexpr Command kCommands[] = {
    {"drives", "drives [--json] [--transport 2|3|86]    the drives the engine sees: drive number, kind, class, address, name", runDrivesCommand},
    {"disc", "disc DRIVE [--pregaps] [--json] [--transport N]  the disc in a drive: kind, medium, state, sessions, tracks, pregaps, MCN, ISRC, CD-TEXT", runDiscCommand},
    {"read", "read DRIVE -o FILE [--tracks all|N,M...] [--zeros]  a disc into a global image file, or its tracks into track images", runReadCommand},
    {"image-info", "image-info FILE [--json]                 describe a global image (tracks, MCN, ISRC, CD-TEXT) or a track image", runImageInfoCommand},
    {"exports", "exports                                  the engine's ordinals and which are still unimplemented",
     runExportsCommand},
    {"job", "job new KIND -o FILE.qoj [--source PATH]... [--recorders D,D,...] [--reader D] [--copies N] [--action 0-5] | job show FILE.qoj [--json]",
     runJobCommand},
    {"decode", "decode AUDIOFILE -o OUT.wav              CD audio (44100 Hz, 16 bit, stereo) through the audio sources",
     runDecodeCommand},
    {"encode", "encode IN.wav -o OUT.mp3 [--kbps 96|128|192]  MP3 as the engine encodes extracted tracks",
     runEncodeCommand},
    {"master", "master DIR... -o IMAGE [--udf] [--boot IMG] [--flags N] [--label TEXT] [--start LBA] ...  a data image through the mastering engine (master --help: every option)",
     runMasterCommand},
    {"tape", "tape write IMAGE [--full-report] | tape check TAPE.tap [-o IMAGE]  DDP 2.00 image sets on the DLT drive, and read back",
     runTapeCommand},
    {"build", "build JOBFILE -o IMAGE [--global] [--medium cd|dvd|ddcd]  a data job into a track image (or a global image) without a disc",
     runBuildCommand},
    {"send", "send JOBFILE --folder DIR [--copies N] [--label FILE.qof]  a data job as one order into a server folder",
     runSendCommand},
    {"serve", "serve FOLDER --recorders 0,1,... [--action 0-5] [--time-scale-permille N]  a server job writing the folder's orders until Ctrl+C",
     runServeCommand},
    {"run", "run JOBFILE... [--answers FILE] [--time-scale-permille N] [--operator DIR]  job files run headless to their end; exit 0 only when every disc succeeded",
     runRunCommand},
};

}  // namespace

// The span is sized from the array itself, so adding a row needs no other change. The table is
// static, so the span stays valid for the program's lifetime.
std::span<const Command> commands() { return kCommands; }

}  // namespace vardo::tools
