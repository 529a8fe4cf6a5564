// A scripted device engine: drives as an emulated bus would show them, and a record of
// the calls that change something.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "vardo/app/drive_engine.h"

namespace vardo::app::test {

// The facts the engine's per-drive queries return for drive d, all taken from drives[d].
struct FakeDrive {
    int32_t kind = 5;
    int32_t capabilities = 0x3;
    uint32_t address = 0;  // host << 24 | target << 16 | lun << 8 | letter
    int32_t bus = 25;
    int32_t driveClass = 2000;
    std::string name;
    int32_t cdText = 1;
    std::vector<int32_t> writeCD, reWriteCD, writeDVD, reWriteDVD;
    int32_t underrun = 1;
    int32_t battery = -28;
    int32_t testResult = 17;
    DiscFacts disc;
    int32_t discResult = 1;
    std::vector<TrackFacts> tracks;
};

// Packs an address in the layout of FakeDrive::address. The letter goes through uint8_t so that a
// char above 0x7F cannot sign-extend into the lun, target and host bytes. For example, address(1,
// 2) with the default space letter is 0x01020020.
inline uint32_t address(int host, int target, char letter = ' ', int lun = 0) {
    return uint32_t(host) << 24 | uint32_t(target) << 16 | uint32_t(lun) << 8 | uint8_t(letter);
}

// Answers every DriveEngine query from the drives vector and the result fields. Only init, end,
// scan, newContext, test, lock and move are recorded in calls, in call order. The per-drive
// queries index drives directly, so d has to be an index that getDrive accepted.
class FakeEngine : public DriveEngine {
public:
    std::vector<FakeDrive> drives;
    bool libraryPresent = true;
    std::map<int32_t, int32_t> initResults;  // transport -> result (missing: -1)
    int32_t scanResult = -999;               // -999: the drive count
    int32_t contextResult = 7;
    // Only getDrive, getDriveKindEx and getDriveBus go through fail, under the names "getDrive",
    // "kind" and "bus"; any other key here has no effect.
    std::map<std::string, int32_t> failAt;   // call name -> result for drive index `failDrive`
    // The default -1 matches no drive index, so nothing fails until a test sets it.
    int32_t failDrive = -1;
    std::vector<std::string> calls;
    // getTrackInfo reads the tracks of this drive, so getDiscInfo must be called for a drive
    // before its tracks are asked for.
    int32_t lastDiscDrive = -1;

    bool available() const override { return libraryPresent; }
    int32_t init(int32_t t) override {
        calls.push_back("init " + std::to_string(t));
        auto it = initResults.find(t);
        return it == initResults.end() ? -1 : it->second;
    }
    int32_t end() override {
        calls.push_back("end");
        return 1;
    }
    int32_t scanDrives() override {
        calls.push_back("scan");
        return scanResult == -999 ? int32_t(drives.size()) : scanResult;
    }
    int32_t newContext() override {
        calls.push_back("newContext");
        return contextResult;
    }
    int32_t freeContext(int32_t) override { return 1; }
    // An index inside drives comes back as the handle itself; any index past the end gives -4.
    int32_t getDrive(int32_t i) override { return fail("getDrive", i, i < int32_t(drives.size()) ? i : -4); }
    int32_t getDriveKindEx(int32_t d, int32_t* caps) override {
        // The capabilities are written even when a failAt entry overrides the kind result.
        if (caps) *caps = drives[size_t(d)].capabilities;
        return fail("kind", d, drives[size_t(d)].kind);
    }
    int32_t getDriveAddress(int32_t d) override { return int32_t(drives[size_t(d)].address); }
    int32_t getDriveBus(int32_t d) override { return fail("bus", d, drives[size_t(d)].bus); }
    int32_t getDriveClass(int32_t d) override { return drives[size_t(d)].driveClass; }
    int32_t getDriveName(int32_t d, std::string& name) override {
        name = drives[size_t(d)].name;
        return int32_t(name.size());
    }
    int32_t getCDTextSupport(int32_t d) override { return drives[size_t(d)].cdText; }
    int32_t getSpeeds(int32_t d, SpeedList which, std::vector<int32_t>& speeds) override {
        const auto& f = drives[size_t(d)];
        // Any SpeedList value other than the first three yields the rewritable DVD list.
        speeds = which == SpeedList::WriteCD     ? f.writeCD
                 : which == SpeedList::ReWriteCD ? f.reWriteCD
                 : which == SpeedList::WriteDVD  ? f.writeDVD
                                                 : f.reWriteDVD;
        return 1;
    }
    int32_t getUnderrunProtection(int32_t d) override { return drives[size_t(d)].underrun; }
    int32_t hasBattery(int32_t d) override { return drives[size_t(d)].battery; }
    int32_t testDrive(int32_t, int32_t d) override {
        calls.push_back("test " + std::to_string(d));
        return drives[size_t(d)].testResult;
    }
    int32_t lockTray(int32_t, int32_t d, int32_t lock) override {
        calls.push_back("lock " + std::to_string(d) + " " + std::to_string(lock));
        return 1;
    }
    int32_t moveTray(int32_t, int32_t d, int32_t flags) override {
        char buf[64];
        // Flags are recorded in hex: drive 2 with flags 1 gives "move 2 0x1".
        std::snprintf(buf, sizeof buf, "move %d 0x%X", d, unsigned(flags));
        calls.push_back(buf);
        return 1;
    }
    int32_t getDiscInfo(int32_t, int32_t d, int32_t, DiscFacts& facts) override {
        lastDiscDrive = d;
        facts = drives[size_t(d)].disc;
        return drives[size_t(d)].discResult;
    }
    int32_t getTrackInfo(int32_t, int32_t track, TrackFacts& t) override {
        const auto& tracks = drives[size_t(lastDiscDrive)].tracks;
        // A track outside the list returns -14 and leaves t unchanged.
        if (track < 0 || track >= int32_t(tracks.size())) return -14;
        t = tracks[size_t(track)];
        return 1;
    }
    int32_t claimDrive(int32_t, int32_t) override { return 1; }

private:
    // Substitutes the scripted result only when the call name is in failAt and d equals failDrive;
    // otherwise value passes through.
    int32_t fail(const std::string& call, int32_t d, int32_t value) {
        auto it = failAt.find(call);
        return it != failAt.end() && d == failDrive ? it->second : value;
    }
};

}  // namespace vardo::app::test
