// The settings file: encoding, decoding, loading and saving.
#include <cstdlib>

#include "settings_fields.h"
#include "vardo/app/settings.h"
#include "vardo/base/atomic_file.h"
#include "vardo/base/codepage.h"
#include "vardo/base/le_record.h"
#include "vardo/base/paths.h"

namespace vardo::app {
namespace {

// The largest length a u16 prefix can hold.
constexpr size_t kMaxString = 0xFFFF;
// Every string at its longest: far above any real file, small enough to read at once.
constexpr size_t kMaxFileBytes = 128 * (kMaxString + 2);

// Cut before a UTF-8 continuation byte, so a long text never ends in half a character.
std::string_view fitString(std::string_view text) {
    // cut is the first byte dropped. If it is a continuation byte (10xxxxxx), its character began
    // earlier, so the loop steps back to that character's lead byte and cuts before it.
    if (text.size() <= kMaxString) return text;
    size_t cut = kMaxString;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return text.substr(0, cut);
}

struct Writer {
    LeWriter out;
    void i16(int16_t v) { out.i16(v); }
    void i32(int32_t v) { out.i32(v); }
    // Writes a u16 length, then the raw bytes, with no terminator.
    void str(const std::string& text) {
        auto fitted = fitString(text);
        out.u16(static_cast<uint16_t>(fitted.size()));
        out.bytes(std::span(reinterpret_cast<const uint8_t*>(fitted.data()), fitted.size()));
    }
};

struct Reader {
    LeReader in;
    void i16(int16_t& v) { v = in.i16(); }
    void i32(int32_t& v) { v = in.i32(); }
    // decodeSettings checks r.in.ok() once after the whole visit rather than after each field.
    void str(std::string& text) {
        uint16_t n = in.u16();
        auto bytes = in.bytes(n);
        text = fromStoredText(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    }
};

}  // namespace

// Works on a copy so the caller's settings stay as they are. A plain password is hashed with a
// fresh salt; a hashed one is kept.
std::vector<uint8_t> encodeSettings(const Settings& s) {
    Settings stored = s;
    if (!stored.restrictionPassword.empty() && !isHashedPassword(stored.restrictionPassword))
        setRestrictionPassword(stored, stored.restrictionPassword);
    Writer w;
    detail::visitSettingsFields(stored, w);
    return w.out.take();
}

// Checks run in order: too short, start mark, end mark, then trailing bytes. problem may be null.
std::optional<Settings> decodeSettings(std::span<const uint8_t> bytes, std::string* problem) {
    auto refuse = [&](const char* why) -> std::optional<Settings> {
        if (problem) *problem = why;
        return std::nullopt;
    };
    Settings s;
    Reader r{LeReader(bytes)};
    detail::visitSettingsFields(s, r);
    if (!r.in.ok()) return refuse("the settings file is too short");
    if (s.settingsMark != kSettingsMark) return refuse("the settings file does not begin with its mark");
    if (s.settingsEndMark != kSettingsMark) return refuse("the settings file does not end with its mark");
    if (!r.in.atEnd()) return refuse("the settings file has bytes after its end mark");
    return s;
}

std::filesystem::path settingsFilePath() { return configDir() / "VardoCD.iii"; }

// Always returns usable settings. On a read or decode failure they are the defaults, with problem
// set and fromFile false; otherwise out-of-range fields are reset and named in problem.
LoadedSettings loadSettings(const std::filesystem::path& file, const ProductDefaults& product) {
    LoadedSettings result;
    Settings defaults = defaultSettings(product);
    result.settings = defaults;
    auto bytes = readWholeFile(file, kMaxFileBytes, &result.problem);
    if (!bytes) return result;
    auto decoded = decodeSettings(*bytes, &result.problem);
    if (!decoded) return result;
    result.settings = std::move(*decoded);
    result.fromFile = true;
    auto changed = replaceOutOfRange(result.settings, defaults);
    if (!changed.empty()) {
        result.problem = "out of range, set to the default:";
        for (const auto& name : changed) result.problem += " " + name;
    }
    return result;
}

bool saveSettings(const std::filesystem::path& file, const Settings& s, std::string* error) {
    auto bytes = encodeSettings(s);
    // The file may hold the restriction password's hash: private to this user.
    return replaceFileAtomically(file, bytes, error, 0600);
}

// std::filesystem::remove sets no error for a missing file, so an absent file counts as reset.
bool resetSettingsFile(const std::filesystem::path& file) {
    std::error_code ec;
    std::filesystem::remove(file, ec);
    return !ec;
}

}  // namespace vardo::app
