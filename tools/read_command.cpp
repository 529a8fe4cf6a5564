// `vardo read DRIVE -o FILE.gi [--zeros] [--transport N]`: the disc in a drive into a global
// image file, with progress on stderr.
#include <cstdio>
#include <string>

#include "command.h"
#include "engine_session.h"

namespace vardo::tools {
namespace {

int usage() {
    std::fprintf(stderr, "vardo read: usage: vardo read DRIVE -o FILE.gi [--zeros] [--transport 2|3|86]\n");
    return 2;
}

}  // namespace

int runReadCommand(Args args) {
    std::string_view driveText, output;
    int32_t transport = 0, flags = 0;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "-o" && i + 1 < args.size()) output = args[++i];
        else if (args[i] == "--zeros") flags |= 0x200;  // unreadable audio becomes silence
        else if (args[i] == "--transport" && i + 1 < args.size()) transport = args[++i] == "2" ? 2 : args[i] == "3" ? 3 : 86;
        else if (driveText.empty() && !args[i].starts_with("-")) driveText = args[i];
        else return usage();
    }
    if (driveText.empty() || output.empty()) return usage();
    EngineSession session;
    std::string error;
    int32_t drive = -1;
    if (!session.open(transport, &error) || (drive = session.driveArgument(driveText, &error)) < 0) {
        std::fprintf(stderr, "vardo read: %s\n", error.c_str());
        return 1;
    }
    auto& qo = session.qo();
    const int32_t ctx = session.context();
    int32_t r = qo.Qo_GetDiscInfo(ctx, drive, 0x4000 | 0x8000, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    if (r != 1) {
        std::fprintf(stderr, "vardo read: the disc in drive %d cannot be analysed (engine result %d)\n", drive, r);
        return 1;
    }
    const std::string target(output);
    r = qo.Qo_ReadDiscToImage(ctx, drive, target.c_str(), flags);
    if (r != 78) {
        std::fprintf(stderr, "vardo read: the reading could not start (engine result %d%s)\n", r,
                     r == -22 ? ", the image file cannot be created" : "");
        return 1;
    }
    const int32_t status = session.waitForOperation("reading");
    const int32_t driveStatus = qo.Qo_GetDriveStatus(ctx, drive, nullptr, nullptr);
    if (status != 1 || (driveStatus != 1 && driveStatus != 10001)) {
        std::fprintf(stderr, "vardo read: the disc could not be read (status %d, drive %d); no image was written\n", status,
                     driveStatus);
        return 1;
    }
    if (driveStatus == 10001)
        std::fprintf(stderr, "vardo read: the last two blocks of a track could not be read and were stored as zeros\n");
    std::printf("%s\n", target.c_str());
    return 0;
}

}  // namespace vardo::tools
