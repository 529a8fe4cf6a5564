// The restriction password is kept as a salted, stretched SHA-256 of its upper-cased text,
// so the settings file never shows it.
#include <algorithm>
#include <cctype>
#include <sys/random.h>

#include "vardo/app/settings.h"
#include "vardo/base/sha256.h"

namespace vardo::app {
namespace {

// A stored hash is the prefix, 32 hex salt characters, '$' and 64 hex digest characters, 102
// characters in all, as isHashedPassword checks.
constexpr std::string_view kPrefix = "$vh1$";
constexpr size_t kSaltHexLength = 32;
// One first hash of salt and key, then 4095 more of the previous digest and the key.
constexpr int kRounds = 4096;

std::string upper(std::string_view text) {
    std::string out(text);
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Makes 16 random bytes, or 32 hex characters. getrandom may return fewer bytes than asked, so it
// loops until all are filled.
std::string newSalt() {
    uint8_t salt[kSaltHexLength / 2] = {};
    size_t got = 0;
    while (got < sizeof salt) {
        ssize_t n = ::getrandom(salt + got, sizeof salt - got, 0);
        if (n > 0) got += static_cast<size_t>(n);
    }
    return toHex(salt);
}

// Accepts only digits and lowercase a–f.
bool isHex(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) && !std::isupper(static_cast<unsigned char>(c)); });
}

}  // namespace

bool isHashedPassword(std::string_view stored) {
    if (stored.size() != kPrefix.size() + kSaltHexLength + 1 + 64 || stored.substr(0, kPrefix.size()) != kPrefix)
        return false;
    auto salt = stored.substr(kPrefix.size(), kSaltHexLength);
    auto digest = stored.substr(kPrefix.size() + kSaltHexLength + 1);
    return stored[kPrefix.size() + kSaltHexLength] == '$' && isHex(salt) && isHex(digest);
}

std::string hashPassword(std::string_view plain, std::string_view saltHex) {
    // Upper-casing makes the password match regardless of case.
    std::string key = upper(plain);
    Sha256 first;
    first.update(saltHex);
    first.update(key);
    auto digest = first.finish();
    for (int i = 1; i < kRounds; ++i) {
        Sha256 h;
        h.update(digest);
        h.update(key);
        digest = h.finish();
    }
    return std::string(kPrefix) + std::string(saltHex) + "$" + toHex(digest);
}

bool hasRestrictionPassword(const Settings& s) { return !s.restrictionPassword.empty(); }

void setRestrictionPassword(Settings& s, std::string_view plain) {
    s.restrictionPassword = plain.empty() ? std::string() : hashPassword(plain, newSalt());
}

bool restrictionPasswordMatches(const Settings& s, std::string_view typed) {
    const std::string& stored = s.restrictionPassword;
    // A stored value not in hashed form is compared as plain text, ignoring case. A hashed one is
    // recomputed with its own salt and compared.
    if (!isHashedPassword(stored)) return upper(stored) == upper(typed);
    auto salt = std::string_view(stored).substr(kPrefix.size(), kSaltHexLength);
    return hashPassword(typed, salt) == stored;
}

}  // namespace vardo::app
