#include "vardo/app/server_order.h"

#include <algorithm>
#include <system_error>

#include "vardo/app/server_folder.h"

namespace vardo::app {

namespace fs = std::filesystem;

fs::path takenControlFile(const fs::path& control) {
    std::string name = control.filename().string();
    if (name.empty()) return {};
    name.back() = 'r';
    return control.parent_path() / name;
}

namespace {

// The label's picture copies of an order "RODEnnn": "RODEnnn.pN.ext".
std::vector<fs::path> pictureCopies(const fs::path& home, const std::string& image) {
    std::vector<fs::path> names;
    if (orderNumberOf(image, ".gi") == 0) return names;
    const std::string prefix = image.substr(0, image.size() - 3) + ".p";
    std::error_code ec;
    for (fs::directory_iterator it(home, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (!name.starts_with(prefix)) continue;
        const size_t dot = name.find('.', prefix.size());
        if (dot == prefix.size() || dot == std::string::npos) continue;
        if (name.find_first_not_of("0123456789", prefix.size()) != dot) continue;
        names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace

std::vector<fs::path> deleteServerOrder(const fs::path& folder, const ServerOrder& order) {
    std::vector<fs::path> removed;
    std::error_code ec;
    const fs::path home = fs::weakly_canonical(folder, ec);
    if (ec || folder.empty()) return removed;
    // The image goes last: while it exists no sender can reserve the order's number, so no
    // new order's files are taken for this one's.
    std::vector<fs::path> names;
    if (!order.control.empty()) {
        names.push_back(takenControlFile(order.control));
        names.emplace_back(order.control);
    }
    names.emplace_back(order.label);
    if (!order.image.empty()) {
        const fs::path image(order.image);
        if (image.is_relative() || fs::weakly_canonical(image.parent_path(), ec) == home)
            for (auto& p : pictureCopies(home, image.filename().string())) names.push_back(p);
    }
    names.emplace_back(order.image);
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
