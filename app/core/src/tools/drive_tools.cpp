/*
 * Turns engine-reported values into what the drive screens show. It covers colours, labels and
 * capacity per medium code, ring sizes for drawing a disc, rows of the supported-drive table with
 * search and text copy, a battery gauge, and short confirmation texts. The functions share no
 * state. supportedDrives fills SupportRow::columns, which supportRowHex, findSupportRow, copyShort
 * and copyLong then read. discGeometry calls discStyle only for the medium's capacity.
 */
#include "vardo/app/drive_tools.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "vardo/app/qo_bindings.h"
#include "vardo/base/format_message.h"

namespace vardo::app {
namespace {

// Holds one medium code's look: the disc fill colour, the colour of the written ring, the label
// shown beside the disc, and the capacity that a full written ring stands for, in the same units
// discGeometry receives as written.
struct StyleRow {
    int32_t medium;
    Rgb disc, written;
    const char* label;
    int64_t capacity;
};

const StyleRow kStyles[] = {
    {4, {255, 255, 255}, {128, 128, 128}, " 既製品CD\n (または追記不可メディア)", 360000},
    {5, {255, 255, 192}, {255, 192, 128}, " CD-R(追記可能)", 360000},
    {6, {128, 255, 255}, {0, 192, 192}, " CD-RW(消去可能)", 360000},
    {7, {192, 192, 192}, {128, 128, 128}, " 既製品DVD\n (または追記不可メディア)", 2300000},
    {8, {255, 128, 128}, {255, 96, 96}, " DVD-R(追記可能)", 2300000},
    {9, {128, 128, 255}, {64, 0, 255}, " DVD-RW(消去可能)", 2300000},
    {29, {192, 192, 192}, {128, 128, 128}, " 既製品DVD\n (並列パストラック)", 4600000},
    {30, {192, 192, 192}, {128, 128, 128}, " 既製品DVD\n (反対のパストラック)", 4600000},
    {88, {255, 128, 255}, {255, 0, 255}, " DDCD-R(追記可能)", 720000},
    {89, {255, 64, 255}, {192, 0, 192}, " DDCD-RW(消去可能)", 720000},
    {90, {255, 255, 255}, {128, 128, 128}, " 既製品DDCD\n (または追記不可メディア)", 720000},
};

// Joins the nonzero entries of a speed array as "Nx" words, walking from the last element back. So
// {4, 8, 0, ...} gives "8x 4x", and an all-zero array gives an empty string.
std::string speedList(const int32_t* list, size_t n) {
    std::string s;
    for (size_t i = n; i-- > 0;) {
        if (list[i] == 0) continue;
        if (!s.empty()) s += ' ';
        s += std::to_string(list[i]) + "x";
    }
    return s;
}

std::string upper(std::string_view s) {
    std::string u(s);
    for (auto& c : u) c = char(std::toupper(static_cast<unsigned char>(c)));
    return u;
}

// Strips only space characters, not tabs; an empty or all-space view gives an empty string.
std::string trim(std::string_view s) {
    const auto b = s.find_first_not_of(' ');
    if (b == std::string_view::npos) return {};
    return std::string(s.substr(b, s.find_last_not_of(' ') - b + 1));
}

// Pads text with spaces or cuts it to exactly width bytes, then writes each byte as two upper-case
// hex digits plus a space, so "AB" at width 4 gives "41 42 20 20 ". Going through unsigned char
// keeps bytes above 0x7F at two digits.
std::string hexGroups(std::string text, size_t width) {
    text.resize(width, ' ');
    std::string out;
    char b[4];
    for (unsigned char c : text) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
        out += ' ';
    }
    return out;
}

}  // namespace

// Zero means no known medium: the face is drawn and the CD capacity kept. Negative means busy:
// capacity 0, so no ring, plus the " (Busy)" label. Positive codes use their table row.
DiscStyle discStyle(int32_t medium, int32_t speed) {
    DiscStyle s;
    if (medium <= 0) {
        s.face = true;
        s.capacity = medium == 0 ? 360000 : 0;
        if (medium < 0) s.label = " (Busy)";
        return s;
    }
    // Media outside the table (77, 79 and others) are drawn as the DVD-ROM they read as.
    const StyleRow* row = nullptr;
    for (const auto& r : kStyles)
        if (r.medium == medium) row = &r;
    if (!row) {
        for (const auto& r : kStyles)
            if (r.medium == 7) row = &r;
        // Unknown codes below 7 fall back to the first row instead. So medium 3 shows as a pressed
        // CD with 360000 capacity, while 50 shows as the medium-7 DVD row.
        if (medium < 7) row = &kStyles[0];
    }
    s.disc = row->disc;
    s.written = row->written;
    s.label = row->label;
    s.capacity = row->capacity;
    // Only the rewritable CD and DDCD rows gain a speed line, and only when a speed is given;
    // discGeometry passes 0, so its labels never carry one.
    if (speed > 0 && medium == 6) s.label += "\n    (" + std::to_string(speed) + "x Max)";
    if (speed > 0 && medium == 89) s.label += "\n    (" + std::to_string(speed) + "x)";
    return s;
}

DiscGeometry discGeometry(int width, int height, int32_t medium, int64_t written) {
    DiscGeometry g;
    // Radii are in pixels from the smaller side: for 800x800, outer is 370, hub 370*21/64 = 121,
    // inner 151 and hole 41.
    g.outer = std::min(width, height) / 2 - 30;
    g.hub = g.outer * 21 / 64;
    g.inner = g.hub + 30;
    g.hole = g.outer / 9;
    g.solid = medium > 0;
    g.stackingRing = medium > 0;
    const DiscStyle style = discStyle(medium, 0);
    // The written ring's radius grows in 15-pixel steps until its annulus from inner reaches the
    // written share of the full annulus. For 800x800 at half capacity that wants
    // 3.14*(136900-22801)/2 ≈ 179135, first reached at w = 286.
    if (written > 0 && style.capacity > 0) {
        const double R = g.outer, I = g.inner;
        const double wanted = double(written) / double(style.capacity) * 3.14 * (R * R - I * I);
        int w = g.inner;
        while (w <= g.outer && 3.14 * (double(w) * w - I * I) < wanted) w += 15;
        // A value past the edge means the ring covers the disc.
        w = std::max(w, g.inner + 45);
        // The lower clamp keeps even a small written share visible as a band at least 45 pixels
        // wide; the upper clamp keeps a 15-pixel unwritten rim.
        w = std::min(w, g.outer - 15);
        g.written = w;
    }
    return g;
}

// --- Supported drives -------------------------------------------------------------------

std::vector<SupportRow> supportedDrives(const QoBindings& qo) {
    std::vector<SupportRow> rows;
    if (!qo.Qo_GetTableRow) return rows;
    // Rows are read by index until the getter returns anything but 1, with 10000 as a hard stop;
    // without a bound getter the table stays empty.
    for (int32_t i = 0; i <= 10000; ++i) {
        int32_t type = 0, cls = 0, maxCd = 0, maxDvd = 0, nto = 0, feed = 0, bus = 0, read = 0, bugs = 0, flags = 0;
        int32_t w[16] = {}, rw[16] = {}, wd[16] = {}, rwd[16] = {};
        char vendor[64] = {}, product[64] = {};
        if (qo.Qo_GetTableRow(i, &type, &cls, vendor, product, &maxCd, w, rw, &maxDvd, wd, rwd, &nto, &feed, &bus, &read,
                              &bugs, &flags) != 1)
            break;
        if (type == 255) continue;
        SupportRow r;
        r.vendor = vendor;
        r.product = product;
        r.bus = bus;
        auto& c = r.columns;
        // A vendor of a single space is shown as "[no brand]", while r.vendor keeps the space for
        // searching and the hex view.
        c[0] = r.vendor == " " ? "[no brand]" : r.vendor;
        c[1] = r.product;
        static const std::pair<int32_t, const char*> kTypes[] = {{0x1, "CD-ROM"}, {0x2, "CD-R"}, {0x4, "CD-RW"}, {0x40, "DDCD-RW"},
                                                                 {0x100, "DVD-ROM"}, {0x200, "DVD-R"}, {0x400, "DVD-RW"}};
        // Media-type bits become slash-joined names in table order, e.g. type 0x103 gives
        // "CD-ROM/CD-R/DVD-ROM".
        for (const auto& [bit, name] : kTypes)
            if (type & bit) c[2] += (c[2].empty() ? "" : "/") + std::string(name);
        c[3] = std::to_string(cls);
        c[4] = maxCd ? std::to_string(maxCd) + "x" : "";
        c[5] = speedList(w, 16);
        c[6] = speedList(rw, 16);
        c[7] = maxDvd ? std::to_string(maxDvd) + "x" : "";
        c[8] = speedList(wd, 16);
        c[9] = speedList(rwd, 16);
        c[10] = std::to_string(nto);
        c[11] = std::to_string(bus);
        char hex[16];
        std::snprintf(hex, sizeof hex, "%X", static_cast<unsigned>(read));
        c[12] = hex;
        c[13] = bugs ? std::to_string(bugs) : "";
        c[14] = std::to_string(flags);
        // The two low flag bits add names after the number, e.g. flags 3 gives "3   (BURN-Proof,
        // JustLink)".
        if (flags & 3) {
            std::string names = (flags & 1) ? "BURN-Proof" : "";
            if (flags & 2) names += std::string(names.empty() ? "" : ", ") + "JustLink";
            c[14] += "   (" + names + ")";
        }
        rows.push_back(std::move(r));
    }
    return rows;
}

std::string supportRowHex(const SupportRow& row) {
    // An empty or single-space vendor becomes one space padded to eight bytes; the product is
    // padded or cut to sixteen.
    const std::string brand = row.vendor == " " || row.vendor.empty() ? " " : row.vendor;
    return std::string(kSupportColumns[0]) + " (Hex): " + hexGroups(brand, 8) + "      " + kSupportColumns[1] +
           " (Hex): " + hexGroups(row.product, 16);
}

// Does a case-insensitive substring search of vendor and product, starting at start and wrapping
// round once. With three rows and start 2 the order is 2, 0, 1, and a start past the end is
// reduced modulo the size. Blank search text finds nothing.
std::optional<size_t> findSupportRow(const std::vector<SupportRow>& rows, size_t start, std::string_view text) {
    const std::string wanted = upper(trim(text));
    if (wanted.empty() || rows.empty()) return std::nullopt;
    for (size_t n = 0; n < rows.size(); ++n) {
        const size_t i = (start + n) % rows.size();
        if (upper(rows[i].vendor).find(wanted) != std::string::npos || upper(rows[i].product).find(wanted) != std::string::npos)
            return i;
    }
    return std::nullopt;
}

std::string copyShort(const std::vector<SupportRow>& rows) {
    std::string s;
    for (const auto& r : rows)
        s += r.columns[0] + "," + r.columns[1] + "," + r.columns[3] + "(" + (r.bus == 25 ? "A" : "S") + ")\r\n";
    return s;
}

std::string copyLong(const std::vector<SupportRow>& rows) {
    std::string s;
    for (const auto& r : rows) {
        // All fifteen columns are joined with bare commas; a comma inside a column is not quoted.
        for (size_t i = 0; i < r.columns.size(); ++i) s += (i ? "," : "") + r.columns[i];
        s += "\r\n";
    }
    return s;
}

// --- Battery ----------------------------------------------------------------------------

BatteryView batteryView(int32_t result, int32_t minimum, int32_t level, int32_t remaining, int32_t source, int32_t flag) {
    BatteryView v;
    // A negative result leaves the view at its defaults, with known false.
    if (result < 0) return v;
    v.known = true;
    // remaining is in seconds and is shown as whole minutes, e.g. 150 gives 2.
    v.remaining = formatMessage("残り約 %1 分", {std::to_string(remaining / 60)});
    // Below 25 gives image 1, up to 49 gives 2, up to 74 gives 3, up to 94 gives 4, and 95 and
    // above give 5.
    v.image = level < 25 ? 1 : level < 50 ? 2 : level < 75 ? 3 : level < 95 ? 4 : 5;
    v.charging = source == 1;
    // The bar is green while more than minimum seconds remain, and red otherwise.
    v.bar = minimum < remaining ? Rgb{128, 255, 0} : Rgb{255, 64, 64};
    // A zero level still shows a sliver of bar at 1; values above 100 are held at 100.
    v.level = std::clamp(level == 0 ? 1 : level, 1, 100);
    v.source = source == 2 ? "NiCD" : source == 4 ? "DryCell" : source == 8 ? "Bus" : "AC";
    v.chargingFlag = flag != 0;
    return v;
}

// --- Confirmation -----------------------------------------------------------------------

std::string underrunText(int32_t option, int recorders, int32_t protection) {
    // Only option 1, or option 2 with exactly one recorder, reports a protection name; each
    // protection code is matched exactly.
    if (!(option == 1 || (option == 2 && recorders == 1))) return {};
    if (protection == 8192) return "(BURN-Proof)";
    if (protection == 16384) return "(JustLink)";
    return {};
}

std::string durationText(int64_t seconds) {
    // Works in sectors at 75 per second: 125 s is 9375 sectors, and 9375/4500 = 2 minutes with
    // (9375%4500)/75 = 5 seconds, giving "2:05".
    const int64_t sectors = seconds * 75;
    char b[32];
    std::snprintf(b, sizeof b, "%lld:%02lld", static_cast<long long>(sectors / 4500),
                  static_cast<long long>((sectors % 4500) / 75));
    return b;
}

std::string countdownCaption(std::string_view caption, int remaining) {
    return std::string(caption) + " (" + std::to_string(remaining) + ")";
}

}  // namespace vardo::app
