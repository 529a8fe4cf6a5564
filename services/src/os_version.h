// The operating-system code and description the program logs and branches on.
// This system is always of the NT family; the 9x codes stay reachable for the tests.
#pragma once
#include <cstdint>
#include <string>

namespace qosub {

struct OsVersion {
    enum class Family { Win9x, NT, Linux } family = Family::Linux;
    int major = 0, minor = 0, build = 0;
    std::string servicePack;
};

struct OsDescription {
    int32_t code = 0;
    std::string text;
};

OsDescription describeOs(const OsVersion& v);
// This machine: the kernel's name and release. It counts as the newest NT family.
OsVersion currentOs();

}  // namespace qosub
