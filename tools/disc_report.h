// What `vardo disc` finds on a disc and `vardo image-info` in a global image, in one form:
// printed as text, or as JSON with --json.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace vardo::tools {

class JsonWriter;

struct TrackReport {
    int32_t number = 0, session = 0, mode = 0, start = 0, length = 0, pregap = 0;
    std::string isrc;
};

struct DiscReport {
    int32_t kind = 0, medium = 0, state = 0, used = 0, free = 0, id = 0, leadIn = 0;
    std::string mcn;
    std::vector<TrackReport> tracks;
    // CD-TEXT as the engine decodes it: the disc's line, then one per track, each ended by CR LF.
    std::string titles, performers, composers;
    int32_t sessions() const;
};

void printDiscReport(const DiscReport& r);
// The report's fields into the object `j` has open.
void writeDiscReport(JsonWriter& j, const DiscReport& r);

// One CD-TEXT kind split into its lines: [0] the disc, [n] track n.
std::vector<std::string> cdTextLines(const std::string& text);

}  // namespace vardo::tools
