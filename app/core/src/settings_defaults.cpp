// Defaults, value ranges and the history lists of the settings record.
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <string>

#include <unistd.h>

#include "vardo/app/settings.h"
#include "vardo/base/paths.h"

namespace vardo::app {
namespace {

// Compares byte by byte, ignoring case as std::tolower sees it; the cast to unsigned char keeps
// tolower defined for bytes above 127.
bool equalNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Splits on '|' or ',' and ends each non-empty code with CRLF, so "A|B,,C" gives
// "A\r\nB\r\nC\r\n". The <= lets the piece after the last separator be read, and start then passes
// the end.
std::string osjLines(std::string_view codes) {
    std::string out;
    size_t start = 0;
    while (start <= codes.size()) {
        size_t end = codes.find_first_of("|,", start);
        if (end == std::string_view::npos) end = codes.size();
        auto code = codes.substr(start, end - start);
        if (!code.empty()) out += std::string(code) + "\r\n";
        start = end + 1;
    }
    return out;
}

}  // namespace

// TMPDIR counts only when it is absolute; otherwise /tmp is used. If the per-user folder cannot be
// made private, the shared base is used. The result always ends in '/'.
std::string systemTempFolder() {
    const char* tmp = std::getenv("TMPDIR");
    std::filesystem::path base = tmp && *tmp == '/' ? tmp : "/tmp";
    // Job files have fixed names, so in a folder that others can write to, another user
    // could plant a link under one of them: the default is a folder of this user's own.
    const auto own = base / ("vardocd-" + std::to_string(::geteuid()));
    std::string path = vardo::ensurePrivateDir(own) ? own.string() : base.string();
    if (path.back() != '/') path += '/';
    return path;
}

// Each restriction letter may appear anywhere in the string: "CA" restricts copy and compilation
// but not extraction. Only a starter value of "2" shows the starter, and the product password is
// stored hashed.
Settings defaultSettings(const ProductDefaults& product) {
    Settings s;
    s.tempFolder = systemTempFolder();
    s.showStarter = product.starter == "2" ? kOn : kOff;
    if (!product.password.empty()) setRestrictionPassword(s, product.password);
    s.restrictCopy = product.restrictions.find('C') != std::string::npos ? kOn : kOff;
    s.restrictExtract = product.restrictions.find('E') != std::string::npos ? kOn : kOff;
    s.restrictCompilation = product.restrictions.find('A') != std::string::npos ? kOn : kOff;
    s.allowedOsj = osjLines(product.restrictedOsj);
    return s;
}

// Resets each listed field that fails its check to d's value and returns the names in check order;
// loadSettings reports them. Fields not listed, such as the window rectangles, are kept as read.
std::vector<std::string> replaceOutOfRange(Settings& s, const Settings& d) {
    std::vector<std::string> changed;
    auto range = [&](auto& field, const auto& fallback, bool ok, const char* name) {
        if (!ok) {
            field = fallback;
            changed.emplace_back(name);
        }
    };
    auto within = [](int32_t v, int32_t lo, int32_t hi) { return v >= lo && v <= hi; };
    auto flag = [&](int16_t& field, int16_t fallback, const char* name) {
        range(field, fallback, field == kOn || field == kOff, name);
    };
    auto box = [&](int32_t& field, int32_t fallback, const char* name) { range(field, fallback, within(field, 0, 1), name); };
// The macros stringize the field, so each reported name is the field's own name.
#define VARDO_FLAG(f) flag(s.f, d.f, #f)
#define VARDO_BOX(f) box(s.f, d.f, #f)
#define VARDO_RANGE(f, ok) range(s.f, d.f, ok, #f)
    VARDO_FLAG(showStarter);
    VARDO_FLAG(rememberLastSettings);
    // A negative speed is accepted only as kSpeedMax.
    VARDO_RANGE(newJobSpeed, s.newJobSpeed >= 0 || s.newJobSpeed == kSpeedMax);
    VARDO_RANGE(newJobAction, within(s.newJobAction, 0, 5));
    VARDO_RANGE(newJobVerify, within(s.newJobVerify, 0, 4));
    VARDO_RANGE(newJobDrives, within(s.newJobDrives, 0, 2));
    VARDO_FLAG(maximizeFirstJob);
    VARDO_RANGE(newJobSessionLink, s.newJobSessionLink == -1 || s.newJobSessionLink == 0);
    VARDO_BOX(explorerAutoRefresh);
    VARDO_FLAG(showTips);
    VARDO_FLAG(fullErrorReport);
    VARDO_FLAG(countOnlyGood);
    VARDO_RANGE(addMode, within(s.addMode, 0, 2));
    VARDO_RANGE(blankSizeMode, within(s.blankSizeMode, 0, 2));
    VARDO_RANGE(overburnSectors, s.overburnSectors >= 0);
    VARDO_RANGE(blankSectors, s.blankSectors >= 5000);
    VARDO_RANGE(capacityMarkCD, s.capacityMarkCD >= 0);
    VARDO_RANGE(capacityMarkDDCD, s.capacityMarkDDCD >= 0);
    VARDO_RANGE(capacityMarkDVD, s.capacityMarkDVD >= 0);
    VARDO_RANGE(driveMix, within(s.driveMix, 0, 2));
    VARDO_RANGE(readErrorMode, within(s.readErrorMode, 0, 1));
    // Accepts 0 or 5 to 60, so 3 is reset to the default.
    VARDO_RANGE(trayCloseSeconds, s.trayCloseSeconds == 0 || within(s.trayCloseSeconds, 5, 60));
    VARDO_RANGE(roundEndTrays, within(s.roundEndTrays, 0, 2));
    VARDO_BOX(roundEndPause);
    VARDO_FLAG(printOnlyRobot);
    VARDO_FLAG(checkReadable);
    VARDO_FLAG(stopOnUnreadable);
    VARDO_FLAG(checkDvdVideo);
    VARDO_RANGE(burnProofMode, within(s.burnProofMode, 0, 2));
    VARDO_BOX(testReadSpeed);
    VARDO_BOX(playSounds);
    VARDO_BOX(autorunShield);
    // Accepts a power of two from 32 to 2048: 256 & 255 is 0 and passes, while 96 & 95 is 64 and
    // is reset.
    VARDO_RANGE(bufferUnits, s.bufferUnits >= 32 && s.bufferUnits <= 2048 && (s.bufferUnits & (s.bufferUnits - 1)) == 0);
    VARDO_FLAG(showToolbar);
    VARDO_FLAG(showRobotToolbar);
    VARDO_FLAG(showStatusBar);
    VARDO_FLAG(showJobList);
    VARDO_FLAG(largeIcons);
    VARDO_FLAG(showConfirmation);
    VARDO_FLAG(showResult);
    VARDO_RANGE(toolbarStyle, within(s.toolbarStyle, 0, 1));
    VARDO_FLAG(gridLines);
    VARDO_FLAG(showLogo);
    VARDO_FLAG(sizesInSectors);
    VARDO_FLAG(showUpcIsrc);
    VARDO_FLAG(copyUpcIsrc);
    VARDO_FLAG(showPregaps);
    VARDO_FLAG(copyPregaps);
    VARDO_FLAG(driveOrderReversed);
    // Only these four sizes are allowed; any other value, such as 200, is reset.
    VARDO_RANGE(logMaxEntries, s.logMaxEntries == 100 || s.logMaxEntries == 500 || s.logMaxEntries == 1000 ||
                                   s.logMaxEntries == 10000);
    VARDO_BOX(mainMaximized);
    VARDO_FLAG(restrictCopy);
    VARDO_FLAG(restrictExtract);
    VARDO_FLAG(restrictCompilation);
    VARDO_RANGE(tempFolder, !s.tempFolder.empty());
#undef VARDO_FLAG
#undef VARDO_BOX
#undef VARDO_RANGE
    return changed;
}

// Matches ignoring case, and the list keeps its size. If text is found, the match's place takes
// the old front and the front takes text, so [a,b,c] with "C" gives [C,b,a]. If it is not found,
// every entry moves down one and the last drops, so [a,b,c] with "d" gives [d,a,b].
void addToHistory(History& list, std::string_view text) {
    auto found = std::find_if(list.begin(), list.end(), [&](const std::string& e) { return equalNoCase(e, text); });
    if (found != list.end()) {
        *found = list.front();
    } else {
        std::move_backward(list.begin(), list.end() - 1, list.end());
    }
    list.front() = std::string(text);
}

}  // namespace vardo::app
