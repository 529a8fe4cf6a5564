// Test doubles for the robot's outside world.
#pragma once
#include <fstream>
#include <map>
#include <utility>
#include <vector>

#include "drive_loader.h"

namespace qorobo::test {

struct FakeClock : Clock {
    int64_t now = 1000;
    int64_t nowMs() const override { return now; }
};

// An emulated drive service: which disc file each address holds.
struct FakeLoader : DriveLoader {
    std::map<std::pair<int, int>, std::filesystem::path> loaded;
    bool refuseLoads = false;
    bool load(DriveAddress a, const std::filesystem::path& disc, std::string* error) override {
        if (refuseLoads) {
            *error = "medium refused";
            return false;
        }
        loaded[{a.adapter, a.target}] = disc;
        return true;
    }
    bool eject(DriveAddress a, std::string*) override {
        loaded.erase({a.adapter, a.target});
        return true;
    }
};

// Writes the medium (or the template's name) into the disc file so tests can tell them apart.
struct FakeMaker : DiscMaker {
    bool make(const std::string& medium, const std::filesystem::path& templateFile, const std::filesystem::path& out,
              std::string*) override {
        std::ofstream(out) << (templateFile.empty() ? medium : templateFile.filename().string());
        return true;
    }
};

inline std::string contents(const std::filesystem::path& p) {
    std::ifstream in(p);
    std::string s;
    std::getline(in, s);
    return s;
}

}  // namespace qorobo::test
