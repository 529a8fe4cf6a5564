// The values Windows would keep in its registry, kept in an INI file of our own in the
// user's configuration folder. Sections are "HIVE\key\path", entries are value names;
// a value is stored as "s:" and escaped text or "b:" and hex bytes.
#pragma once
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "vardo/base/ini.h"

namespace qosub {

class RegistryStore {
public:
    // The store in vardo::configDir().
    static RegistryStore user();
    explicit RegistryStore(std::filesystem::path file) : file_(std::move(file)) {}

    std::optional<std::vector<uint8_t>> readBinary(std::string_view key, std::string_view value) const;
    std::optional<std::string> readString(std::string_view key, std::string_view value) const;
    bool writeBinary(std::string_view key, std::string_view value, std::span<const uint8_t> data);
    bool writeString(std::string_view key, std::string_view value, std::string_view text);
    bool remove(std::string_view key, std::string_view value);
    const std::filesystem::path& file() const { return file_; }

    // Decoding of one stored entry: nullopt for a malformed one.
    static std::optional<std::vector<uint8_t>> decodeBinary(std::string_view stored);
    static std::optional<std::string> decodeString(std::string_view stored);
    // The whole file; nullopt when it exists but is not a store.
    static std::optional<vardo::IniFile> parse(std::string_view text);

private:
    std::optional<std::string> rawEntry(std::string_view key, std::string_view value) const;
    bool writeRaw(std::string_view key, std::string_view value, std::optional<std::string> encoded);
    std::filesystem::path file_;
};

// Key paths and value names must survive the INI syntax: no control characters, no
// brackets in keys, no "=" or leading/trailing blanks in names.
bool isStorableKey(std::string_view key);
bool isStorableValueName(std::string_view name);

}  // namespace qosub
