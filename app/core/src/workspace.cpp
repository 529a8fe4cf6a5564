/*
 * Saves and restores a workspace, meaning the open jobs with their window places, as CR LF
 * separated text. It also keeps the recent-job list and names, matches and removes the temporary
 * files jobs leave in a folder. workspaceText and parseWorkspace are the two directions of one
 * format. loadWorkspace and saveWorkspace wrap them with the caller's open and save callbacks and
 * the Prompter. jobTempFile builds temporary names, and isJobTempFileOf recognises them for
 * deleteJobTempFiles.
 */
#include "vardo/app/workspace.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "vardo/app/job_model.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// Splits only at CR LF, so a lone LF stays inside a line. A final CR LF adds no empty last line,
// so "a\r\nb\r\n" gives {"a", "b"}.
std::vector<std::string_view> splitLines(std::string_view text) {
    std::vector<std::string_view> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find("\r\n", pos);
        if (end == std::string_view::npos) {
            lines.push_back(text.substr(pos));
            break;
        }
        lines.push_back(text.substr(pos, end - pos));
        pos = end + 2;
    }
    return lines;
}

// The whole field must be a decimal int32; leading spaces, a '+' sign, trailing text or overflow
// give nothing.
std::optional<int32_t> number(std::string_view s) {
    int32_t v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits at most maxFields - 1 times and leaves further separators in the last field. So
// "3,C:\a,b.job" with 2 gives {"3", "C:\a,b.job"}, and a path may hold commas.
std::vector<std::string_view> fields(std::string_view line, char sep, size_t maxFields) {
    std::vector<std::string_view> out;
    while (out.size() + 1 < maxFields) {
        size_t p = line.find(sep);
        if (p == std::string_view::npos) break;
        out.push_back(line.substr(0, p));
        line = line.substr(p + 1);
    }
    out.push_back(line);
    return out;
}

bool equalsNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

}  // namespace

std::string workspaceText(const Workspace& ws) {
    // The header line is count,activeSlot; each job then takes two lines, slot,path and
    // state,left,top,width,height.
    std::string t = std::to_string(ws.jobs.size()) + "," + std::to_string(ws.activeSlot) + "\r\n";
    for (const auto& j : ws.jobs) {
        t += std::to_string(j.slot) + "," + j.path + "\r\n";
        t += std::to_string(j.state) + "," + std::to_string(j.left) + "," + std::to_string(j.top) + "," +
             std::to_string(j.width) + "," + std::to_string(j.height) + "\r\n";
    }
    return t;
}

std::optional<Workspace> parseWorkspace(std::string_view text, int* expected, std::string* error) {
    auto fail = [&](std::string why) -> std::optional<Workspace> {
        if (error) *error = std::move(why);
        return std::nullopt;
    };
    auto lines = splitLines(text);
    if (lines.empty()) return fail("empty workspace");
    auto head = fields(lines[0], ',', 2);
    auto count = head.size() == 2 ? number(head[0]) : std::nullopt;
    auto active = head.size() == 2 ? number(head[1]) : std::nullopt;
    // A count below zero or above kJobLimitNt rejects the whole text.
    if (!count || !active || *count < 0 || *count > kJobLimitNt) return fail("bad workspace header");
    // expected is the header's count, set before any job is read, so callers can compare it with
    // how many jobs came through.
    if (expected) *expected = *count;
    Workspace ws;
    ws.activeSlot = *active;
    // Jobs whose lines are damaged are left out; the header's count then tells that some
    // were not loaded.
    for (int i = 0; i < *count; ++i) {
        size_t at = 1 + 2 * size_t(i);
        // A text that ends early keeps the jobs read so far.
        if (at + 1 >= lines.size()) break;
        auto first = fields(lines[at], ',', 2);
        auto second = fields(lines[at + 1], ',', 5);
        WorkspaceJob j;
        auto slot = first.size() == 2 ? number(first[0]) : std::nullopt;
        if (!slot || second.size() != 5) continue;
        j.slot = *slot;
        j.path = std::string(first[1]);
        int32_t* targets[] = {&j.state, &j.left, &j.top, &j.width, &j.height};
        bool ok = true;
        for (size_t k = 0; k < 5; ++k) {
            auto v = number(second[k]);
            if (!v) ok = false;
            else *targets[k] = *v;
        }
        // Only states 0 to 2 are accepted.
        if (!ok || j.state < 0 || j.state > 2) continue;
        ws.jobs.push_back(std::move(j));
    }
    return ws;
}

WorkspaceLoad loadWorkspace(int n, std::string_view text, const std::function<int(const WorkspaceJob&)>& open) {
    WorkspaceLoad r;
    // n is used only in the message text.
    if (text.empty()) {
        r.message = formatMessage(kMsgWorkspaceEmpty, {std::to_string(n)});
        return r;
    }
    int expected = 0;
    auto ws = parseWorkspace(text, &expected);
    if (!ws) {
        r.message = std::string(kMsgWorkspacePartlyLoaded);
        return r;
    }
    for (const auto& j : ws->jobs) {
        // open returns the slot the job was opened into, or 0 when it could not be opened.
        int slot = open(j);
        if (slot == 0) continue;
        ++r.opened;
        // The saved active slot is translated to the slot its job has now.
        if (j.slot == ws->activeSlot) r.activeSlot = slot;
    }
    // When nothing opened, no message is set here.
    if (r.opened == 0) return r;
    // If fewer jobs opened than the header listed, the partial-load message is set and no job is
    // made active.
    if (r.opened < expected) {
        r.message = std::string(kMsgWorkspacePartlyLoaded);
        r.activeSlot = 0;
    }
    return r;
}

std::optional<std::string> saveWorkspace(int n, std::string_view existing, int activeSlot, std::vector<WorkspaceJob> jobs,
                                         const std::function<bool(int)>& neverSaved,
                                         const std::function<bool(int, std::string&)>& saveAs, Prompter& prompter) {
    // An existing workspace is overwritten only on Yes, with No as the default.
    if (!existing.empty() &&
        prompter.ask(formatMessage(kMsgWorkspaceExists, {std::to_string(n)}), Buttons::YesNo, MessageIcon::Question,
                     Answer::No) != Answer::Yes)
        return std::nullopt;
    // Jobs never saved are first saved through saveAs, which writes the new path into this copy of
    // the job; a refusal cancels the whole workspace save.
    for (auto& j : jobs)
        if (neverSaved(j.slot) && !saveAs(j.slot, j.path)) return std::nullopt;
    return workspaceText({activeSlot, std::move(jobs)});
}

// Builds a menu text like "&3 *" for workspace 3 when saved: the & marks the accelerator and " *"
// marks a slot that holds a save.
std::string workspaceMenuText(int i, bool saved) { return "&" + std::to_string(i) + (saved ? " *" : ""); }

void addRecentJob(RecentJobs& list, std::string_view path) {
    // Paths match ignoring letter case.
    auto it = std::find_if(list.begin(), list.end(), [&](const std::string& e) { return equalsNoCase(e, path); });
    if (it == list.end()) {
        // A new path shifts every entry down one and drops the last; the list must not be empty.
        std::move_backward(list.begin(), list.end() - 1, list.end());
    } else {
        *it = list[0];
    }
    // A path already listed swaps places with the front entry instead of shifting the others, so
    // adding "C" to [a, b, c] gives [C, b, a]. The new spelling replaces the old.
    list[0] = std::string(path);
}

std::vector<std::string> recentJobMenuTexts(const RecentJobs& list) {
    // Menu numbers follow list positions and empty entries are skipped, so the numbers can have
    // gaps.
    std::vector<std::string> out;
    for (size_t i = 0; i < list.size(); ++i)
        if (!list[i].empty()) out.push_back("&" + std::to_string(i + 1) + "  " + list[i]);
    return out;
}

std::filesystem::path jobTempFile(const std::filesystem::path& folder, int slot, TempKind kind, int track) {
    std::string suffix;
    switch (kind) {
    case TempKind::Catalog: suffix = "DB"; break;
    case TempKind::Cache: suffix = "CA"; break;
    case TempKind::CopyImage: suffix = "Cp"; break;
    case TempKind::VideoTrack: suffix = "T" + std::to_string(track); break;
    case TempKind::AudioTrack: suffix = "C" + std::to_string(track); break;
    case TempKind::FolderProbe: suffix = "Dg"; break;
    case TempKind::StreamImage: suffix = "St"; break;
    }
    // For example, slot 3 with audio track 12 gives "~QoJ3C12.tmp".
    return folder / ("~QoJ" + std::to_string(slot) + suffix + ".tmp");
}

bool isJobTempFileOf(std::string_view name, int slot) {
    const std::string prefix = "~QoJ" + std::to_string(slot);
    // Slot 1 does not claim "~QoJ12DB.tmp", because its suffix would be "2DB", which matches no
    // kind.
    if (name.substr(0, prefix.size()) != prefix || name.size() < prefix.size() + 4) return false;
    if (name.substr(name.size() - 4) != ".tmp") return false;
    std::string_view suffix = name.substr(prefix.size(), name.size() - prefix.size() - 4);
    // The slot's digits end where the suffix's letter begins: "~QoJ12DB.tmp" is slot 12's.
    if (suffix == "DB" || suffix == "CA" || suffix == "Cp" || suffix == "Dg" || suffix == "St") return true;
    // Track files need at least one character after T or C, and all of those characters must be
    // digits.
    if (suffix.size() >= 2 && (suffix[0] == 'T' || suffix[0] == 'C'))
        return std::all_of(suffix.begin() + 1, suffix.end(), [](char c) { return c >= '0' && c <= '9'; });
    return false;
}

int deleteJobTempFiles(const std::filesystem::path& folder, int slot) {
    int n = 0;
    std::error_code ec;
    // A folder that cannot be opened gives an empty loop and 0; the count covers only files
    // actually removed.
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        if (!isJobTempFileOf(e.path().filename().string(), slot)) continue;
        if (std::filesystem::remove(e.path(), ec)) ++n;
    }
    return n;
}

int deleteLeftoverTempFiles(const std::filesystem::path& folder) {
    int n = 0;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec)) {
        std::string name = e.path().filename().string();
        // Matches any slot's files by the "~Qo" prefix and ".tmp" ending alone.
        if (name.rfind("~Qo", 0) != 0 || name.size() < 7 || name.substr(name.size() - 4) != ".tmp") continue;
        // Only regular files that are not symbolic links are removed, because is_regular_file
        // alone would follow a link to its target.
        if (!e.is_regular_file(ec) || e.is_symlink(ec)) continue;
        if (std::filesystem::remove(e.path(), ec)) ++n;
    }
    return n;
}

}  // namespace vardo::app
