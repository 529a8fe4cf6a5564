/*
 * Builds the finder's describer for the engine: global images are described through describeImage,
 * wave files through GetAudioFileInfo with their playing time, and all other names through
 * standardDescriber. The engine and bindings are captured by reference and must outlive the
 * describer.
 */
#include <cstdio>

#include "vardo/app/drive_engine.h"
#include "vardo/app/drive_manager.h"
#include "vardo/app/file_finder.h"
#include "vardo/app/qo_bindings.h"

namespace vardo::app {

namespace {
constexpr int32_t kWaveKind = 4;
}

FinderDescriber qoFinderDescriber(const QoBindings& qo, DriveEngine& engine, int32_t ctx) {
    auto global = [&engine, ctx](const std::string& path) -> std::optional<std::string> {
        return describeImage(engine, ctx, path, {}).text;
    };
    auto wave = [&qo](const std::string& path) -> std::optional<std::string> {
        if (!qo.GetAudioFileInfo) return std::nullopt;
        int32_t kind = 0, valid = 0, sectors = 0;
        // Only a file that the call reports as kWaveKind with valid set is described; anything
        // else gets nullopt and is left out of the results.
        if (qo.GetAudioFileInfo(path.c_str(), &kind, &valid, nullptr, nullptr, &sectors) != kWaveKind || !valid)
            return std::nullopt;
        char time[32];
        // CD audio runs 75 sectors a second and 4500 a minute, so 9000 sectors give "2:00".
        std::snprintf(time, sizeof time, "%d:%02d", sectors / 4500, (sectors % 4500) / 75);
        return "Wave 44.1 KHz 16 ビットステレオ - " + std::string(time);
    };
    return standardDescriber(global, wave);
}

}  // namespace vardo::app
