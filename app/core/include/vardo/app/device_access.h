// Drive device nodes that exist but cannot be opened by this user: a drive list that comes
// back empty because the user is not in the drives' group must say so, not show nothing.
#pragma once
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vardo::app {

struct ClosedNode {
    std::string path;   // "/dev/sr0"
    int error = 0;      // errno of the open
    std::string group;  // the node's group when the error is a permission one, else ""
};

struct NodeFamily {
    std::string_view prefix;  // "/dev/sr"
    int count;                // numbers 0 .. count-1 are probed, as the engine's transports do
    bool generic;             // sg nodes: only those of optical devices count
};
inline constexpr NodeFamily kDriveNodeFamilies[] = {{"/dev/sr", 32, false}, {"/dev/sg", 64, true}};

// The nodes of the families that exist and do not open for reading.
std::vector<ClosedNode> closedDriveNodes(std::span<const NodeFamily> families = kDriveNodeFamilies);

// "/dev/sr0: Permission denied (only members of the group "cdrom" may open it)"
std::string closedNodeText(const ClosedNode& node);
// The program's own words for the same: "/dev/sr0 を開けません: …"
std::string closedNodeTextJa(const ClosedNode& node);
// The drive pane's text for an empty drive list: "CDまたはDVDドライブが見つかりませんでした。"
// and a line for each closed node.
std::string noDrivesText(std::span<const ClosedNode> closed);

}  // namespace vardo::app
