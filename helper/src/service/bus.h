// The bus file: adapters and the devices on them, checked and turned into device configs.
#pragma once
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device.h"

namespace qohelper {

struct BusAdapter {
    uint8_t number = 0;
    bool atapi = true;
};

struct BusDevice {
    DeviceConfig config;
    bool tape = false;
    std::string medium;             // absolute path, or empty
    bool trayOpen = false;
    std::vector<std::string> faults;
};

struct Bus {
    std::vector<BusAdapter> adapters;
    std::vector<BusDevice> devices;
};

std::optional<Bus> parseBus(std::string_view text, const std::filesystem::path& folder, std::string* error);

}  // namespace qohelper
