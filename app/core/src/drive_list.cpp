// Classification, names and labels of drives, and the drive list built at bring-up.
#include <algorithm>
#include <cctype>
#include <cstdio>

#include "vardo/app/drive_manager.h"
#include "vardo/app/prompter.h"
#include "vardo/base/format_message.h"

namespace vardo::app {

namespace {

// One table row: an exact capability value and the category, icon and type text a drive with that
// value gets.
struct ClassRow {
    int32_t capabilities;
    DriveCategory category;
    int32_t icon;
    std::string_view typeText;
};

// Matched by whole-value equality, not by bits, so a capability value missing here leaves the
// drive unclassified and buildDriveList drops it; two values share the "DVD-R" text.
constexpr ClassRow kClassification[] = {
    {0x1, kReaders, 1, "CD-ROM"},
    {0x3, kCdR, 3, "CD-R"},
    {0x7, kCdRw, 5, "CD-RW"},
    {0x67, kDdcd, 5, "CD-RW/DDCD-RW"},
    {0x107, kCdRw, 5, "DVD-ROM/CD-RW"},
    {0x101, kDvdRom, 1, "DVD-ROM"},
    {0x300, kDvdR, 7, "DVD-R"},
    {0x10301, kDvdR, 7, "DVD-R"},
    {0x701, kDvdRw, 9, "DVD-RW"},
    {0x707, kDvdRw, 9, "CD-RW/DVD-RW"},
};

// Drops trailing blanks only; leading and inner blanks stay.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

std::string letterText(const DriveRecord& d) { return std::string(1, char(d.letter)) + ":"; }

}  // namespace

// Returns the first row equal to the value, or nullopt, which the caller treats as "not a
// supported drive".
std::optional<Classification> classifyDrive(int32_t capabilities) {
    for (const auto& row : kClassification)
        if (row.capabilities == capabilities) return Classification{row.category, row.icon, row.typeText};
    return std::nullopt;
}

// Cuts at the first NUL, capitalises a vendor word of four or more characters (first up to the
// first blank), then splits off the last four characters as revision. Example: "ABCDEF DRIVE X
// 1.00" gives description "Abcdef DRIVE X" and revision "1.00".
DriveName splitDriveName(std::string_view raw) {
    std::string name(raw.substr(0, raw.find('\0')));
    if (name.empty()) return {};
    size_t blank = name.find(' ');
    size_t vendorEnd = blank == std::string::npos ? name.size() : blank;
    if (vendorEnd > 3)
        for (size_t i = 1; i < vendorEnd; ++i)
            name[i] = char(std::tolower(static_cast<unsigned char>(name[i])));
    // Four characters or fewer are all revision, with an empty description; an empty name gives
    // both fields empty.
    if (name.size() <= 4) return {"", name};
    return {rtrim(name.substr(0, name.size() - 4)), name.substr(name.size() - 4)};
}

// Example: host 1, target 3, letter 'E' gives "Host:1 ID:3 (E:)"; without a letter the bracket is
// left out.
std::string addressLabel(const DriveRecord& d) {
    auto host = std::to_string(d.hostAdapter), id = std::to_string(d.target);
    if (!d.hasLetter()) return formatMessage("Host:%1 ID:%2", {host, id});
    return formatMessage("Host:%1 ID:%2 (%3)", {host, id, letterText(d)});
}

std::string fullLabel(const DriveRecord& d) { return addressLabel(d) + " - " + d.description; }

std::string letterLabel(const DriveRecord& d) {
    if (!d.hasLetter()) return d.description;
    return d.description + " - " + formatMessage("(%1)", {letterText(d)});
}

std::string typeColumnText(const DriveRecord& d) {
    return d.bus == kBusScsi ? d.typeText + " (Scsi)" : d.typeText;
}

// The two underrun values and the two CD-TEXT values each exclude each other; parts are joined
// with ", " and the result is empty when none apply.
std::string capabilityNote(const DriveRecord& d) {
    std::vector<std::string_view> parts;
    if (d.underrunProtection == 8192) parts.push_back("BURN-Proof");
    else if (d.underrunProtection == 16384) parts.push_back("JustLink");
    if (d.cdTextAbility == 1) parts.push_back("CD TEXT読み取り対応");
    else if (d.cdTextAbility == 2) parts.push_back("CD TEXT読み書き対応");
    if (d.hasBattery) parts.push_back("バッテリ");
    std::string out;
    for (auto p : parts) {
        if (!out.empty()) out += ", ";
        out += p;
    }
    return out;
}

// Zero-pads to two digits and appends "D", e.g. 3 gives "03D"; the buffer holds any int.
std::string drivePaneKey(int drive) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02dD", drive);
    return buf;
}

// Only recorder categories count, so a list of readers and DVD-ROM drives alone reports no
// recorder.
bool DriveList::anyRecorder() const {
    return counters[kCdR] + counters[kCdRw] + counters[kDdcd] + counters[kDvdR] + counters[kDvdRw] > 0;
}

// One CR LF line per drive: full label, revision, then kind, capabilities and class; the block is
// framed by "---" lines.
std::string DriveList::summary() const {
    std::string s = "---\r\n";
    for (const auto& d : drives) {
        char tail[64];
        std::snprintf(tail, sizeof tail, " - %d,%d,%d", d.kind, d.capabilities, d.driveClass);
        s += fullLabel(d) + " " + d.revision + tail + "\r\n";
    }
    return s + "---\r\n";
}

std::string driveManagerReport(const DriveList& list) {
    // Indexed by category, so the order of these names must follow the category values.
    static constexpr std::string_view kCategoryNames[kCategoryCount] = {"readers", "CD-R",   "CD-RW", "DDCD",
                                                                        "DVD-ROM", "DVD-R", "DVD-RW"};
    std::string out;
    // An empty list still gets the counts line and the no-recorder line below.
    if (list.drives.empty()) out += std::string(kMsgNoDrivesFound) + "\n";
    for (size_t i = 0; i < list.drives.size(); ++i) {
        const DriveRecord& d = list.drives[i];
        char num[32];
        // Drives are numbered from 0 in list order, padded to two columns.
        std::snprintf(num, sizeof num, "%2u  ", unsigned(i));
        out += num + addressLabel(d) + "  " + typeColumnText(d) + "  " + d.description + "  " + d.revision;
        std::string note = capabilityNote(d);
        if (!note.empty()) out += "  [" + note + "]";
        out += "\n";
    }
    out += "drives:";
    for (int c = 0; c < kCategoryCount; ++c)
        out += " " + std::string(kCategoryNames[c]) + " " + std::to_string(list.counters[size_t(c)]);
    out += "\n";
    if (!list.anyRecorder()) out += std::string(kMsgNoRecorder) + "\n";
    return out;
}

namespace {

// Engine errors of a report go into its text instead of a message box.
class TextPrompter final : public Prompter {
public:
    // Every message the engine side reports, one per line, in arrival order.
    std::string text;
    void tell(std::string_view t, MessageIcon) override { text += std::string(t) + "\n"; }
    // Records the question and answers with the caller's default, so a report never waits on the
    // operator.
    Answer ask(std::string_view t, Buttons, MessageIcon, Answer d) override {
        text += std::string(t) + "\n";
        return d;
    }
};

}  // namespace

// Engine errors met while building the list follow the report rather than interrupting it.
std::string driveManagerReport(DriveEngine& engine, int32_t engineDriveCount) {
    TextPrompter errors;
    DriveList list = buildDriveList(engine, engineDriveCount, &errors);
    return "drive manager:\n" + driveManagerReport(list) + errors.text;
}

// Queries engine drives 0 to engineDriveCount-1 in order; the first failing call ends the whole
// scan, keeping the drives already gathered, and is reported once through the prompter when one is
// given.
DriveList buildDriveList(DriveEngine& engine, int32_t engineDriveCount, Prompter* prompter) {
    DriveList list;
    // A negative result is a failure; with a null prompter it is still a failure, just not
    // reported.
    auto failed = [&](int32_t result) {
        if (result >= 0) return false;
        if (prompter) prompter->tell(formatMessage(kMsgEngineError, {std::to_string(result)}), MessageIcon::Information);
        return true;
    };
    for (int32_t i = 0; i < engineDriveCount; ++i) {
        DriveRecord r;
        int32_t d = engine.getDrive(i);
        if (failed(d)) break;
        r.engineDrive = d;
        int32_t caps = 0;
        int32_t kind = engine.getDriveKindEx(d, &caps);
        if (failed(kind)) break;
        r.kind = kind;
        r.capabilities = caps;
        int32_t address = engine.getDriveAddress(d);
        // The address packs four bytes; a negative one is the adapter's high bit, not an error.
        uint32_t a = uint32_t(address);
        // Lowest byte is the letter, then LUN, target and host adapter. Example: 0x01030045 gives
        // letter 0x45, LUN 0, target 3, host 1.
        r.letter = int32_t(a & 0xFF);
        r.lun = int32_t((a >> 8) & 0xFF);
        r.target = int32_t((a >> 16) & 0xFF);
        r.hostAdapter = int32_t(a >> 24);
        r.bus = engine.getDriveBus(d);
        if (failed(r.bus)) break;
        r.driveClass = engine.getDriveClass(d);
        if (failed(r.driveClass)) break;
        std::string name;
        if (failed(engine.getDriveName(d, name))) break;
        auto split = splitDriveName(name);
        r.description = split.description;
        r.revision = split.revision;
        int32_t cdText = engine.getCDTextSupport(d);
        if (failed(cdText)) break;
        // Value 85 gives ability 1 for capabilities 0x1 or 0x101 and 2 otherwise, 83 gives 1, and
        // any other value leaves the default.
        if (cdText == 85) {
            r.cdTextAbility = (caps == 0x1 || caps == 0x101) ? 1 : 2;
            if (r.cdTextAbility == 2) list.cdTextWriterPresent = true;
        } else if (cdText == 83) {
            r.cdTextAbility = 1;
        }
        if (failed(engine.getSpeeds(d, DriveEngine::SpeedList::WriteCD, r.writeSpeeds))) break;
        int32_t protection = engine.getUnderrunProtection(d);
        if (failed(protection)) break;
        // A protection value of 1 is stored as 0; the list flag is set either by a non-zero value
        // or by a first write speed of 1.
        r.underrunProtection = protection == 1 ? 0 : protection;
        if (r.underrunProtection != 0 || (!r.writeSpeeds.empty() && r.writeSpeeds.front() == 1))
            list.underrunProtectionPresent = true;
        // A drive without a battery answers "not supported"; that is no failure.
        r.hasBattery = engine.hasBattery(d) == 1 ? 1 : 0;
        // Classification comes last, so an unsupported drive is fully queried but neither counted
        // nor listed, and the indexes of list.drives stay contiguous.
        auto cls = classifyDrive(caps);
        if (!cls) continue;
        ++list.counters[cls->category];
        r.typeText = std::string(cls->typeText);
        r.icon = cls->icon;
        list.drives.push_back(std::move(r));
    }
    return list;
}

}  // namespace vardo::app
