/*
 * Scans numbered device nodes of each family, from prefix plus 0 up to count minus 1, and tries to
 * open each one read-only and non-blocking. A node that exists but cannot be opened is collected
 * with its errno, unless the error only means no disc or a vanished device. Permission failures
 * also carry the name of the node's owning group. Generic nodes are kept only if sysfs calls them
 * optical or says nothing. The collected nodes become English or Japanese lines, which
 * noDrivesText appends under the no-drives message.
 */
#include "vardo/app/device_access.h"

#include "vardo/app/drive_manager.h"

#include <fcntl.h>
#include <grp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

namespace vardo::app {

namespace {

// EACCES and EPERM both count as a refusal by permissions, and only these get a group name and the
// Japanese "no access" wording.
bool permissionError(int e) { return e == EACCES || e == EPERM; }

// A generic node counts when sysfs calls its device optical (type 5), or when sysfs does
// not say (emulated nodes have no sysfs entry): a closed disk node is no drive of ours.
bool opticalGeneric(std::string_view path) {
    const std::string name(path.substr(path.rfind('/') + 1));
    std::ifstream type("/sys/class/scsi_generic/" + name + "/device/type");
    int t = -1;
    return !(type >> t) || t == 5;
}

// Looks the group up with getgrgid_r into a 16 KiB buffer. If the lookup fails or finds no entry,
// the numeric gid is returned as text instead, e.g. "6".
std::string groupName(gid_t gid) {
    std::vector<char> buffer(16384);
    group g{}, *found = nullptr;
    if (::getgrgid_r(gid, &g, buffer.data(), buffer.size(), &found) == 0 && found) return found->gr_name;
    return std::to_string(gid);
}

}  // namespace

std::vector<ClosedNode> closedDriveNodes(std::span<const NodeFamily> families) {
    std::vector<ClosedNode> out;
    for (const NodeFamily& f : families)
        for (int n = 0; n < f.count; ++n) {
            const std::string path = std::string(f.prefix) + std::to_string(n);
            struct stat st{};
            // Nodes that do not exist at all are skipped without a report.
            if (::stat(path.c_str(), &st) != 0) continue;
            const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0) {
                ::close(fd);
                continue;
            }
            // errno is saved at once, before opticalGeneric and groupName run calls that may
            // overwrite it.
            const int e = errno;
            // A drive without a disc or gone meanwhile is no access problem.
            if (e == ENOMEDIUM || e == ENOENT || e == ENXIO || e == ENODEV) continue;
            if (f.generic && !opticalGeneric(path)) continue;
            // The group stays empty for errors other than permission, so neither text function
            // adds a group clause.
            out.push_back({path, e, permissionError(e) ? groupName(st.st_gid) : std::string()});
        }
    return out;
}

std::string closedNodeText(const ClosedNode& node) {
    std::string s = node.path + ": " + std::strerror(node.error);
    if (!node.group.empty()) s += " (only members of the group \"" + node.group + "\" may open it)";
    return s;
}

std::string closedNodeTextJa(const ClosedNode& node) {
    std::string reason;
    if (permissionError(node.error)) reason = "アクセス権がありません";
    else if (node.error == EBUSY) reason = "ほかのプログラムが使用中です";
    else reason = std::strerror(node.error);
    std::string s = node.path + " を開けません: " + reason;
    if (!node.group.empty()) s += "（グループ「" + node.group + "」のユーザーだけが使えます）";
    return s;
}

std::string noDrivesText(std::span<const ClosedNode> closed) {
    std::string s(kMsgNoDrivesFound);
    for (const ClosedNode& node : closed) s += "\n" + closedNodeTextJa(node);
    return s;
}

}  // namespace vardo::app
