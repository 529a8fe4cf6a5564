// `vardo run JOBFILE... [--answers FILE] [--time-scale-permille N] [--operator DIR [--operator-medium M]]`:
// jobs run to their end with their log on stdout; exit 0 only when every disc succeeded with
// every file, 3 when the discs were made without some files, 1 when a disc failed.
#include <charconv>
#include <cstdio>
#include <string>

#include "command.h"
#include "vardo/app/headless_run.h"

namespace vardo::tools {

namespace {

constexpr const char* kUsage =
    "vardo run: usage: vardo run JOBFILE... [--answers FILE] [--time-scale-permille N] [--operator DIR "
    "[--operator-medium cdr|cdrw|dvdr|dvdrw|dvdplusr|dvdplusrw|dvdram]]\n"
    "  --operator DIR  an emulated operator at the manual recorders of the drive service: when a\n"
    "                  recorder waits for a disc, the disc in it is taken out (its disc file keeps\n"
    "                  what was written) and a new blank, made in DIR as blank-N.disc, goes in\n";

}  // namespace

int runRunCommand(Args args) {
    app::HeadlessOptions o;
    bool bad = false;
    for (size_t i = 0; i < args.size() && !bad; ++i) {
        const std::string_view a = args[i];
        const bool hasValue = i + 1 < args.size();
        if (a == "--answers" && hasValue) {
            o.answersFile = std::string(args[++i]);
        } else if (a == "--operator" && hasValue) {
            o.operatorFolder = std::string(args[++i]);
        } else if (a == "--operator-medium" && hasValue) {
            o.operatorMedium = std::string(args[++i]);
        } else if (a == "--time-scale-permille" && hasValue) {
            const std::string_view v = args[++i];
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.timeScalePermille);
            if (ec != std::errc{} || end != v.data() + v.size() || o.timeScalePermille < 0) {
                std::fprintf(stderr, "vardo run: --time-scale-permille wants a whole number from 0 up\n");
                return 2;
            }
        } else if (!a.starts_with("--")) {
            o.jobFiles.emplace_back(std::string(a));
        } else {
            bad = true;
        }
    }
    if (bad || o.jobFiles.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return app::runJobHeadless(o, stdout, stderr);
}

}  // namespace vardo::tools
