/*
 * Brings up a private drive service of emulated recorders in a fresh temporary folder and connects
 * the engine to it, then wraps the service's command-line tool for the tests. start writes one
 * disc file per device and an INI bus description, launches the service, retries the engine's
 * connection until it answers, and maps the scanned non-adapter drives to recorders. The
 * destructor undoes those steps in reverse. helper, log and exportIso all run the QoHelper binary
 * found through binDir and share dir_ and socket_, so they depend on start having got that far.
 */
#include "recorder_bus.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

#include "daemon_fixture.h"
#include "frame/engine.h"
#include "qo_api.h"
#include "transport/transport.h"

namespace fs = std::filesystem;

namespace qo::test {
namespace {

// The VARDO_BIN_DIR environment variable wins over the path compiled in under the same name, so
// the helper binary can come from another build folder.
fs::path binDir() {
    const char* env = std::getenv("VARDO_BIN_DIR");
    return env ? fs::path(env) : fs::path(VARDO_BIN_DIR);
}

}  // namespace

// Reads the whole file as bytes; a file that cannot be opened gives an empty string.
std::string slurp(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Output is discarded; the result is std::system's raw status, so callers here test only zero
// against non-zero.
int shell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()); }

// Returns an empty string on success, otherwise a reason; dir_ and pid_ are set as far as start
// got, so the destructor can clean up after a partial start.
std::string RecorderBus::start(const std::vector<BusDevice>& devices, uint32_t graceMs) {
    char tmpl[] = "/tmp/qo_recbus_XXXXXX";
    if (!::mkdtemp(tmpl)) return "no temporary folder";
    dir_ = tmpl;
    const std::string exe = (binDir() / "QoHelper").string();
    std::string bus = "[adapter 0]\nbus = atapi\n";
    for (size_t i = 0; i < devices.size(); ++i) {
        const auto& d = devices[i];
        // One blank of each medium is made, and copied for every further disc of it.
        const fs::path blank = dir_ / ("blank-" + d.medium + ".qodisc");
        // The blank is made only when missing, so a second device of the same medium skips
        // QoHelper and just copies the existing file.
        if (!fs::exists(blank) && shell("'" + exe + "' disc new " + d.medium + " -o '" + blank.string() + "'") != 0)
            return "cannot make a blank " + d.medium;
        std::error_code ec;
        if (!fs::copy_file(blank, disc(i), ec)) return "cannot copy a blank " + d.medium + ": " + ec.message();
        // A medium whose name starts with "dvd" makes the device read and write both CD and DVD;
        // any other medium gives CD only.
        const bool dvd = d.medium.rfind("dvd", 0) == 0;
        // Sections are numbered "0 i" in device order, the order recorders is later checked
        // against.
        bus += "[device 0 " + std::to_string(i) + "]\nvendor = " + d.vendor + "\nproduct = " + d.product +
               "\nrevision = 1.00\nreads = " + (dvd ? "cd,dvd" : "cd") + "\nwrites = " + (dvd ? "cd,dvd" : "cd") +
               "\ntime-scale = 0\nmedium = " + disc(i).string() + "\n" + (d.checksumOnly ? "sectors = checksum\n" : "");
    }
    std::ofstream(dir_ / "bus.ini") << bus;
    socket_ = qohelper::test::privateSocketIn(dir_).string();
    const auto service = qohelper::test::startService(exe, dir_ / "bus.ini", socket_);
    pid_ = service.pid;
    if (!service.up) return "the drive service did not start";
    // The socket's name appears before the service listens on it: a busy machine may refuse
    // the first connections.
    bool up = false;
    // At most 100 attempts with 20 ms pauses; Qo_End after each failed attempt resets the engine
    // before the next initWith.
    for (int i = 0; i < 100 && !up; ++i) {
        auto t = openHelperTransport(socket_, graceMs);
        up = t && Engine::instance().initWith(t) == 2;
        if (!up) {
            Qo_End();
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    if (!up) return "the engine did not come up on the service";
    if (Qo_ScanDrives() <= 0) return "the scan found no drives";
    auto list = Engine::instance().drives();
    // Adapter entries are skipped, so recorders holds indexes into the engine's drive list for
    // devices only, in scan order.
    for (size_t i = 0; i < list->size(); ++i)
        if (!(*list)[i].isAdapter) recorders.push_back(static_cast<int32_t>(i));
    if (recorders.size() != devices.size()) return "the scan found " + std::to_string(recorders.size()) + " devices";
    return {};
}

RecorderBus::~RecorderBus() {
    std::vector<int32_t> ids;
    // Ids are gathered first and removed afterwards, outside the forEach traversal.
    Engine::instance().contexts().forEach([&](int32_t id, const OperationContext&) { ids.push_back(id); });
    for (int32_t id : ids) {
        // The poller's read of the final status releases the finished operation's thread.
        Qo_GetStatus(id, 0, nullptr, nullptr);
        Engine::instance().contexts().remove(id);
    }
    // The engine ends before the service stops, and the temporary folder with every disc file goes
    // last; remove_all errors are ignored.
    Qo_End();
    qohelper::test::stopService(pid_);
    std::error_code ec;
    if (!dir_.empty()) fs::remove_all(dir_, ec);
}

int RecorderBus::helper(const std::string& args, std::string* out) const {
    const fs::path file = dir_ / "helper.out";
    // Output always lands in the same helper.out, so each call overwrites the last one; the socket
    // reaches the tool through QO_HELPER_SOCKET.
    const int r = std::system(("QO_HELPER_SOCKET='" + socket_ + "' '" + (binDir() / "QoHelper").string() + "' " + args +
                               " > '" + file.string() + "' 2>&1")
                                  .c_str());
    if (out) *out = slurp(file);
    return r;
}

std::string RecorderBus::log(size_t i) const {
    std::string out;
    // Device 0:i as start numbered it in bus.ini; --socket is given explicitly because device
    // commands need it.
    helper("log 0:" + std::to_string(i) + " --socket '" + socket_ + "'", &out);
    return out;
}

std::string RecorderBus::exportIso(size_t i) const {
    const fs::path out = dir_ / ("out" + std::to_string(i) + ".iso");
    // A non-zero helper status yields an empty string rather than a partial image; the image file
    // stays in dir_ until the destructor.
    return helper("disc export '" + disc(i).string() + "' --iso '" + out.string() + "'") == 0 ? slurp(out) : std::string();
}

int32_t RecorderBus::waitForEnd(int32_t ctx) const {
    auto c = Engine::instance().contexts().get(ctx);
    // -2 means no such context; otherwise the status read after the loop is returned, even if it
    // is still 80 when the bound runs out.
    if (!c) return -2;
    // Bounded only so that a broken engine fails the test instead of holding the suite.
    for (int i = 0; i < 12000 && c->status == 80; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return c->status;
}

}  // namespace qo::test
