// Stand-alone driver of the master command, for tests and benchmarks.
#include <string_view>
#include <vector>

#include "master_command.h"

int main(int argc, char** argv) {
    std::vector<std::string_view> args(argv + 1, argv + argc);
    return vardo::mas::runMasterCommand(args);
}
