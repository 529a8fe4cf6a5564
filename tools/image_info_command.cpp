// `vardo image-info FILE`: the description in a global image file, or the sector forms a
// track image file can hold.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

#include "command.h"
#include "engine_session.h"

namespace vardo::tools {
namespace {

bool isGlobalImage(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    unsigned char mark[4] = {};
    return in.read(reinterpret_cast<char*>(mark), 4) && mark[0] == 0xDA && mark[1] == 0xDA && mark[2] == 0xFE && mark[3] == 0xFE;
}

int describeTrackImage(const std::string& file) {
    std::error_code ec;
    const auto size = std::filesystem::file_size(file, ec);
    if (ec) {
        std::fprintf(stderr, "vardo image-info: %s cannot be read: %s\n", file.c_str(), ec.message().c_str());
        return 1;
    }
    std::printf("track image, %llu bytes\n", static_cast<unsigned long long>(size));
    bool any = false;
    for (auto [bytes, form] : {std::pair{2048u, "Mode 1 / Form 1 user data"}, {2336u, "Mode 2 blocks"}, {2352u, "raw or audio sectors"}})
        if (size % bytes == 0 && size > 0) {
            std::printf("  %llu sectors of %u bytes (%s)\n", static_cast<unsigned long long>(size / bytes), bytes, form);
            any = true;
        }
    if (!any) std::printf("  not a whole number of 2048, 2336 or 2352-byte sectors\n");
    return 0;
}

}  // namespace

int runImageInfoCommand(Args args) {
    if (args.size() != 1) {
        std::fprintf(stderr, "vardo image-info: usage: vardo image-info FILE\n");
        return 2;
    }
    const std::string file(args[0]);
    if (!std::filesystem::is_regular_file(file)) {
        std::fprintf(stderr, "vardo image-info: %s is not a file\n", file.c_str());
        return 1;
    }
    if (!isGlobalImage(file)) return describeTrackImage(file);
    EngineSession session;
    std::string error;
    if (!session.open(0, &error)) {
        std::fprintf(stderr, "vardo image-info: %s\n", error.c_str());
        return 1;
    }
    auto& qo = session.qo();
    const int32_t ctx = session.context();
    int32_t kind = 0, medium = 0, count = 0, used = 0, freeBlocks = 0, id = 0, reserved = 0;
    const int32_t r = qo.Qo_ReadImageInfo(ctx, file.c_str(), &kind, &medium, &count, &used, &freeBlocks, &id, &reserved);
    if (r != 1) {
        std::fprintf(stderr, "vardo image-info: %s is not a usable global image (engine result %d%s)\n", file.c_str(), r,
                     r == -21 ? ", it ends before a part it needs" : r == -20 ? ", damaged or of another kind" : "");
        return 1;
    }
    std::printf("global image\nkind      %d %s\nmedium    %d %s\ntracks    %d\nused      %d blocks\nfree      %d blocks\n", kind,
                discKindText(kind), medium, mediumText(medium), count, used, freeBlocks);
    if (id) std::printf("disc id   %08X\n", static_cast<uint32_t>(id));
    std::printf("%5s %7s %-6s %8s %8s %7s\n", "track", "session", "mode", "start", "length", "pregap");
    for (int32_t t = 0; t < count; ++t) {
        int32_t s = 0, mode = 0, pregap = 0, start = 0, length = 0;
        qo.Qo_GetTrackInfo(ctx, t, &s, &mode, &pregap, &start, &length);
        std::printf("%5d %7d %-6s %8d %8d %7d\n", t + 1, s, trackModeText(mode), start, length, pregap);
    }
    return 0;
}

}  // namespace vardo::tools
