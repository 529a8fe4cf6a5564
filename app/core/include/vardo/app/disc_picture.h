// The disc picture's look by medium code: disc and written-ring colours, label and capacity,
// and the radius of the written ring.
#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "vardo/app/event_log.h"

namespace vardo::app {

struct DiscPictureStyle {
    std::optional<Rgb> disc;     // nullopt: the button face
    std::optional<Rgb> written;  // nullopt: the button face
    std::string label;           // lines separated by "\n", each beginning with a blank
    int64_t capacity = 0;        // sectors; 0 none
};
// `speed` 0 for none (only CD-RW and DDCD-RW show it).
DiscPictureStyle discPictureStyle(int32_t medium, int32_t speed = 0);

// Radii in twips of a picture box: outer, hub, data-area inner edge, hole.
struct DiscRadii {
    int outer, hub, inner, hole;
};
DiscRadii discRadii(int width, int height);
// The written ring's radius for `written` of `capacity` sectors, between inner + 45 and outer - 15.
int writtenRadius(const DiscRadii& r, int64_t written, int64_t capacity);

}  // namespace vardo::app
