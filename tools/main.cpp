// vardo: the command-line companion of VardoCD.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"

namespace {

// Lists every command's usage line from the command table, followed by the shared notes on drives
// and exit status.
void printUsage() {
    std::fputs("usage: vardo COMMAND [ARGS]\n", stderr);
    for (const auto& c : vardo::tools::commands()) std::fprintf(stderr, "  vardo %.*s\n", int(c.usage.size()), c.usage.data());
    std::fputs("\nDRIVE is a drive's number in the first column of `vardo drives` or its address adapter:target.\n"
               "Progress of long work shows on a terminal only.\n"
               "Exit status: 0 done; 1 failed (the reason on stderr); 2 wrong usage;\n"
               "3 (run) the discs were made, but without some files.\n",
               stderr);
}

}  // namespace

int main(int argc, char** argv) {
    // No command at all is wrong usage and exits 2, while --help or -h exits 0.
    if (argc < 2 || std::string_view(argv[1]) == "--help" || std::string_view(argv[1]) == "-h") {
        printUsage();
        return argc < 2 ? 2 : 0;
    }
    // The command gets only the arguments after its name; the first table entry with exactly that
    // name runs.
    std::vector<std::string_view> args(argv + 2, argv + argc);
    for (const auto& c : vardo::tools::commands())
        if (c.name == argv[1]) return c.run(args);
    std::fprintf(stderr, "vardo: unknown command \"%s\"\n", argv[1]);
    printUsage();
    return 2;
}
