/*
 * Chooses how to picture a disc by its medium code: two optional colours, a Japanese label and a
 * capacity in sectors. It also sizes the rings of a disc drawing and finds the radius the written
 * area reaches. No medium, busy (-1) and unknown codes get no colours.
 */
#include "vardo/app/disc_picture.h"

#include <algorithm>

namespace vardo::app {

// Speed shows only for CD-RW and DDCD-RW, and only when above 0; 16 on CD-RW adds "(16x Max)".
DiscPictureStyle discPictureStyle(int32_t medium, int32_t speed) {
    const std::string pressed = "\n (または追記不可メディア)";
    const std::string speedText = std::to_string(speed) + "x";
    switch (medium) {
    case 0: return {std::nullopt, std::nullopt, "", 360000};
    case 4: return {Rgb{255, 255, 255}, Rgb{128, 128, 128}, " 既製品CD" + pressed, 360000};
    case 5: return {Rgb{255, 255, 192}, Rgb{255, 192, 128}, " CD-R(追記可能)", 360000};
    case 6:
        return {Rgb{128, 255, 255}, Rgb{0, 192, 192},
                " CD-RW(消去可能)" + (speed > 0 ? "\n     (" + speedText + " Max)" : std::string()), 360000};
    case 7: return {Rgb{192, 192, 192}, Rgb{128, 128, 128}, " 既製品DVD" + pressed, 2300000};
    case 8: return {Rgb{255, 128, 128}, Rgb{255, 96, 96}, " DVD-R(追記可能)", 2300000};
    case 9: return {Rgb{128, 128, 255}, Rgb{64, 0, 255}, " DVD-RW(消去可能)", 2300000};
    case 29: return {Rgb{192, 192, 192}, Rgb{128, 128, 128}, " 既製品DVD\n (並列パストラック)", 4600000};
    case 30: return {Rgb{192, 192, 192}, Rgb{128, 128, 128}, " 既製品DVD\n (反対のパストラック)", 4600000};
    case 88: return {Rgb{255, 128, 255}, Rgb{255, 0, 255}, " DDCD-R(追記可能)", 720000};
    case 89:
        return {Rgb{255, 64, 255}, Rgb{192, 0, 192},
                " DDCD-RW(消去可能)" + (speed > 0 ? "\n     (" + speedText + ")" : std::string()), 720000};
    case 90: return {Rgb{255, 255, 255}, Rgb{128, 128, 128}, " 既製品DDCD" + pressed, 720000};
    case -1: return {std::nullopt, std::nullopt, " (Busy)", 0};
    default: return {std::nullopt, std::nullopt, "", 360000};
    }
}

// Example: 400 by 300 gives outer 120, hub 39, inner 69 and hole 13.
DiscRadii discRadii(int width, int height) {
    DiscRadii r{};
    r.outer = std::min(width, height) / 2 - 30;
    r.hub = r.outer * 21 / 64;
    r.inner = r.hub + 30;
    r.hole = r.outer / 9;
    return r;
}

// Steps from inner outward by 15 until the ring from inner to w holds the written share of the
// area, then clamps the result between inner + 45 and outer - 15. With the radii above and half
// written, w must reach about 97.9, so steps 69, 84, 99 stop at 99, and the clamp raises it to
// 114. Nothing written or no capacity gives 0.
int writtenRadius(const DiscRadii& r, int64_t written, int64_t capacity) {
    if (written <= 0 || capacity <= 0) return 0;
    const double pi = 3.14;
    const double want = double(written) / double(capacity) * pi * (double(r.outer) * r.outer - double(r.inner) * r.inner);
    int w = r.inner;
    while (w <= r.outer && pi * (double(w) * w - double(r.inner) * r.inner) < want) w += 15;
    return std::max(std::min(w, r.outer - 15), r.inner + 45);
}

}  // namespace vardo::app
