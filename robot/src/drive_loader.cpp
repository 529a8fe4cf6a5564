/*
 * Supplies the robot's back ends behind DriveLoader, DiscMaker and Clock, each handed out as a
 * unique_ptr by a factory function. ServiceLoader turns load and eject into control blocks sent to
 * the drive service, and DetachedLoader accepts every call without acting. HelperDiscMaker copies
 * a template's files or runs the helper program to make a blank, and SteadyClock reads a monotonic
 * clock in milliseconds.
 */
#include <spawn.h>
#include <sys/wait.h>

#include <chrono>
#include <system_error>

#include "drive_loader.h"
#include "qohelper_protocol.h"

extern char** environ;

namespace qorobo {

namespace {

// Each control request to the service may take up to 30 seconds.
constexpr int kControlTimeoutMs = 30000;

class ServiceLoader final : public DriveLoader {
public:
    explicit ServiceLoader(std::string socket) : client_(std::move(socket)) {}

    bool load(DriveAddress a, const std::filesystem::path& disc, std::string* error) override {
        // Adapter and target are narrowed to uint8_t for the control block.
        return send(qohelper::ControlBlock{static_cast<uint8_t>(a.adapter), static_cast<uint8_t>(a.target),
                                           qohelper::ControlAction::Load, disc.string()},
                    error);
    }
    bool eject(DriveAddress a, std::string* error) override {
        return send(qohelper::ControlBlock{static_cast<uint8_t>(a.adapter), static_cast<uint8_t>(a.target),
                                           qohelper::ControlAction::Eject, {}},
                    error);
    }

private:
    bool send(const qohelper::ControlBlock& block, std::string* error) {
        std::string message;
        // On failure the service's own message is preferred, and the client's lastError() fills in
        // when that is empty.
        if (client_.control(block, kControlTimeoutMs, &message) == qohelper::Client::Result::Ok) return true;
        if (error) *error = message.empty() ? client_.lastError() : message;
        return false;
    }
    qohelper::Client client_;
};

class DetachedLoader final : public DriveLoader {
public:
    // Always succeeds, so only the autoloader's bookkeeping knows which disc a drive holds.
    bool load(DriveAddress, const std::filesystem::path&, std::string*) override { return true; }
    bool eject(DriveAddress, std::string*) override { return true; }
};

class HelperDiscMaker final : public DiscMaker {
public:
    explicit HelperDiscMaker(std::filesystem::path helper) : helper_(std::move(helper)) {}

    bool make(const std::string& medium, const std::filesystem::path& templateFile, const std::filesystem::path& out,
              std::string* error) override {
        std::error_code ec;
        if (!templateFile.empty()) {
            // A recorded or pressed template has its sectors in a file beside it.
            const auto copyOptions = std::filesystem::copy_options::overwrite_existing;
            const std::filesystem::path sectors = templateFile.string() + ".sectors";
            if (std::filesystem::exists(sectors, ec))
                std::filesystem::copy_file(sectors, out.string() + ".sectors", copyOptions, ec);
            // The disc file is copied only when the sector copy, if any, worked. Overwriting lets
            // a reused output name be replaced.
            if (!ec) std::filesystem::copy_file(templateFile, out, copyOptions, ec);
            if (ec && error) *error = templateFile.string() + ": " + ec.message();
            return !ec;
        }
        // An argument vector, never a shell: the medium comes from a file the user wrote.
        std::string program = helper_.string(), outPath = out.string(), mediumArg = medium;
        // A bin's disc file is made again for each new blank: --force replaces what it held.
        std::string a1 = "disc", a2 = "new", a4 = "-o", a6 = "--force";
        char* argv[] = {program.data(), a1.data(), a2.data(), mediumArg.data(), a4.data(), outPath.data(), a6.data(), nullptr};
        pid_t pid = 0;
        // posix_spawn takes the program path as given, without searching PATH, and passes on this
        // process's environment.
        if (int rc = posix_spawn(&pid, program.c_str(), nullptr, nullptr, argv, environ); rc != 0) {
            if (error) *error = program + ": " + std::generic_category().message(rc);
            return false;
        }
        int status = 0;
        // waitpid is retried while a signal interrupts it, so `status` belongs to the finished
        // child.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
        // Only a normal exit with status 0 counts. A signal or any other exit code is a failure.
        if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return true;
        if (error) *error = program + " disc new " + medium + " failed";
        return false;
    }

private:
    std::filesystem::path helper_;
};

class SteadyClock final : public Clock {
public:
    // steady_clock never goes backwards and has no fixed epoch, so only differences between
    // readings mean anything.
    int64_t nowMs() const override {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
};

}  // namespace

std::unique_ptr<DriveLoader> makeServiceLoader(std::string socketPath) {
    return std::make_unique<ServiceLoader>(std::move(socketPath));
}
std::unique_ptr<DriveLoader> makeDetachedLoader() { return std::make_unique<DetachedLoader>(); }
std::unique_ptr<DiscMaker> makeHelperDiscMaker(std::filesystem::path helperProgram) {
    return std::make_unique<HelperDiscMaker>(std::move(helperProgram));
}
std::unique_ptr<Clock> makeSteadyClock() { return std::make_unique<SteadyClock>(); }

}  // namespace qorobo
