// `vardo run JOBFILE [--answers FILE] [--time-scale-permille N]`: a job run to its end with
// its log on stdout; exit 0 only when every disc succeeded.
#include <charconv>
#include <cstdio>
#include <string>

#include "command.h"
#include "vardo/app/headless_run.h"

namespace vardo::tools {

int runRunCommand(Args args) {
    app::HeadlessOptions o;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string_view a = args[i];
        if (a == "--answers" && i + 1 < args.size()) {
            o.answersFile = std::string(args[++i]);
        } else if (a == "--time-scale-permille" && i + 1 < args.size()) {
            const std::string_view v = args[++i];
            auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), o.timeScalePermille);
            if (ec != std::errc{} || end != v.data() + v.size() || o.timeScalePermille < 0) {
                std::fprintf(stderr, "vardo run: --time-scale-permille wants a whole number from 0 up\n");
                return 2;
            }
        } else if (o.jobFile.empty() && !a.starts_with("--")) {
            o.jobFile = std::string(a);
        } else {
            o.jobFile.clear();
            break;
        }
    }
    if (o.jobFile.empty()) {
        std::fprintf(stderr, "vardo run: usage: vardo run JOBFILE [--answers FILE] [--time-scale-permille N]\n");
        return 2;
    }
    return app::runJobHeadless(o, stdout, stderr);
}

}  // namespace vardo::tools
