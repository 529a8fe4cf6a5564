/*
 * Turns bus-file INI text into a Bus of adapters and device configs, refusing the whole file at
 * the first problem with a message that starts "bus file: ". The raw text is first scanned for
 * repeated section headers. Then the parsed sections are walked in the order ini->sections holds
 * them: [adapter A] records the bus type, and [device A T] is filled key by key. A device takes
 * atapi from its adapter, and an undeclared adapter is created as ATAPI on the spot. So an
 * [adapter A] met after one of its devices is refused as declared twice.
 */
#include "bus.h"

#include <algorithm>
#include <charconv>

#include <vardo/base/ini.h>

#include "qohelper_protocol.h"

namespace qohelper {
namespace {

// Accepts only a whole run of digits with an optional minus sign. "12" gives 12, while "", "+3", "
// 3" and "3x" fail. Range checks are left to callers.
bool toInt(std::string_view s, long& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return !s.empty() && ec == std::errc() && p == s.data() + s.size();
}

// Splits on spaces only and collapses runs, so "device  0 1" yields three words; tabs stay inside
// words.
std::vector<std::string_view> splitWords(std::string_view s) {
    std::vector<std::string_view> out;
    size_t pos = 0;
    while (pos < s.size()) {
        while (pos < s.size() && s[pos] == ' ') ++pos;
        size_t end = s.find(' ', pos);
        if (end == std::string_view::npos) end = s.size();
        if (end > pos) out.push_back(s.substr(pos, end - pos));
        pos = end;
    }
    return out;
}

// Reads a comma list of cd and dvd, with spaces allowed around each item. "none" is accepted only
// alone. An empty item, as in "cd," or "cd,,dvd", is rejected, while a repeat such as "cd,cd"
// passes.
bool abilities(std::string_view v, bool& cd, bool& dvd) {
    cd = dvd = false;
    if (v == "none") return true;
    size_t pos = 0;
    // The <= lets the last item, which has no comma after it, still be read; pos = end + 1 past
    // that item ends the loop.
    while (pos <= v.size()) {
        size_t end = v.find(',', pos);
        if (end == std::string_view::npos) end = v.size();
        std::string_view w = v.substr(pos, end - pos);
        while (!w.empty() && w.front() == ' ') w.remove_prefix(1);
        while (!w.empty() && w.back() == ' ') w.remove_suffix(1);
        if (w == "cd") cd = true;
        else if (w == "dvd") dvd = true;
        else return false;
        pos = end + 1;
    }
    return true;
}

}  // namespace

std::optional<Bus> parseBus(std::string_view text, const std::filesystem::path& folder, std::string* error) {
    std::string why;
    auto ini = vardo::parseIni(text, &why);
    auto fail = [&](const std::string& m) -> std::optional<Bus> {
        if (error) *error = "bus file: " + m;
        return std::nullopt;
    };
    if (!ini) return fail(why);
    // The INI reader merges sections of one name; on a bus that hides a device twice at
    // one address, so repeated headers are refused here.
    {
        // Names are lowercased, so [Device 0 1] and [device 0 1] collide. A spacing difference
        // such as [device 0  1] passes here but is caught later as a device declared twice.
        std::vector<std::string> seen;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            pos = end + 1;
            while (!line.empty() && (line.front() == ' ' || line.front() == '\t')) line.remove_prefix(1);
            while (!line.empty() && (line.back() == ' ' || line.back() == '\r' || line.back() == '\t')) line.remove_suffix(1);
            if (line.size() < 2 || line.front() != '[' || line.back() != ']') continue;
            std::string name;
            for (char c : line.substr(1, line.size() - 2)) name.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
            if (std::find(seen.begin(), seen.end(), name) != seen.end()) return fail("section [" + name + "] appears twice");
            seen.push_back(name);
        }
    }
    Bus bus;
    // Returns adapter n, adding an ATAPI one when the file has not declared it yet. The reference
    // is used at once, before any later push_back could move the vector.
    auto adapterFor = [&](uint8_t n) -> BusAdapter& {
        for (auto& a : bus.adapters)
            if (a.number == n) return a;
        bus.adapters.push_back({n, true});
        return bus.adapters.back();
    };
    for (const auto& sec : ini->sections) {
        if (sec.name.empty()) {
            // An unnamed section is allowed only if it holds no entries.
            if (!sec.entries.empty()) return fail("entries before the first section");
            continue;
        }
        auto words = splitWords(sec.name);
        long a = -1, t = -1;
        // Numbers are range-checked before narrowing to uint8_t, so "256" or "-1" is refused
        // rather than wrapped.
        if (words.size() == 2 && words[0] == "adapter" && toInt(words[1], a) && a >= 0 && a <= 255) {
            for (const auto& x : bus.adapters)
                if (x.number == a) return fail("adapter " + std::to_string(a) + " is declared twice");
            BusAdapter ad{static_cast<uint8_t>(a), true};
            auto b = sec.get("bus").value_or("atapi");
            if (b != "atapi" && b != "scsi") return fail("[" + sec.name + "] bus must be atapi or scsi");
            ad.atapi = b == "atapi";
            bus.adapters.push_back(ad);
            continue;
        }
        // An [adapter A] whose number fails the check above also falls through to here and is
        // reported as an unknown section.
        if (words.size() != 3 || words[0] != "device" || !toInt(words[1], a) || !toInt(words[2], t) || a < 0 ||
            a > 255 || t < 0 || t > 255)
            return fail("unknown section [" + sec.name + "] (expected [adapter A] or [device A T])");
        for (const auto& d : bus.devices)
            if (d.config.adapter == a && d.config.target == t) return fail("device " + std::to_string(a) + ":" + std::to_string(t) + " is declared twice");
        BusDevice d;
        d.config.adapter = static_cast<uint8_t>(a);
        d.config.target = static_cast<uint8_t>(t);
        d.config.atapi = adapterFor(d.config.adapter).atapi;
        const std::string where = "[" + sec.name + "] ";
        // Each key either sets one field or fails the file. Fault values are collected in order.
        for (const auto& [key, value] : sec.entries) {
            if (key == "vendor") {
                if (value.size() > 8) return fail(where + "vendor is longer than 8 characters");
                d.config.identity.vendor = value;
            } else if (key == "product") {
                if (value.size() > 16) return fail(where + "product is longer than 16 characters");
                d.config.identity.product = value;
            } else if (key == "revision") {
                if (value.size() > 4) return fail(where + "revision is longer than 4 characters");
                d.config.identity.revision = value;
            } else if (key == "type") {
                if (value != "optical" && value != "tape") return fail(where + "type must be optical or tape");
                d.tape = value == "tape";
            } else if (key == "reads") {
                bool cd, dvd;
                // reads must include cd: "cd" and "cd,dvd" pass, while "dvd" and "none" fail.
                if (!abilities(value, cd, dvd) || !cd) return fail(where + "reads must be cd or cd,dvd");
                d.config.readsDvd = dvd;
            } else if (key == "writes") {
                if (!abilities(value, d.config.writesCd, d.config.writesDvd)) return fail(where + "writes must be none, cd or cd,dvd");
            } else if (key == "medium") {
                // "none" or an empty value leaves medium empty. A relative path such as "disc.iso"
                // becomes folder / "disc.iso".
                if (value != "none" && !value.empty()) {
                    std::filesystem::path p(value);
                    d.medium = (p.is_absolute() ? p : folder / p).string();
                }
            } else if (key == "tray") {
                if (value != "open" && value != "closed") return fail(where + "tray must be open or closed");
                d.trayOpen = value == "open";
            } else if (key == "speed") {
                long n;
                if (!toInt(value, n) || n < 1 || n > 72) return fail(where + "speed must be 1 to 72");
                d.config.speed = static_cast<int>(n);
            } else if (key == "time-scale") {
                char* end = nullptr;
                double s = std::strtod(value.c_str(), &end);
                // strtod must consume the whole value. The empty test is needed because an empty
                // string leaves end on the terminator. "0.5" and "1e1" pass; "5s" fails.
                if (value.empty() || *end || !(s >= 0 && s <= 100)) return fail(where + "time-scale must be a number from 0 to 100");  // NaN fails both
                d.config.timeScale = s;
            } else if (key == "spin-up") {
                long n;
                if (!toInt(value, n) || n < 0 || n > 1000) return fail(where + "spin-up must be 0 to 1000");
                d.config.spinUpCommands = static_cast<int>(n);
            } else if (key == "sectors") {
                if (value != "file" && value != "checksum") return fail(where + "sectors must be file or checksum");
                d.config.checksumSectors = value == "checksum";
            } else if (key == "toc") {
                if (value != "binary" && value != "bcd") return fail(where + "toc must be binary or bcd");
                d.config.tocBcd = value == "bcd";
            } else if (key == "battery") {
                long n;
                if (!toInt(value, n) || n < 0 || n > 100) return fail(where + "battery must be 0 to 100 (percent)");
                d.config.battery = static_cast<int>(n);
            } else if (key == "fault") {
                d.faults.push_back(value);
            } else {
                return fail(where + "unknown key " + key);
            }
        }
        // This is checked after all keys, so key order does not matter: reads=cd together with
        // writes=cd,dvd is refused.
        if (d.config.writesDvd && !d.config.readsDvd) return fail(where + "a drive that writes DVD must read DVD");
        bus.devices.push_back(std::move(d));
    }
    size_t entries = bus.adapters.size() + bus.devices.size();
    // The limit also counts adapters that were created implicitly for devices.
    if (entries > kMaxBusEntries) return fail("more than " + std::to_string(kMaxBusEntries) + " adapters and devices");
    return bus;
}

}  // namespace qohelper
