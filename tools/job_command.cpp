// vardo job new KIND -o FILE.qoj [...] and vardo job show FILE.qoj.
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "qowave_library.h"
#include "vardo/app/job_builder.h"
#include "vardo/app/job_file.h"

namespace vardo::tools {

namespace {

int fail(const std::string& text) {
    std::fprintf(stderr, "vardo job: %s\n", text.c_str());
    return 1;
}

bool toInt(std::string_view s, int32_t& out) {
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), out);
    return ec == std::errc() && p == s.data() + s.size();
}

bool parseList(std::string_view s, std::vector<int32_t>& out) {
    while (!s.empty()) {
        size_t comma = s.find(',');
        int32_t v;
        if (!toInt(s.substr(0, comma), v)) return false;
        out.push_back(v);
        if (comma == std::string_view::npos) break;
        s = s.substr(comma + 1);
    }
    return true;
}

int showJob(Args args) {
    if (args.size() != 1) return fail("usage: vardo job show FILE.qoj");
    app::JobFileError err;
    auto job = app::loadJobFile(std::string(args[0]), &err);
    if (!job) return fail(err.message + " (" + err.detail + ")");
    const auto* info = app::jobKindInfo(job->kind == app::kLegacyDataKind ? 4 : job->kind);
    std::printf("file = %.*s\n", int(args[0].size()), args[0].data());
    std::printf("kind name = %s (%s)\n", std::string(app::jobKindName(job->kind)).c_str(),
                info ? std::string(info->windowPrefix).c_str() : "?");
    std::fputs(app::describeJobRecord(*job).c_str(), stdout);
    return 0;
}

int newJob(Args args) {
    if (args.empty()) return fail("usage: vardo job new KIND -o FILE.qoj [--source PATH]... [--recorders 0,1,...] "
                                  "[--reader N] [--copies N] [--action 0-5]");
    app::JobSpec request;
    auto kind = app::jobKindFromName(args[0]);
    if (!kind) return fail("unknown job kind \"" + std::string(args[0]) + "\" (data, audio, image, copy, videocd, stream, server)");
    request.kind = *kind;
    std::string out;
    for (size_t i = 1; i < args.size(); ++i) {
        std::string_view a = args[i];
        if (i + 1 >= args.size()) return fail("missing value after " + std::string(a));
        std::string_view v = args[++i];
        if (a == "-o") out = std::string(v);
        else if (a == "--source") request.sources.emplace_back(v);
        else if (a == "--recorders") {
            if (!parseList(v, request.recorders)) return fail("--recorders takes drive numbers such as 0,1,2");
        } else if (a == "--reader") {
            if (!toInt(v, request.reader)) return fail("--reader takes a drive number");
        } else if (a == "--copies") {
            if (!toInt(v, request.copies)) return fail("--copies takes a number");
        } else if (a == "--action") {
            if (!toInt(v, request.action)) return fail("--action takes 0 to 5");
        } else {
            return fail("unknown option " + std::string(a));
        }
    }
    if (out.empty()) return fail("name the job file with -o FILE.qoj");
    std::string error;
    // Audio tracks are measured by the audio library, as the editor does.
    QoWaveLibrary wave;
    if (request.kind == app::JobKind::Audio && !wave.load(&error)) return fail(error);
    auto job = app::buildJob(request, &error, request.kind == app::JobKind::Audio ? wave.GetAudioFileInfo : nullptr);
    if (!job) return fail(error);
    app::JobFileError err;
    if (!app::saveJobFile(out, *job, &err)) return fail(err.message + " (" + err.detail + ")");
    return 0;
}

}  // namespace

int runJobCommand(Args args) {
    if (!args.empty() && args[0] == "show") return showJob(args.subspan(1));
    if (!args.empty() && args[0] == "new") return newJob(args.subspan(1));
    return fail("usage: vardo job new KIND -o FILE.qoj ... | vardo job show FILE.qoj");
}

}  // namespace vardo::tools
