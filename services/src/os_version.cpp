/*
 * Turns an OsVersion into the numeric code and text the program logs, and reads the running
 * kernel's release as a Linux-family version.
 */
#include "os_version.h"

#include <cstdio>
#include <sys/utsname.h>

namespace qosub {

OsDescription describeOs(const OsVersion& v) {
    OsDescription d;
    std::string name;
    if (v.family == OsVersion::Family::Win9x) {
        // Minor 0 gives 95, minor 10 gives 98, and any other minor gives 99, shown as ME.
        d.code = v.minor == 0 ? 95 : v.minor == 10 ? 98 : 99;
        name = d.code == 95 ? "Windows 95" : d.code == 98 ? "Windows 98" : "Windows ME";
    } else if (v.family == OsVersion::Family::NT) {
        d.code = v.major <= 4 ? 1000 : 2000;
        name = d.code == 1000 ? "Windows NT 4.0" : "Windows 2000";
    } else {
        // Linux shares code 2000 with Windows 2000, the highest code here.
        d.code = 2000;
        name = "Linux";
    }
    d.text = name;
    if (!v.servicePack.empty()) d.text += " " + v.servicePack;
    d.text += " Ver. " + std::to_string(v.major) + "." + std::to_string(v.minor) + "." + std::to_string(v.build);
    return d;
}

OsVersion currentOs() {
    OsVersion v;
    v.family = OsVersion::Family::Linux;
    struct utsname u {};
    // Fields that sscanf cannot parse stay 0, and anything after the third number is ignored.
    if (::uname(&u) == 0) std::sscanf(u.release, "%d.%d.%d", &v.major, &v.minor, &v.build);
    return v;
}

}  // namespace qosub
