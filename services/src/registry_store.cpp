/*
 * Keeps registry-style values in one INI file. Every call takes a process-wide mutex, loads and
 * parses the whole file, then either returns one entry or rewrites the file atomically with mode
 * 0600. Reads go through rawEntry, which checks the key and value name, and then decode the "s:"
 * or "b:" form. Writes encode the value and pass it to writeRaw, which drops every entry whose
 * name matches ignoring case and appends the new one; remove is writeRaw with no value. A missing
 * file reads as an empty store. A file that cannot be read or parsed fails every call and is never
 * rewritten.
 */
#include "registry_store.h"

#include <algorithm>
#include <cctype>
#include <mutex>

#include "vardo/base/atomic_file.h"
#include "vardo/base/paths.h"

namespace qosub {
namespace {

// Passed to readWholeFile as the largest store it will read.
constexpr size_t kMaxStoreBytes = 16 * 1024 * 1024;

// A function-local static, so every RegistryStore in the process, whatever its file, shares one
// lock around its load-modify-write.
std::mutex& storeMutex() {
    static std::mutex m;
    return m;
}

// Used by both validators below, so names that would break INI lines are refused before any file
// is touched.
bool hasControl(std::string_view s) {
    for (char c : s)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return true;
    return false;
}

// The output never holds a newline, CR, double quote or NUL, so a value stays on one INI line.
// Backslashes are doubled so decodeString can undo this: `say "hi"` becomes `say \qhi\q`.
std::string escape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '"': out += "\\q"; break;
        case '\0': out += "\\0"; break;
        default: out += c;
        }
    }
    return out;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// An absent file gives empty text and sets `missing`, so the first write creates the store; an
// unreadable one gives nullopt.
std::optional<std::string> loadText(const std::filesystem::path& file, bool& missing) {
    missing = false;
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) {
        missing = true;
        return std::string();
    }
    auto bytes = vardo::readWholeFile(file, kMaxStoreBytes);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

}  // namespace

// Brackets would end or start a section header, and edge blanks would not survive INI trimming.
bool isStorableKey(std::string_view key) {
    return !key.empty() && !hasControl(key) && key.find_first_of("[]") == std::string_view::npos &&
           key.front() != ' ' && key.back() != ' ';
}

// A leading '[', ';' or '#' would read back as a header or comment, and '=' would split the line.
// "@" is reserved for the default value.
bool isStorableValueName(std::string_view name) {
    // The empty name is the key's default value; it is kept under "@".
    return !hasControl(name) && name.find('=') == std::string_view::npos &&
           (name.empty() || (name.front() != ' ' && name.back() != ' ' && name.front() != '[' &&
                             name.front() != ';' && name.front() != '#' && name != "@"));
}

RegistryStore RegistryStore::user() { return RegistryStore(vardo::configDir() / "registry.ini"); }

std::optional<vardo::IniFile> RegistryStore::parse(std::string_view text) { return vardo::parseIni(text); }

std::optional<std::vector<uint8_t>> RegistryStore::decodeBinary(std::string_view stored) {
    // "b:" plus an even total length means whole byte pairs: "b:0aFF" gives {0x0A, 0xFF}, and "b:"
    // alone gives an empty vector.
    if (stored.substr(0, 2) != "b:" || stored.size() % 2 != 0) return std::nullopt;
    std::vector<uint8_t> out;
    for (size_t i = 2; i < stored.size(); i += 2) {
        int hi = hexDigit(stored[i]), lo = hexDigit(stored[i + 1]);
        if (hi < 0 || lo < 0) return std::nullopt;
        out.push_back(static_cast<uint8_t>(hi * 16 + lo));
    }
    return out;
}

std::optional<std::string> RegistryStore::decodeString(std::string_view stored) {
    if (stored.substr(0, 2) != "s:") return std::nullopt;
    std::string out;
    for (size_t i = 2; i < stored.size(); ++i) {
        char c = stored[i];
        if (c != '\\') {
            out += c;
            continue;
        }
        // A trailing lone backslash, or any escape other than the five that escape writes, makes
        // the whole entry malformed.
        if (++i == stored.size()) return std::nullopt;
        switch (stored[i]) {
        case '\\': out += '\\'; break;
        case 'n': out += '\n'; break;
        case 'r': out += '\r'; break;
        case 'q': out += '"'; break;
        case '0': out += '\0'; break;
        default: return std::nullopt;
        }
    }
    return out;
}

std::optional<std::string> RegistryStore::rawEntry(std::string_view key, std::string_view value) const {
    if (!isStorableKey(key) || !isStorableValueName(value)) return std::nullopt;
    std::lock_guard lock(storeMutex());
    bool missing = false;
    auto text = loadText(file_, missing);
    if (!text) return std::nullopt;
    auto ini = parse(*text);
    if (!ini) return std::nullopt;
    const auto* section = ini->find(key);
    if (!section) return std::nullopt;
    // The empty value name is looked up under "@".
    return section->get(value.empty() ? "@" : value);
}

std::optional<std::vector<uint8_t>> RegistryStore::readBinary(std::string_view key, std::string_view value) const {
    auto raw = rawEntry(key, value);
    return raw ? decodeBinary(*raw) : std::nullopt;
}

std::optional<std::string> RegistryStore::readString(std::string_view key, std::string_view value) const {
    auto raw = rawEntry(key, value);
    return raw ? decodeString(*raw) : std::nullopt;
}

bool RegistryStore::writeRaw(std::string_view key, std::string_view value, std::optional<std::string> encoded) {
    if (!isStorableKey(key) || !isStorableValueName(value)) return false;
    std::lock_guard lock(storeMutex());
    bool missing = false;
    auto text = loadText(file_, missing);
    // A store we cannot read or parse is left alone rather than replaced by a fresh one.
    if (!text) return false;
    auto ini = parse(*text);
    if (!ini) return false;
    std::string name = value.empty() ? "@" : std::string(value);
    auto& section = ini->section(key);
    // Names are compared ignoring case, so writing "Path" replaces a stored "PATH", and the new
    // entry is appended at the end of the section.
    std::erase_if(section.entries, [&](const auto& e) {
        return e.first.size() == name.size() &&
               std::equal(e.first.begin(), e.first.end(), name.begin(),
                          [](char a, char b) { return std::tolower((unsigned char)a) == std::tolower((unsigned char)b); });
    });
    // With no encoded value, only the removal above takes effect, which is how remove works.
    if (encoded) section.entries.emplace_back(name, *encoded);
    std::string out = ini->text();
    return vardo::replaceFileAtomically(file_, std::span(reinterpret_cast<const uint8_t*>(out.data()), out.size()),
                                        nullptr, 0600);
}

bool RegistryStore::writeBinary(std::string_view key, std::string_view value, std::span<const uint8_t> data) {
    // Each byte becomes two lowercase hex digits: {0x0A, 0xFF} is stored as "b:0aff".
    static constexpr char kHex[] = "0123456789abcdef";
    std::string enc = "b:";
    for (uint8_t b : data) {
        enc += kHex[b >> 4];
        enc += kHex[b & 15];
    }
    return writeRaw(key, value, enc);
}

bool RegistryStore::writeString(std::string_view key, std::string_view value, std::string_view text) {
    return writeRaw(key, value, "s:" + escape(text));
}

bool RegistryStore::remove(std::string_view key, std::string_view value) {
    return writeRaw(key, value, std::nullopt);
}

}  // namespace qosub
