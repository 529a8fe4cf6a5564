#include "vardo/app/server_order.h"

#include <system_error>

namespace vardo::app {

namespace fs = std::filesystem;

fs::path takenControlFile(const fs::path& control) {
    std::string name = control.filename().string();
    if (name.empty()) return {};
    name.back() = 'r';
    return control.parent_path() / name;
}

std::vector<fs::path> deleteServerOrder(const fs::path& folder, const ServerOrder& order) {
    std::vector<fs::path> removed;
    std::error_code ec;
    const fs::path home = fs::weakly_canonical(folder, ec);
    if (ec || folder.empty()) return removed;
    std::vector<fs::path> names{order.image, order.label};
    if (!order.control.empty()) {
        names.emplace_back(order.control);
        names.push_back(takenControlFile(order.control));
    }
    for (const fs::path& name : names) {
        if (name.empty() || !name.has_filename()) continue;
        // A relative name is one of the folder's own; an absolute one must point into it.
        const fs::path full = name.is_absolute() ? name : folder / name;
        const fs::path parent = fs::weakly_canonical(full.parent_path(), ec);
        if (ec || parent != home) continue;
        const fs::path target = parent / full.filename();
        const auto status = fs::symlink_status(target, ec);
        if (ec || !fs::is_regular_file(status)) continue;
        if (fs::remove(target, ec)) removed.push_back(target);
    }
    return removed;
}

}  // namespace vardo::app
