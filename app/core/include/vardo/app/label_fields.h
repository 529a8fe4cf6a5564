// Variable fields in label text: "{cLen,Start,Inc}" creation number, "{rLen,Start,Inc}"
// round number, "{d}" date, "{t}" time, "{mField,file.csv,StartRec}" and
// "{eField,file.csv,StartRec}" merged from a comma-separated file.
#pragma once
#include <cstdint>
#include <ctime>
#include <filesystem>
#include <string>
#include <string_view>

namespace vardo::app {

// The widest number a "{c…}" or "{r…}" field may ask for; wider ones are damage.
inline constexpr int32_t kMaxFieldDigits = 32;

struct LabelFieldContext {
    int32_t creation = 1;  // the disc's number in this printing, from 1
    int32_t round = 1;
    std::time_t now = 0;
    // Merge files are opened only inside this folder; empty: merge fields stay as written.
    std::filesystem::path labelFolder;
};

// The text with every recognised placeholder replaced; one that cannot be filled stays
// as written.
std::string FillLabelFields(std::string_view text, const LabelFieldContext& ctx);

// True when a number field of `text` asks for a width outside 0 to kMaxFieldDigits or a
// start or step that does not fit 32 bits.
bool hasOversizedField(std::string_view text);

}  // namespace vardo::app
