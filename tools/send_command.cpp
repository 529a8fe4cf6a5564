// `vardo send JOBFILE --folder DIR [--copies N] [--label FILE.qof]`: a data job built into a
// global image and dropped into a server folder as one order, the control file last.
#include <stdlib.h>

#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <system_error>

#include "command.h"
#include "job_image.h"
#include "qosub.h"
#include "vardo/app/job_file.h"
#include "vardo/app/job_runner.h"
#include "vardo/app/server_folder.h"
#include "vardo/app/settings.h"

namespace vardo::tools {

namespace {

constexpr const char* kUsage = "vardo send: usage: vardo send JOBFILE --folder DIR [--copies 1-9999] [--label FILE.qof]\n";

// The builder's temporary files by job number would collide between senders side by side.
class PrivateTempFolder {
public:
    // Makes a unique folder vardo-send-XXXXXX under the given parent, or under /tmp when the
    // parent is empty. If mkdtemp fails, path stays empty, which the sender treats as failure.
    explicit PrivateTempFolder(const std::string& parent) {
        std::string pattern = (parent.empty() ? std::string("/tmp") : parent) + "/vardo-send-XXXXXX";
        if (::mkdtemp(pattern.data())) path_ = pattern;
    }
    // Removes the folder with everything in it, ignoring errors through the error_code.
    ~PrivateTempFolder() {
        std::error_code ec;
        if (!path_.empty()) std::filesystem::remove_all(path_, ec);
    }
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

}  // namespace

int runSendCommand(Args args) {
    std::string jobFile, folder, label;
    int32_t copies = 1;
    // The first argument not starting with '-' is the job file. Any further one, an unknown option
    // or an option missing its value prints the usage and exits 2.
    for (size_t i = 0; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--folder" && hasValue) folder = std::string(args[++i]);
        else if (args[i] == "--label" && hasValue) label = std::string(args[++i]);
        else if (args[i] == "--copies" && hasValue) {
            const std::string_view v = args[++i];
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), copies);
            // Copies must parse whole and lie in 1..kMaxOrderCopies, so "0" or "12x" is refused.
            if (ec != std::errc{} || end != v.data() + v.size() || copies < 1 || copies > app::kMaxOrderCopies) {
                std::fputs("vardo send: --copies takes 1 to 9999\n", stderr);
                return 2;
            }
        } else if (jobFile.empty() && !args[i].starts_with("-")) jobFile = std::string(args[i]);
        else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (jobFile.empty() || folder.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    app::JobFileError jobError;
    auto job = app::loadJobFile(jobFile, &jobError);
    if (!job) {
        std::fprintf(stderr, "vardo send: %s (%s)\n", jobError.message.c_str(), jobError.detail.c_str());
        return 1;
    }
    // Only data jobs can be sent, under the current or the legacy kind number, and they must have
    // at least one entry.
    if (job->kind != int32_t(app::JobKind::Data) && job->kind != app::kLegacyDataKind) {
        std::fprintf(stderr, "vardo send: %s is not a data job\n", jobFile.c_str());
        return 1;
    }
    if (job->entryCount <= 0) {
        std::fprintf(stderr, "vardo send: %s\n", std::string(app::kMsgEmptyJob).c_str());
        return 1;
    }
    const std::string problem = app::checkSendRequest(folder, IsFolderWritable(folder.c_str()) == 1, label);
    if (!problem.empty()) {
        std::fprintf(stderr, "vardo send: %s\n", problem.c_str());
        return 1;
    }
    std::string error;
    // From here on, each failure abandons the reserved order before returning.
    auto order = app::reserveOrder(folder, &error);
    if (!order) {
        std::fprintf(stderr, "vardo send: %s (%s)\n", error.c_str(), folder.c_str());
        return 1;
    }
    // The temporary folder is made only after the order is reserved, and it is removed when the
    // function returns.
    const PrivateTempFolder temp(app::loadSettings(app::settingsFilePath()).settings.tempFolder);
    JobImageRequest request;
    request.command = "send";
    request.job = *job;
    // The image is built directly into the order's image path.
    request.kind = app::BuildKind::RemoteServer;
    request.target = order->image.string();
    request.tempFolder = temp.path();
    if (temp.path().empty() || !buildJobImage(request)) {
        app::abandonOrder(*order);
        return 1;
    }
    // The order is completed with its copies and label only after the image is built; on success
    // its base name is printed on stdout.
    if (!app::completeOrder(*order, copies, label, &error)) {
        std::fprintf(stderr, "vardo send: %s\n", error.c_str());
        app::abandonOrder(*order);
        return 1;
    }
    std::printf("%s\n", order->base.c_str());
    return 0;
}

}  // namespace vardo::tools
