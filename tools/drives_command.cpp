// `vardo drives [--transport 2|3|86]`: the engine's drive list, one line per adapter or
// device: index, kind, class, address, bus and name. Without --transport the drive service
// is tried first and the pass-through transport after it, as the program does.
#include <fcntl.h>
#include <glob.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "command.h"
#include "qohelper_protocol.h"
#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::tools {
namespace {

const char* kindLabel(int32_t kind, bool adapter) {
    if (adapter) return "adapter";
    switch (kind) {
    case 4: return "CD-ROM";
    case 5: return "CD-R";
    case 6: return "CD-RW";
    case 7: return "DVD-ROM";
    case 8: return "DVD-R";
    case 9: return "DVD-RW";
    case 10: return "DVD-RAM";
    case 11: return "changer";
    case 14: return "disk";
    case 15: return "write-once";
    case 77: return "DVD(11)";
    case 79: return "DVD+RW";
    case 87: return "tape";
    default: return "other";
    }
}

bool parseTransport(Args args, int32_t& transport) {
    transport = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--transport" || i + 1 >= args.size()) return false;
        std::string v(args[++i]);
        if (v != "2" && v != "3" && v != "86") return false;
        transport = std::stoi(v);
    }
    return true;
}

// Why the drive service cannot be reached, or "" when it answers.
std::string serviceProblem() {
    std::string error;
    const std::string socket = qohelper::socketPath({}, &error);
    if (socket.empty()) return error;
    qohelper::Client client(socket);
    std::vector<qohelper::DeviceEntry> list;
    if (client.listDevices(list, 2000) == qohelper::Client::Result::Ok) return {};
    return client.lastError();
}

// The drive nodes of the machine this user may not open, with the group that may.
std::vector<std::string> closedDeviceNodes() {
    std::vector<std::string> out;
    glob_t g{};
    for (const char* pattern : {"/dev/sr[0-9]*", "/dev/sg[0-9]*"}) {
        if (::glob(pattern, g.gl_pathc ? GLOB_APPEND : 0, nullptr, &g) != 0) continue;
    }
    for (size_t i = 0; i < g.gl_pathc; ++i) {
        const char* node = g.gl_pathv[i];
        const int fd = ::open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (fd >= 0) {
            ::close(fd);
            continue;
        }
        std::string line = std::string(node) + ": " + std::strerror(errno);
        struct stat st{};
        if ((errno == EACCES || errno == EPERM) && ::stat(node, &st) == 0)
            if (const group* gr = ::getgrgid(st.st_gid)) line += " (the group \"" + std::string(gr->gr_name) + "\" may use it)";
        out.push_back(line);
    }
    ::globfree(&g);
    return out;
}

int32_t bringUp(app::QoBindings& qo, int32_t transport) {
    if (transport != 0) return qo.Qo_Init(transport);
    int32_t r = qo.Qo_Init(2);
    return r > 0 ? r : qo.Qo_Init(86);
}

}  // namespace

int runDrivesCommand(Args args) {
    int32_t transport = 0;
    if (!parseTransport(args, transport)) {
        std::fprintf(stderr, "vardo drives: usage: vardo drives [--transport 2|3|86]\n");
        return 2;
    }
    app::QoBindings qo;
    std::string error;
    if (!qo.load({}, &error) || !qo.Qo_Init || !qo.Qo_ScanDrives) {
        std::fprintf(stderr, "vardo drives: the device engine cannot be loaded: %s\n", error.c_str());
        return 1;
    }
    int32_t opened = bringUp(qo, transport);
    if (opened < 0) {
        std::fprintf(stderr, "vardo drives: no transport to the drives could be opened (engine result %d)\n", opened);
        return 1;
    }
    int32_t count = qo.Qo_ScanDrives();
    if (count < 0) {
        std::fprintf(stderr, "vardo drives: the drives could not be listed (engine result %d)\n", count);
        qo.Qo_End();
        return 1;
    }
    // Say what was not reached: a list without the drives one expected is no answer.
    int devices = 0;
    for (int32_t i = 0; i < count; ++i) {
        char name[65] = {};
        qo.Qo_GetDriveName(i, name);
        devices += name[0] != '\0';
    }
    if (transport == 0 || transport == 2)
        if (const std::string why = serviceProblem(); !why.empty() && opened != 2)
            std::fprintf(stderr, "vardo drives: the drive service cannot be reached: %s\n", why.c_str());
    if (opened != 2)
        for (const auto& line : closedDeviceNodes()) std::fprintf(stderr, "vardo drives: %s\n", line.c_str());
    std::printf("transport %d, %d entries\n", opened, count);
    std::printf("%5s  %-14s %5s  %-8s %-5s  %s\n", "index", "kind", "class", "address", "bus", "name");
    for (int32_t i = 0; i < count; ++i) {
        char name[65] = {};
        qo.Qo_GetDriveName(i, name);
        bool adapter = name[0] == '\0';
        int32_t kind = qo.Qo_GetDriveKind(i);
        auto address = static_cast<uint32_t>(qo.Qo_GetDriveAddress(i));
        char where[16];
        std::snprintf(where, sizeof where, "%u:%u:%u", address >> 24, (address >> 16) & 0xFF, (address >> 8) & 0xFF);
        char kindText[24];
        std::snprintf(kindText, sizeof kindText, "%d %s", kind, kindLabel(kind, adapter));
        std::printf("%5d  %-14s %5d  %-8s %-5s  %s\n", i, kindText, qo.Qo_GetDriveClass(i), where,
                    qo.Qo_GetDriveBus(i) == 25 ? "ATAPI" : "SCSI", name);
    }
    // The program's view of the same bus: its drive records, classes and labels.
    std::printf("\n");
    std::fputs(app::driveManagerReport(*app::makeQoDriveEngine(qo), count).c_str(), stdout);
    qo.Qo_End();
    if (devices == 0) {
        std::fprintf(stderr, "vardo drives: no drive was found\n");
        return 1;
    }
    return 0;
}

}  // namespace vardo::tools
