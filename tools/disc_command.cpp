// `vardo disc DRIVE [--pregaps] [--transport N]`: what the engine's analysis finds on the disc
// in a drive: kind, medium, state, sessions, tracks, pregaps, catalog number, ISRC, CD-TEXT.
#include <cstdio>
#include <string>
#include <vector>

#include "command.h"
#include "engine_session.h"

namespace vardo::tools {
namespace {

constexpr int32_t kMeasurePregaps = 0x2, kCatalog = 0x4000, kIsrc = 0x8000;

int usage() {
    std::fprintf(stderr, "vardo disc: usage: vardo disc DRIVE [--pregaps] [--transport 2|3|86]\n");
    return 2;
}

void printText(const char* label, const std::vector<char>& text) {
    if (text[0] == '\0') return;
    std::printf("CD-TEXT %s:\n", label);
    std::string s(text.data());
    size_t line = 0;
    for (size_t pos = 0; pos < s.size(); ++line) {
        size_t end = s.find("\r\n", pos);
        if (end == std::string::npos) end = s.size();
        const std::string label = line == 0 ? "disc" : "track " + std::to_string(line);
        std::printf("  %-9s %s\n", label.c_str(), s.substr(pos, end - pos).c_str());
        pos = end + 2;
    }
}

}  // namespace

int runDiscCommand(Args args) {
    std::string_view driveText;
    int32_t transport = 0, flags = kCatalog | kIsrc;
    for (size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--pregaps") flags |= kMeasurePregaps;
        else if (args[i] == "--transport" && i + 1 < args.size()) transport = args[++i] == "2" ? 2 : args[i] == "3" ? 3 : 86;
        else if (driveText.empty() && !args[i].starts_with("--")) driveText = args[i];
        else return usage();
    }
    if (driveText.empty()) return usage();
    EngineSession session;
    std::string error;
    int32_t drive = -1;
    if (!session.open(transport, &error) || (drive = session.driveArgument(driveText, &error)) < 0) {
        std::fprintf(stderr, "vardo disc: %s\n", error.c_str());
        return 1;
    }
    auto& qo = session.qo();
    const int32_t ctx = session.context();
    int32_t kind = 0, medium = 0, count = 0, used = 0, freeBlocks = 0, id = 0, reserved = 0, leadIn = 0;
    const int32_t r = qo.Qo_GetDiscInfo(ctx, drive, flags, &kind, &medium, &count, &used, &freeBlocks, &id, &reserved, &leadIn);
    if (r != 1) {
        std::fprintf(stderr, "vardo disc: the disc in drive %d cannot be analysed (engine result %d%s)\n", drive, r,
                     r == -10 ? ", no disc or not ready" : r == -13 || r == -20 ? ", not a valid disc" : "");
        return 1;
    }
    const int32_t state = qo.Qo_GetDiscState(ctx, drive);
    int32_t sessions = 0;
    for (int32_t t = 0; t < count; ++t) {
        int32_t s = 0;
        qo.Qo_GetTrackInfo(ctx, t, &s, nullptr, nullptr, nullptr, nullptr);
        sessions = std::max(sessions, s);
    }
    std::printf("kind      %d %s\nmedium    %d %s\nstate     %d %s\nsessions  %d\ntracks    %d\n", kind, discKindText(kind), medium,
                mediumText(medium), state, discStateText(state), sessions, count);
    std::printf("used      %d blocks\nfree      %d blocks\n", used, freeBlocks);
    if (id) std::printf("disc id   %08X\n", static_cast<uint32_t>(id));
    if (leadIn) std::printf("ATIP lead-in %02d:%02d:%02d\n", leadIn >> 16, (leadIn >> 8) & 0xFF, leadIn & 0xFF);
    char catalog[14] = {};
    if (qo.Qo_ReadCatalog(ctx, drive, catalog) == 1 && catalog[0]) std::printf("MCN       %s\n", catalog);
    std::printf("%5s %7s %-6s %8s %8s %7s  %s\n", "track", "session", "mode", "start", "length", "pregap", "ISRC");
    for (int32_t t = 0; t < count; ++t) {
        int32_t s = 0, mode = 0, pregap = 0, start = 0, length = 0;
        qo.Qo_GetTrackInfo(ctx, t, &s, &mode, &pregap, &start, &length);
        char isrc[13] = {};
        if (mode == 0) qo.Qo_ReadISRC(ctx, drive, t, isrc);
        std::printf("%5d %7d %-6s %8d %8d %7d  %s\n", t + 1, s, trackModeText(mode), start, length, pregap, isrc);
    }
    if (qo.Qo_GetCDTextSupport(drive) == 83 || qo.Qo_GetCDTextSupport(drive) == 85) {
        std::vector<char> titles(8192), performers(8192), composers(8192);
        if (qo.Qo_ReadCDText(ctx, drive) == 1 &&
            qo.Qo_GetCDTextTitles(ctx, drive, titles.data(), performers.data(), composers.data()) == 1) {
            printText("titles", titles);
            printText("performers", performers);
            printText("composers", composers);
        }
    }
    return 0;
}

}  // namespace vardo::tools
