// `vardo serve FOLDER --recorders 0,1,... [--action 0-5] [--time-scale-permille N] [--answers FILE]`:
// a server job on the drives of this machine, waiting on FOLDER for orders and writing each
// as it comes, with its log on stdout, until Ctrl+C or SIGTERM.
#include <charconv>
#include <cstdio>
#include <string>

#include "command.h"
#include "vardo/app/headless_run.h"
#include "vardo/app/job_builder.h"

namespace vardo::tools {

namespace {

// Printed for an unknown flag, a flag given as the last argument with no value, a second folder,
// or when the folder or the recorders are missing; every such case exits with 2.
constexpr const char* kUsage =
    "vardo serve: usage: vardo serve FOLDER --recorders 0,1,... [--action 0-5] [--time-scale-permille N] [--answers FILE]\n";

// Succeeds only when the whole view is a base-10 int32: an empty view, trailing text such as "1 ",
// or an out-of-range value fails, while a leading minus is accepted.
bool toInt(std::string_view v, int32_t& out) {
    auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
    return ec == std::errc{} && end == v.data() + v.size();
}

}  // namespace

int runServeCommand(Args args) {
    app::JobSpec wanted;
    wanted.kind = app::JobKind::Server;
    wanted.action = 2;  // write
    app::HeadlessOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        // Without a following argument, a value flag falls through to the usage branch below.
        const bool hasValue = i + 1 < args.size();
        if (a == "--recorders" && hasValue) {
            std::string_view list = args[++i];
            // Splits at commas, so "0,1" adds 0 and then 1; "0," ends after 0, but an empty piece
            // as in "0,,1" or ",0" fails toInt; duplicates and negatives are kept as given.
            while (!list.empty()) {
                const size_t comma = list.find(',');
                int32_t d = -1;
                if (!toInt(list.substr(0, comma), d)) {
                    std::fputs("vardo serve: --recorders takes drive numbers such as 0,1,2\n", stderr);
                    return 2;
                }
                wanted.recorders.push_back(d);
                list = comma == std::string_view::npos ? std::string_view{} : list.substr(comma + 1);
            }
        } else if (a == "--action" && hasValue) {
            if (!toInt(args[++i], wanted.action)) {
                std::fputs("vardo serve: --action takes 0 to 5\n", stderr);
                return 2;
            }
        } else if (a == "--time-scale-permille" && hasValue) {
            // toInt stores into timeScalePermille before the sign check, but a rejected value
            // never reaches the run because the command returns 2.
            if (!toInt(args[++i], o.timeScalePermille) || o.timeScalePermille < 0) {
                std::fputs("vardo serve: --time-scale-permille wants a whole number from 0 up\n", stderr);
                return 2;
            }
        } else if (a == "--answers" && hasValue) {
            o.answersFile = std::string(args[++i]);
        } else if (!a.starts_with("--") && wanted.sources.empty()) {
            wanted.sources.emplace_back(a);
        } else {
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (wanted.sources.empty() || wanted.recorders.empty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::string error;
    // On failure buildJob returns an empty result and leaves the reason in error.
    auto job = app::buildJob(wanted, &error);
    if (!job) {
        std::fprintf(stderr, "vardo serve: %s\n", error.c_str());
        return 2;
    }
    o.jobs.push_back(std::move(*job));
    // The headless run's return value becomes the command's exit code.
    return app::runJobHeadless(o, stdout, stderr);
}

}  // namespace vardo::tools
