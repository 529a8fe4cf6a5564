// Stand-alone driver of the master command, for tests and benchmarks.
#include "master_command.h"

int main(int argc, char** argv) { return vardo::runMasterCommand(argc - 1, argv + 1); }
