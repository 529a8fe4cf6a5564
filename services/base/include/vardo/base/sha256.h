// SHA-256, for salted password hashes in the settings and for content checks.
#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vardo {

class Sha256 {
public:
    Sha256();
    void update(std::span<const uint8_t> data);
    void update(std::string_view text) {
        update(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
    }
    std::array<uint8_t, 32> finish();

private:
    void block(const uint8_t* p);
    std::array<uint32_t, 8> h_;
    std::array<uint8_t, 64> buf_{};
    size_t used_ = 0;
    uint64_t total_ = 0;
};

std::string sha256Hex(std::string_view text);
std::string toHex(std::span<const uint8_t> bytes);

}  // namespace vardo
