/*
 * Checks and formats the values of the options form. checkOptions validates the entry in a fixed
 * order: temp folder, tray seconds, blank size, then the OSJ list. It stops at the first failure,
 * naming the tab and message to show; on success the verdict carries the trimmed and converted
 * values. probeTempFolder proves a folder writable by creating, writing and deleting a private
 * probe file. The remaining functions build the texts for buffer sizes, blank sizes, free space
 * and tray seconds.
 */
#include "vardo/app/options_form.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <vector>

#include "vardo/app/data_layout.h"
#include "vardo/app/settings.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

std::string trimBlanks(std::string_view s) {
    const auto first = s.find_first_not_of(" \t\r\n");
    if (first == std::string_view::npos) return {};
    const auto last = s.find_last_not_of(" \t\r\n");
    return std::string(s.substr(first, last - first + 1));
}

// Accepts only text that, once trimmed, is a whole signed integer with nothing after it. "12 34"
// and blank text fail, and an overflowing value fails through from_chars' error code.
bool wholeNumber(std::string_view text, int64_t& value) {
    const std::string t = trimBlanks(text);
    if (t.empty()) return false;
    auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), value);
    return ec == std::errc() && end == t.data() + t.size();
}

bool writeProbe(int fd) {
    static constexpr char kProbe[] = "VardoCD temporary folder probe\n";
    // A short write counts as failure and is not retried.
    return ::write(fd, kProbe, sizeof kProbe - 1) == static_cast<ssize_t>(sizeof kProbe - 1);
}

}  // namespace

bool probeTempFolder(const std::string& folder) {
    // Empty and relative paths fail before the file system is touched.
    if (folder.empty() || folder.front() != '/') return false;
    struct stat st {};
    if (::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
    const std::string base = folder.back() == '/' ? folder : folder + "/";
    // The job files' own name first; a file already there is someone else's and stays.
    for (int attempt = 0; attempt < 8; ++attempt) {
        // The first attempt uses the bare name; later ones add the process id and attempt number.
        // With pid 1234, the fourth try is "~QoJ0Dg-1234-3.tmp".
        std::string path = base + "~QoJ0Dg" + (attempt ? "-" + std::to_string(::getpid()) + "-" + std::to_string(attempt) : "") + ".tmp";
        // O_EXCL leaves any existing file untouched, and O_NOFOLLOW refuses a symbolic link in the
        // probe's place.
        const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd < 0) {
            // Only a name clash moves on to the next name; any other open error means the folder
            // is unusable. Eight clashes in a row also fail.
            if (errno == EEXIST) continue;
            return false;
        }
        const bool written = writeProbe(fd);
        // The probe is removed whether or not the write worked. close's result counts too, since a
        // write error can first show there.
        const bool closed = ::close(fd) == 0;
        ::unlink(path.c_str());
        return written && closed;
    }
    return false;
}

std::string defaultTempFolderText() {
    std::string t = systemTempFolder();
    while (t.size() > 1 && t.back() == '/') t.pop_back();
    return t;
}

// Lines are split on LF, with CR dropped and blanks trimmed, and leading and trailing empty lines
// are ignored. An empty line between codes fails the six-digit test. Each code must be six digits
// starting "97" and is stored followed by CRLF; empty text stores nothing and passes.
bool normaliseOsj(std::string_view text, std::string& stored) {
    std::vector<std::string> lines;
    std::string current;
    for (char c : text) {
        if (c == '\n') {
            lines.push_back(trimBlanks(current));
            current.clear();
        } else if (c != '\r') {
            current += c;
        }
    }
    lines.push_back(trimBlanks(current));
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    while (!lines.empty() && lines.front().empty()) lines.erase(lines.begin());
    stored.clear();
    for (const auto& l : lines) {
        const bool digits = l.size() == 6 && l.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || l.compare(0, 2, "97") != 0) return false;
        stored += l + "\r\n";
    }
    return true;
}

OptionsVerdict checkOptions(const OptionsEntry& e) {
    OptionsVerdict v;
    // Returns a copy of the partly filled verdict with the failing tab and message set.
    auto fail = [&v](int32_t tab, std::string message) {
        v.tab = tab;
        v.message = std::move(message);
        return v;
    };
    v.tempFolder = trimBlanks(e.tempFolder);
    if (!probeTempFolder(v.tempFolder)) return fail(kTabTempImage, std::string(kMsgBadTempFolder));
    int64_t seconds = 0;
    // Tray seconds must be from 5 to 60 inclusive.
    if (!wholeNumber(e.traySeconds, seconds) || seconds < 5 || seconds > 60)
        return fail(kTabRounds, std::string(kMsgBadTraySeconds));
    v.traySeconds = static_cast<int32_t>(seconds);
    int64_t sectors = 0;
    const bool numeric = wholeNumber(e.blankSectors, sectors);
    // Only blank-size mode 2 demands a number of at least kMinBlankSectors; other modes accept any
    // text.
    if (e.blankSizeMode == 2 && (!numeric || sectors < kMinBlankSectors))
        return fail(kTabBlankSize, formatMessage(kMsgBlankTooSmall, {std::to_string(kMinBlankSectors)}));
    // Non-numeric counts, and counts above INT32_MAX, are stored as 0.
    v.blankSectors = numeric && sectors <= INT32_MAX ? static_cast<int32_t>(sectors) : 0;
    if (!normaliseOsj(e.osj, v.osj)) return fail(kTabRestrictions, std::string(kMsgBadOsj));
    return v;
}

std::string bufferItemText(int32_t units) {
    // Rounds units × 16 × 2400 bytes to the nearest tenth of a megabyte, 524288 being half of
    // 1048576. 10 units give (3840000 + 524288) / 1048576 = 4, shown as "10   (0.4MB)".
    const int64_t tenths = (int64_t{units} * 16 * 2400 * 10 + 524288) / 1048576;
    char text[48];
    std::snprintf(text, sizeof text, "%d   (%lld.%lldMB)", units, static_cast<long long>(tenths / 10),
                  static_cast<long long>(tenths % 10));
    return text;
}

std::string blankSizeLine(int64_t sectors) {
    char time[32];
    // Minutes and seconds at 75 sectors a second: 333000 sectors gives "74:00", and 4575 gives
    // "1:01".
    std::snprintf(time, sizeof time, "%lld:%02lld", static_cast<long long>(sectors / 4500),
                  static_cast<long long>(sectors % 4500 / 75));
    return sizeText(sectors * 2) + " - " + time;
}

std::string freeSpaceLine(const std::string& folder) {
    struct statvfs fs {};
    struct stat st {};
    if (folder.empty() || folder.front() != '/' || ::stat(folder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) ||
        ::statvfs(folder.c_str(), &fs) != 0)
        return std::string(kInvalidNameText);
    // f_bavail counts the blocks free to unprivileged users, in units of f_frsize bytes.
    const int64_t kb = static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize) / 1024;
    return sizeText(kb) + " (" + folder + ")";
}

// A stored 0 is shown as 30.
int32_t traySecondsShown(int32_t stored) { return stored == 0 ? 30 : stored; }

}  // namespace vardo::app
